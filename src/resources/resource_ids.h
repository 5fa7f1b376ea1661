#pragma once
// Ids of the program's resources and of the main dialog's controls. Plain macros,
// so the resource script can include this file too.

#define IDD_SKYLIFT_DIALOG 102
#define IDD_ABOUTBOX 131
#define IDR_MAINFRAME 128
#define IDB_BANNER 130
#define IDM_ABOUTBOX 0x0010
#define IDM_SAVE_TRACK_LOG 0x0030

#define IDC_WARNING_TEXT 1000
#define IDC_GROUP_BOX 1001
#define IDC_SELECT_BUTTON 1002
#define IDC_DOWNLOAD_BUTTON 1003
#define IDC_STATUS_TEXT 1005
#define IDC_PROGRESS 1006
#define IDC_FILE_EDIT 1007
#define IDC_FILE_LABEL 1008
#define IDC_PERCENT_TEXT 1009
#define IDC_PORT_COMBO 1010
#define IDC_PORT_LABEL 1011
// The About box's line naming the flash engine that updates use.
#define IDC_ABOUT_ENGINE 1012
#ifndef IDOK
#define IDOK 1
#endif
#ifndef IDCANCEL
#define IDCANCEL 2
#endif

// String table.
#define IDS_GROUP_BOX 1
#define IDS_WARNING 2
#define IDS_SELECT_FILE 3
#define IDS_DOWNLOAD_BUTTON 4
#define IDS_STATUS_START 5
#define IDS_INIT_DOWNLOAD 6
#define IDS_INIT_AGENT 7
#define IDS_DOWNLOAD_AGENT 8
#define IDS_INIT_FIRMWARE 9
#define IDS_DOWNLOAD_FIRMWARE 10
#define IDS_FINISHING 11
#define IDS_SUCCESS 12
#define IDS_NO_IMAGE 13
#define IDS_PORT_FAILED 14
#define IDS_BAD_IMAGE 15
#define IDS_ADDRESS_FAILED 16
#define IDS_REGISTRY_KEY 17
#define IDS_CAPTION 18
#define IDS_CLOSE 19
#define IDS_ABOUT_MENU 20
#define IDS_TESTING 22
#define IDS_FAILED 23
#define IDS_CLOSE_REFUSED 24
#define IDS_ADDRESS_NOT_RESTORED 25
#define IDS_SAVE_LOG_MENU 26
#define IDS_SAVE_LOG_RUNNING 27
#define IDS_SAVE_LOG_READING 28
#define IDS_SAVE_LOG_DONE 29
#define IDS_SAVE_LOG_FAILED 30
#define IDS_SAVE_LOG_FILTER 31
