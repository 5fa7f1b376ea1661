#pragma once
// CSkyliftDlg: the main dialog with the state of one update. Its operations are
// declared here and defined in the folder of what they do (dialog/, flash/,
// device/); each face (Win32, terminal, headless) drives the same object.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "device/logging_off_notes.h"
#include "device/restart_check.h"
#include "device/serial_port_api.h"
#include "dialog/firmware_image.h"
#include "dialog/update_report.h"
#include "flash/flash_library.h"
#include "framework/clock.h"
#include "framework/controls.h"
#include "framework/framework.h"
#include "framework/graphics.h"
#include "platform/new_file.h"
#include "platform/port_lock.h"
#include "tool/bluetooth_address.h"
#include "tool/logger_identity.h"
#include "tool/logger_memory_store.h"
#include "tool/registry_api.h"
#include "tool/tool.h"

namespace skylift {

class PortPlatform;

// The platforms the dialog works on, bound by the face that creates it.
struct DialogPlatform {
    Framework& ui;
    Clock& clock;
    SerialPortApi& serial;
    RegistryApi& registry;
    FlashLibrary& flash;
    PortPlatform& ports;
};

// A logger that did not tell its address, and the last address stored here,
// which is not certain to be its own.
struct StoredCopyOffer {
    BluetoothAddress address = {};
    // When the logger of that address was last met (seconds since 1970); 0: not known.
    std::int64_t lastSeen = 0;
    std::string portSerial;  // this port's serial number; empty: none
    LoggerMemory memory;     // every logger met here
    // What speaks against the serial number naming this logger alone; a known
    // ambiguity (IsKnownAmbiguity) is overridden by no standing choice.
    SerialDoubt doubt = SerialDoubt::NoSerial;
};

// Whether the logger is given the offered address. Without one the dialog's
// own rule holds: yes while only one logger was ever met here and its serial
// number is not known to be shared (StoredCopyFitsTheOnlyLogger).
using StoredCopyDecision = std::function<bool(const StoredCopyOffer&)>;

// Six 0xFF bytes, or six zero bytes (what a logger with an erased address may
// report): no address, never stored and never written.
bool IsUnknownAddress(const BluetoothAddress& address);

// The value of the last address, under the tool's key.
inline constexpr char kStoredAddressValueName[] = "K204BTMacAddress";

class CSkyliftDlg {
  public:
    explicit CSkyliftDlg(const DialogPlatform& platform);
    virtual ~CSkyliftDlg() = default;
    CSkyliftDlg(const CSkyliftDlg&) = delete;
    CSkyliftDlg& operator=(const CSkyliftDlg&) = delete;

    // Dialog start and shell.
    void DoDataExchange();
    int OnInitDialog();
    void OnSysCommand(unsigned commandId, std::intptr_t parameter);
    // Close button, Escape and the window's close command; OnOK for Enter.
    void OnCancel();
    void OnOK();
    bool IsUpdateRunning() const { return m_nActiveWorkers.load() > 0; }
    // The system asks whether the session may end (shutdown or logoff): false
    // while a worker may still flash, write the address back or have logging off.
    bool OnQueryEndSession() const { return !IsUpdateRunning(); }
    // What the system is to show while the dialog holds the session's end.
    std::string SessionEndReason() const;

    // The system menu's "Save Track Log...": the log read on a worker, as an update.
    void OnSaveTrackLog();
    void RunTrackLogSave();

    // Controls, texts and progress display.
    void LocalizeTexts();
    void SetProgress(int percent);

    // The download command and the update sequence.
    void OnDownload();
    int RunUpdateSequence();

    // Image choice and check.
    void OnSelectRomFile();
    void CheckFirmwareImage(int& result);

    // Flash engine binding.
    void PrepareDownload();
    void LoadDownloadAgent();
    void LoadScatterFile();
    int RunFlashDownload(FlashHandle download);
    void ReleaseFlashHandles();

    // Serial channel.
    int OpenPort();
    int ClosePort();
    int ReadPort(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* got);
    int WritePort(const std::uint8_t* buffer, std::uint32_t count, std::uint32_t* written);

    // Device sentences.
    void NmeaChecksum(const char* text, char* out);
    int ParseHex(const char* text);
    char* FindAddressReply(char* text, unsigned limit);
    void ParseAddressReply(char* reply);
    bool SendPostUpdateCommand();

    // Bluetooth address preservation.
    void ReadBluetoothAddress();
    void WriteBluetoothAddress();
    // The exchanges on an open port: the query (true with m_btAddress set when a
    // whole reply came) and the address write (true when acknowledged).
    bool QueryLoggerAddress();
    bool AskLoggerAddress();  // one query at the port's speed
    bool SendAddressAndWaitForAck();
    // The address write for address, with CR LF.
    std::string AddressWriteLine(const BluetoothAddress& address);
    // The wait after the post-update command, spent listening to the restarted
    // logger: its release, and the address read back and compared.
    void ListenAfterRestart();
    // Asks the logger for its address after a write, a few times while it
    // restarts or tells another: every reply, and whether the last one is
    // m_btAddress (Same, Different; NoAnswer when none came or a stop cut it).
    RestartReport ReadAddressBack();
    // Whether this update's flash cost the logger its address: the read-back
    // differs, or was not had and the write-back was not acknowledged.
    bool AddressLost() const;
    // The stored copy into address; false when there is none, it is unknown, or
    // it is not six pairs of hexadecimal digits.
    bool ReadStoredAddress(BluetoothAddress& address);
    static bool StoredTextAsAddress(const std::string& stored, BluetoothAddress& address);
    // Stores a known address; six 0xFF bytes are never stored.
    void StoreAddress(const BluetoothAddress& address);
    // The serial number of the selected port's USB bridge; empty when the
    // system gives none.
    std::string SelectedPortSerial();
    // Its serial number, USB location and the other ports reporting that serial.
    PortIdentity SelectedPortIdentity();
    // The memory identity decisions rest on (MemoryForDecisions).
    LoggerMemory MemoryForIdentity();
    // Whether the port still leads to the USB bridge the address was read
    // through; always so when that bridge told no serial number. Records the
    // serial number found in m_report.portSerialNow.
    bool PortStillLeadsToTheLogger();
    // Records the logger of this update in the address memory, with its firmware
    // release when known.
    void RememberLogger(const std::string& release = std::string());
    // Whether a logger that did not tell its address gets the last address stored
    // here (m_storedCopyDecision, or the dialog's rule); sets address if so.
    bool ChooseStoredCopy(BluetoothAddress& address);
    // Opens the port, trying again for a few seconds while it is busy.
    int OpenPortWithRetry();

    // Port list and automatic port choice.
    void FillPortList();
    int FindDevicePort(std::string& portName);
    void GetSelectedPort(std::string& portName, int& nBaud, PortHandle& hPort);
    // Takes the selected port as an update or a log read opens it: its number,
    // and its name in the form the platform opens.
    void TakeSelectedPort();
    void SetPortSettings(std::string portName, int nBaud, PortHandle hPort);

    Framework& Ui() { return m_platform.ui; }
    Clock& GetClock() { return m_platform.clock; }
    const DialogPlatform& Platform() const { return m_platform; }

    // Controls, in binding order.
    CStatic m_statusText;
    CButton m_closeButton;
    CComboBox m_portCombo;
    CButton m_groupBox;
    CStatic m_percentText;
    CEdit m_fileEdit;
    CProgressCtrl m_progress;
    CStatic m_warningText;
    CButton m_downloadButton;
    CButton m_selectButton;
    CStatic m_fileLabel;

    std::uintptr_t m_hIcon = 0;

    // SessionState: the state of one update, in declared order.
    char m_szAgentPath[256] = {};
    char m_szScatterPath[256] = {};
    char m_szStagingPath[256] = {};
    std::string m_strImagePath;
    char m_szImagePath[256] = {};
    char m_szImageDir[256] = {};
    char m_szProgramDir[256] = {};
    int m_nProgress = 0;
    int m_bPortOk = 1;
    std::string m_strPort = "COM1";
    int m_nPort = 8;
    int m_nBaud = 38400;
    PortHandle m_hPort = 0;
    int m_bAgentReady = 0;
    int m_bImageReady = 0;
    int m_bFlashOk = 0;
    CTool m_tool;
    std::uint8_t m_bAgentLoaded = 0;
    std::uint8_t m_bImageLoaded = 0;
    FlashOutRecord m_flashOutRecord = {};
    FlashHandle m_hDownload = 0;
    FlashHandle m_hAgent = 0;
    std::uint32_t m_flashOutWord = 0;
    BluetoothAddress m_btAddress = {};
    int m_nFlashResult = 0;
    // A second early end, laid out for an address read that fails; nothing sets it
    // to 0, because a logger whose firmware is broken answers nothing and must
    // still be recoverable by a new flash.
    int m_bAddressOk = 1;
    // What this update did, for the faces: its outcome, the port and address
    // facts, the flash and the restart.
    UpdateReport m_report;
    // In a batch: the memory as it was when the batch began (set by the face).
    std::optional<RememberedAtStart> m_rememberedAtStart;
    // Every logger met on this computer, beside the last address (m_tool).
    LoggerMemoryStore m_loggerMemory;
    // Set by a face that asks the owner; see StoredCopyOffer.
    StoredCopyDecision m_storedCopyDecision;
    // The numbered text that tells the owner why the last check refused.
    std::string ImageRefusalText() const;
    // The lock on this update's staging file, released when the file is deleted.
    std::unique_ptr<FileHold> m_stagingHold;
    // Holds the logger's port for a whole update where the face asks for it (the
    // Windows program; the command line holds the port itself, by its device).
    std::function<std::unique_ptr<PortLock>(const std::string& port, std::string* holder)>
        m_lockPort;
    // The notes of reads that left logging off: the user's own.
    std::function<std::unique_ptr<LoggingOffNotes>()> m_loggingOffNotes = UserLoggingOffNotes;
    std::unique_ptr<PortLock> m_portHold;
    // Takes m_portHold on the selected port for an update or a log save. When
    // another program holds it: false, after the owner was told who.
    bool HoldSelectedPort();
    // Ends this update's holds on its staging file and its port.
    void ReleaseUpdateHolds();
    // Ends an update that reached the staging file: the file goes, then the holds.
    void DeleteStagingAndReleaseHolds();
    // Told the seconds left of that wait, about once a second (a face's countdown).
    std::function<void(std::uint32_t)> m_restartCountdown;

    // Automatic port choice.
    int m_bPortFound = 0;
    int m_nPortIndex = 0;
    std::string m_strFoundPort;
    std::string m_strInitialPort;

    // Painting: the banner with its white left out, or the icon when minimized.
    // graphics is the dialog window's painting seam.
    void OnPaint(Graphics& graphics);
    std::uintptr_t OnQueryDragIcon() const { return m_hIcon; }
    static void DrawTransparentBitmap(Graphics& graphics, GdiHandle target, int bitmapId,
                                      const Rect& rect, ColorRef transparent);

  private:
    friend std::uint32_t UpdateWorker(void* param);
    friend std::uint32_t TrackLogWorker(void* param);
    void EnableUpdateButtons();
    // The update's end in m_report: its outcome and the time.
    void EndReport(UpdateOutcome outcome);
    // The steps of RunUpdateSequence. The first two end the update when they say
    // so: the address read failed, or a stop was asked for before the flash.
    bool AddressReadLetsFlashStart();
    bool StoppedBeforeFlash();
    void FlashAndRestoreAddress();
    void RestartAfterFlash();

    DialogPlatform m_platform;
    // Workers that may still touch the dialog; the dialog refuses to close while
    // one runs, so a worker never outlives the dialog.
    std::atomic<int> m_nActiveWorkers{0};
    // The worker saves the track log (not an update); the file it writes.
    std::atomic<bool> m_bSavingLog{false};
    std::string m_strLogPath;
};

// Program-wide pointer to the main dialog; set by OnInitDialog, never cleared.
extern CSkyliftDlg* g_pMainDlg;

// Entry of the update's worker thread; param is the CSkyliftDlg.
std::uint32_t UpdateWorker(void* param);
// Entry of the track log's worker thread; param is the CSkyliftDlg.
std::uint32_t TrackLogWorker(void* param);

}  // namespace skylift
