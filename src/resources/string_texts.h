#pragma once
// The texts of the string table. Plain macros, so the resource script builds its
// STRINGTABLE from the same lines that the headless face loads.

#define TEXT_GROUP_BOX "Download and Update Firmware"
#define TEXT_WARNING                                                                          \
    "[Warning] Download and update firmware is the very dangerous operation, it may destroy " \
    "the device system if careless. Please make sure the firmware file format and content "   \
    "is correct before downloading ,and please don't disconnect cable from device or PC "     \
    "site.\n[Warning] Log data will be delete."
#define TEXT_SELECT_FILE "Update Firmware File(*.bin):"
#define TEXT_DOWNLOAD_BUTTON "Download and Update"
#define TEXT_STATUS_START "Download and Update Status"
#define TEXT_INIT_DOWNLOAD "Initialize Download..."
#define TEXT_INIT_AGENT "Initialize Download Agent(DA_v4.0.3.bin)..."
#define TEXT_DOWNLOAD_AGENT "Download Download Agent(DA_v4.0.3.bin)..."
#define TEXT_INIT_FIRMWARE "Initialize Download Firmware..."
#define TEXT_DOWNLOAD_FIRMWARE "Download and Update Firmware..."
#define TEXT_FINISHING "Process Finish Procedure..."
#define TEXT_SUCCESS "Download and Update Successfully"
#define TEXT_NO_IMAGE "Please select firmware file(*.bin)"
#define TEXT_PORT_FAILED \
    "Open COM Port failed! Please select correct COM Port and then download again."
#define TEXT_BAD_IMAGE                                                                  \
    "The firmware file content is wrong, please select correct firmware file and then " \
    "download again."
#define TEXT_ADDRESS_FAILED "Read BT Mac Address failed!"
#define TEXT_REGISTRY_KEY "Software\\Telvora\\R5300X"
#define TEXT_CAPTION "Telvora R-5300X Skylift v0.03"
#define TEXT_CLOSE "Close"
#define TEXT_ABOUT_MENU "About Version"
#define TEXT_TESTING "Testing...Please wait 30 secend."
#define TEXT_FAILED "Download fail,Please Again."
#define TEXT_ADDRESS_NOT_RESTORED \
    "Firmware updated, but the Bluetooth address could not be restored!"
#define TEXT_CLOSE_REFUSED                                                                \
    "A firmware update is running. Closing now could leave the logger without firmware; " \
    "please wait until the status line shows the result."
#define TEXT_SESSION_HELD_UPDATE                                                           \
    "A firmware update is running. Ending the session now could leave the logger without " \
    "firmware."
#define TEXT_SESSION_HELD_SAVE_LOG \
    "The track log is being saved. Ending the session now would leave logging stopped."
#define TEXT_SAVE_LOG_MENU "Save Track Log..."
#define TEXT_SAVE_LOG_RUNNING                                                             \
    "The track log is being saved. Closing now would leave logging stopped; please wait " \
    "until the status line shows the result."
#define TEXT_SAVE_LOG_READING "Reading Track Log..."
#define TEXT_SAVE_LOG_FAILED "Save Track Log failed"
#define TEXT_SAVE_LOG_FILTER "Track Log (*.bin)|*.bin|"
// Texts with a place for what is known only at run time: %1.
#define TEXT_FLASH_LIBRARY_REFUSED \
    "The flash library cannot be used: %1.\nNothing was sent to the logger."
#define TEXT_SAVE_LOG_PROGRESS "Reading Track Log... %1"
#define TEXT_SAVE_LOG_FAILED_WHY "Save Track Log failed: %1"
#define TEXT_SAVE_LOG_FAILED_LOGGING_OFF "Save Track Log failed: %1; logging is off"
#define TEXT_SAVE_LOG_SAVED_SIZE "Track Log Saved (%1 KB)"
#define TEXT_PORT_IN_USE "%1 is in use by %2.\nNothing was sent to the logger."
// Why an image was refused, where its content is not the reason (text 15 is).
#define TEXT_IMAGE_PATH_TOO_LONG                                                    \
    "The firmware file's path is longer than 255 characters. Please move the file " \
    "to a folder with a shorter path and select it again."
#define TEXT_STAGING_PATH_TOO_LONG                                                \
    "The working copy Telvora_FW_Temp.bin beside the firmware file would have a " \
    "path longer than 255 characters. Please move the file to a folder with a "   \
    "shorter path and select it again."
#define TEXT_IMAGE_IS_STAGING                                                       \
    "The firmware file is named Telvora_FW_Temp.bin, the name of the working copy " \
    "the update makes beside it. Please rename the file and select it again."
#define TEXT_IMAGE_CANNOT_OPEN                                                  \
    "The firmware file cannot be opened: %1.\nPlease select the firmware file " \
    "again."
#define TEXT_IMAGE_CANNOT_READ                                                   \
    "The firmware file could not be read: %1.\nPlease select the firmware file " \
    "again."
#define TEXT_IMAGE_NAME_NOT_IN_CODE_PAGE                                             \
    "The firmware file's path holds characters that the flash library cannot be "    \
    "given. Please move the file to a folder whose path has plain letters only and " \
    "select it again."
#define TEXT_STAGING_NOT_CREATED                                                   \
    "The working copy Telvora_FW_Temp.bin cannot be made in the firmware file's "  \
    "folder: %1.\nPlease copy the firmware file to a folder you can write to and " \
    "select it there."
#define TEXT_STAGING_NOT_WRITTEN                                                     \
    "The working copy Telvora_FW_Temp.bin could not be written in the firmware "     \
    "file's folder: %1.\nPlease make room on the disk or copy the firmware file to " \
    "another folder."
#define TEXT_STAGING_IN_USE                                                         \
    "Another update is using the working copy Telvora_FW_Temp.bin in the firmware " \
    "file's folder. Nothing was touched; please try again when it has finished."
#define TEXT_IMAGE_NO_FOLDER                                                     \
    "The firmware file's path names no folder. Please select the firmware file " \
    "again."
#define TEXT_MAIN_WINDOW_FAILED "The main window could not be created: %1."
// A save's result (%1) when it first turned on the logging an interrupted read left off.
#define TEXT_SAVE_LOG_LOGGING_TURNED_BACK_ON \
    "%1; logging, left off by an interrupted read, is on again"
