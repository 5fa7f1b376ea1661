#include "resources/string_table.h"

#include "resources/resource_ids.h"
#include "resources/string_texts.h"

namespace skylift {

std::string_view StringTableText(int id) {
    switch (id) {
        case IDS_GROUP_BOX:
            return TEXT_GROUP_BOX;
        case IDS_WARNING:
            return TEXT_WARNING;
        case IDS_SELECT_FILE:
            return TEXT_SELECT_FILE;
        case IDS_DOWNLOAD_BUTTON:
            return TEXT_DOWNLOAD_BUTTON;
        case IDS_STATUS_START:
            return TEXT_STATUS_START;
        case IDS_INIT_DOWNLOAD:
            return TEXT_INIT_DOWNLOAD;
        case IDS_INIT_AGENT:
            return TEXT_INIT_AGENT;
        case IDS_DOWNLOAD_AGENT:
            return TEXT_DOWNLOAD_AGENT;
        case IDS_INIT_FIRMWARE:
            return TEXT_INIT_FIRMWARE;
        case IDS_DOWNLOAD_FIRMWARE:
            return TEXT_DOWNLOAD_FIRMWARE;
        case IDS_FINISHING:
            return TEXT_FINISHING;
        case IDS_SUCCESS:
            return TEXT_SUCCESS;
        case IDS_NO_IMAGE:
            return TEXT_NO_IMAGE;
        case IDS_PORT_FAILED:
            return TEXT_PORT_FAILED;
        case IDS_BAD_IMAGE:
            return TEXT_BAD_IMAGE;
        case IDS_ADDRESS_FAILED:
            return TEXT_ADDRESS_FAILED;
        case IDS_REGISTRY_KEY:
            return TEXT_REGISTRY_KEY;
        case IDS_CAPTION:
            return TEXT_CAPTION;
        case IDS_CLOSE:
            return TEXT_CLOSE;
        case IDS_ABOUT_MENU:
            return TEXT_ABOUT_MENU;
        case IDS_TESTING:
            return TEXT_TESTING;
        case IDS_FAILED:
            return TEXT_FAILED;
        case IDS_CLOSE_REFUSED:
            return TEXT_CLOSE_REFUSED;
        case IDS_ADDRESS_NOT_RESTORED:
            return TEXT_ADDRESS_NOT_RESTORED;
        case IDS_SAVE_LOG_MENU:
            return TEXT_SAVE_LOG_MENU;
        case IDS_SAVE_LOG_RUNNING:
            return TEXT_SAVE_LOG_RUNNING;
        case IDS_SAVE_LOG_READING:
            return TEXT_SAVE_LOG_READING;
        case IDS_SAVE_LOG_FAILED:
            return TEXT_SAVE_LOG_FAILED;
        case IDS_SAVE_LOG_FILTER:
            return TEXT_SAVE_LOG_FILTER;
        case IDS_FLASH_LIBRARY_REFUSED:
            return TEXT_FLASH_LIBRARY_REFUSED;
        case IDS_SAVE_LOG_PROGRESS:
            return TEXT_SAVE_LOG_PROGRESS;
        case IDS_SAVE_LOG_FAILED_WHY:
            return TEXT_SAVE_LOG_FAILED_WHY;
        case IDS_SAVE_LOG_FAILED_LOGGING_OFF:
            return TEXT_SAVE_LOG_FAILED_LOGGING_OFF;
        case IDS_SAVE_LOG_SAVED_SIZE:
            return TEXT_SAVE_LOG_SAVED_SIZE;
        case IDS_PORT_IN_USE:
            return TEXT_PORT_IN_USE;
        case IDS_SESSION_HELD_UPDATE:
            return TEXT_SESSION_HELD_UPDATE;
        case IDS_SESSION_HELD_SAVE_LOG:
            return TEXT_SESSION_HELD_SAVE_LOG;
        case IDS_IMAGE_PATH_TOO_LONG:
            return TEXT_IMAGE_PATH_TOO_LONG;
        case IDS_STAGING_PATH_TOO_LONG:
            return TEXT_STAGING_PATH_TOO_LONG;
        case IDS_IMAGE_IS_STAGING:
            return TEXT_IMAGE_IS_STAGING;
        case IDS_IMAGE_CANNOT_OPEN:
            return TEXT_IMAGE_CANNOT_OPEN;
        case IDS_IMAGE_CANNOT_READ:
            return TEXT_IMAGE_CANNOT_READ;
        case IDS_IMAGE_NAME_NOT_IN_CODE_PAGE:
            return TEXT_IMAGE_NAME_NOT_IN_CODE_PAGE;
        case IDS_STAGING_NOT_CREATED:
            return TEXT_STAGING_NOT_CREATED;
        case IDS_STAGING_NOT_WRITTEN:
            return TEXT_STAGING_NOT_WRITTEN;
        case IDS_STAGING_IN_USE:
            return TEXT_STAGING_IN_USE;
        case IDS_IMAGE_NO_FOLDER:
            return TEXT_IMAGE_NO_FOLDER;
        case IDS_MAIN_WINDOW_FAILED:
            return TEXT_MAIN_WINDOW_FAILED;
        case IDS_SAVE_LOG_LOGGING_TURNED_BACK_ON:
            return TEXT_SAVE_LOG_LOGGING_TURNED_BACK_ON;
        default:
            return {};
    }
}

std::string FormatText(std::string_view text, std::initializer_list<std::string_view> arguments) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool place = text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' &&
                           static_cast<std::size_t>(text[i + 1] - '1') < arguments.size();
        if (place) {
            result += arguments.begin()[text[i + 1] - '1'];
            ++i;
        } else {
            result += text[i];
        }
    }
    return result;
}

}  // namespace skylift
