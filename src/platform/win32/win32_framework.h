#pragma once
// The framework seam on the real Windows API: controls of the dialog window by
// id, the string table, icons and the system menu of the program's resources,
// the common file dialog, file search and worker threads.
//
// Calls from the worker thread (texts, enabling, combo box and progress bar
// messages) are messages sent to the dialog's windows; the system carries them
// to the user-interface thread and returns when that thread has handled them.
// That thread is always in a message loop (the modal dialog, a message box, the
// file dialog or the About box) and never waits for the worker.

#include <functional>

#include "framework/framework.h"
#include "platform/win32/win32_windows.h"

namespace skylift {

class Win32Framework : public Framework {
  public:
    explicit Win32Framework(HINSTANCE instance) : m_instance(instance) {}

    // The dialog window, known from its WM_INITDIALOG on.
    void SetDialogWindow(HWND dialog) { m_dialog = dialog; }
    // What RunAboutBox runs.
    void SetAboutBox(std::function<void()> aboutBox) { m_aboutBox = std::move(aboutBox); }

    void SetItemText(int id, const std::string& text) override;
    std::string GetItemText(int id) const override;
    void EnableItem(int id, bool enable) override;
    bool IsItemEnabled(int id) const override;
    void ShowItem(int id, bool show) override;
    void ComboReset(int id) override;
    int ComboInsert(int id, int position, const std::string& text) override;
    void ComboSetSelection(int id, int position) override;
    int ComboGetSelection(int id) const override;
    void ProgressSetRange(int id, int low, int high) override;
    void ProgressSetPosition(int id, int position) override;
    int MessageBox(const std::string& text, const std::string& caption, unsigned style) override;
    std::optional<std::string> RunFileDialog(const FileDialogOptions& options) override;
    void UpdateWindow() override;
    bool AppendSystemMenuSeparator() override;
    bool AppendSystemMenuItem(unsigned commandId, const std::string& text) override;
    void EndDialog(int result) override;
    std::uintptr_t LoadIcon(int resourceId) override;
    void SetIcon(std::uintptr_t icon, bool big) override;
    void RunAboutBox() override;
    void DefaultSysCommand(unsigned commandId, std::intptr_t parameter) override;
    std::string LoadString(int id) const override;
    bool StartWorkerThread(WorkerEntry entry, void* param) override;
    std::optional<std::string> FindFirstFile(const std::string& pattern) override;
    std::string ModuleFileName() const override;
    bool DeleteFile(const std::string& path) override;

  private:
    HWND Item(int id) const;

    HINSTANCE m_instance;
    HWND m_dialog = nullptr;
    std::function<void()> m_aboutBox;
};

}  // namespace skylift
