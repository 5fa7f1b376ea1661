#pragma once
// The framework seam without a window system, as the terminal face needs it:
// each control keeps its text, whether it is enabled and its combo selection;
// what only a window shows (visibility, progress, icons, menus) goes nowhere.
// Thread-safe, because the worker sets texts while the user-interface thread
// reads them. Tests inspect more through tests/support/inspected_framework.h.

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/framework.h"

namespace skylift {

class HeadlessFramework : public Framework {
  public:
    struct MessageBoxCall {
        std::string text;
        std::string caption;
        unsigned style;
    };

    // programPath: what ModuleFileName reports (the folder of the agent and
    // scatter files).
    explicit HeadlessFramework(std::string programPath);
    ~HeadlessFramework() override;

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

    // What the terminal face drives and reads.
    std::vector<MessageBoxCall> MessageBoxes() const;
    // The next file dialog returns this (nothing: cancelled).
    void SetFileDialogAnswer(std::optional<std::string> path);
    // Called on every text change, from the thread that made it.
    void SetTextObserver(std::function<void(int id, const std::string& text)> observer);
    // Waits until every worker started so far has ended; their exit codes in order.
    std::vector<std::uint32_t> JoinWorkers();

  private:
    struct Item {
        std::string text;
        bool enabled = true;
        std::size_t comboItems = 0;
        int selection = -1;
    };

    Item& At(int id);
    const Item* Find(int id) const;

    mutable std::mutex m_mutex;
    std::map<int, Item> m_items;
    std::vector<MessageBoxCall> m_messageBoxes;
    std::optional<std::string> m_fileDialogAnswer;
    std::function<void(int, const std::string&)> m_observer;
    std::string m_programPath;

    mutable std::mutex m_workerMutex;
    std::vector<std::thread> m_workers;
    std::vector<std::uint32_t> m_exitCodes;
};

}  // namespace skylift
