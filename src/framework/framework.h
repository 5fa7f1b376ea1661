#pragma once
// The small stand-in for the Windows application framework that the dialog logic
// needs. A backend maps each operation onto the real platform (Win32) or onto
// an in-memory model (headless, used by tests and the terminal face).
//
// Controls are addressed by their template ids; id kDialogWindow is the dialog
// window itself (its caption). Every operation may be called from the worker
// thread as well as from the user-interface thread: a backend carries the call
// over to the thread that owns the controls and returns when it is done there.

#include <cstdint>
#include <optional>
#include <string>

namespace skylift {

inline constexpr int kDialogWindow = 0;

// The separator of the platform's file paths.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// Message box styles, with the Windows values so the Win32 backend passes them on.
inline constexpr unsigned kMbOk = 0x00000000;
inline constexpr unsigned kMbIconError = 0x00000010;
inline constexpr unsigned kMbIconWarning = 0x00000030;
inline constexpr int kIdOk = 1;

struct FileDialogOptions {
    bool open = true;              // open, not save
    std::string defaultExtension;  // empty: none
    std::string initialName;       // "*.bin"
    unsigned flags = 0;
    std::string filter;  // "text|pattern|" pairs, as the framework takes them
};

// Entry function of a worker thread; its result is the thread's exit code.
using WorkerEntry = std::uint32_t (*)(void* param);

class Framework {
  public:
    virtual ~Framework() = default;

    // Window text of a control (or of the dialog for kDialogWindow).
    virtual void SetItemText(int id, const std::string& text) = 0;
    virtual std::string GetItemText(int id) const = 0;
    virtual void EnableItem(int id, bool enable) = 0;
    virtual bool IsItemEnabled(int id) const = 0;
    virtual void ShowItem(int id, bool show) = 0;

    // Combo box: positions count from 0; -1 means no selection.
    virtual void ComboReset(int id) = 0;
    virtual int ComboInsert(int id, int position, const std::string& text) = 0;
    virtual void ComboSetSelection(int id, int position) = 0;  // outside the list: none selected
    virtual int ComboGetSelection(int id) const = 0;

    // Progress bar.
    virtual void ProgressSetRange(int id, int low, int high) = 0;
    virtual void ProgressSetPosition(int id, int position) = 0;

    // Modal message box owned by the dialog; returns the button pressed.
    virtual int MessageBox(const std::string& text, const std::string& caption, unsigned style) = 0;

    // File-open dialog; the full path of the chosen file, or nothing when cancelled.
    virtual std::optional<std::string> RunFileDialog(const FileDialogOptions& options) = 0;

    // Repaint the dialog window at once.
    virtual void UpdateWindow() = 0;

    // The dialog's system menu; false when the dialog has none.
    virtual bool AppendSystemMenuSeparator() = 0;
    virtual bool AppendSystemMenuItem(unsigned commandId, const std::string& text) = 0;

    // Ends the modal dialog with the given result.
    virtual void EndDialog(int result) = 0;

    // Icons: a resource icon at the standard size (0 when missing), and the
    // dialog's big or small icon.
    virtual std::uintptr_t LoadIcon(int resourceId) = 0;
    virtual void SetIcon(std::uintptr_t icon, bool big) = 0;

    // Runs the About box modally, owned by the dialog.
    virtual void RunAboutBox() = 0;
    // The window's own handling of a system command it does not take itself.
    virtual void DefaultSysCommand(unsigned commandId, std::intptr_t parameter) = 0;

    // Text of the string table, empty when the id has none.
    virtual std::string LoadString(int id) const = 0;

    // Starts a worker thread running entry(param) at once, normal priority, default
    // stack; the thread cleans up after itself. False when it could not be started.
    virtual bool StartWorkerThread(WorkerEntry entry, void* param) = 0;

    // Name (without folder) of the first file matching a wildcard pattern such as
    // "dir/DA_MT3329_*.bin", in the order the system's directory search yields them.
    virtual std::optional<std::string> FindFirstFile(const std::string& pattern) = 0;

    // Full path of the running program's own file.
    virtual std::string ModuleFileName() const = 0;

    // The system's file deletion call.
    virtual bool DeleteFile(const std::string& path) = 0;
};

}  // namespace skylift
