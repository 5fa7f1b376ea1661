#pragma once
// The headless framework with everything a window would show kept for tests to
// read: each control's texts in order, combo items, the progress
// bar, the file dialog asked for, the system menu, icons, the About box, the
// dialog's result and the workers started. Thread-safe as the framework is.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/headless_framework.h"

namespace skylift::test {

class InspectedFramework final : public HeadlessFramework {
  public:
    using HeadlessFramework::HeadlessFramework;

    void SetItemText(int id, const std::string& text) override;
    void ComboReset(int id) override;
    int ComboInsert(int id, int position, const std::string& text) override;
    void ProgressSetRange(int id, int low, int high) override;
    void ProgressSetPosition(int id, int position) override;
    std::optional<std::string> RunFileDialog(const FileDialogOptions& options) override;
    bool AppendSystemMenuSeparator() override;
    bool AppendSystemMenuItem(unsigned commandId, const std::string& text) override;
    void EndDialog(int result) override;
    void SetIcon(std::uintptr_t icon, bool big) override;
    void RunAboutBox() override;
    void DefaultSysCommand(unsigned commandId, std::intptr_t parameter) override;
    bool StartWorkerThread(WorkerEntry entry, void* param) override;

    std::vector<std::string> ComboItems(int id) const;
    int ProgressPosition(int id) const;
    std::pair<int, int> ProgressRange(int id) const;
    // Every text a control was given, in order (the status line's history).
    std::vector<std::string> TextHistory(int id) const;
    std::vector<std::pair<unsigned, std::string>> SystemMenu() const;
    std::optional<int> DialogResult() const;
    int AboutBoxesShown() const;
    std::vector<unsigned> DefaultSysCommands() const;
    std::pair<std::uintptr_t, std::uintptr_t> Icons() const;  // big, small
    std::optional<FileDialogOptions> LastFileDialog() const;
    int WorkersStarted() const;

  private:
    struct Item {
        std::vector<std::string> history;
        std::vector<std::string> comboItems;
        int rangeLow = 0;
        int rangeHigh = 100;
        int position = 0;
    };

    const Item* Find(int id) const;

    mutable std::mutex m_mutex;
    std::map<int, Item> m_items;
    std::vector<std::pair<unsigned, std::string>> m_systemMenu;
    std::optional<int> m_dialogResult;
    int m_aboutBoxes = 0;
    std::vector<unsigned> m_defaultSysCommands;
    std::uintptr_t m_bigIcon = 0;
    std::uintptr_t m_smallIcon = 0;
    std::optional<FileDialogOptions> m_lastFileDialog;
    int m_workersStarted = 0;
};

}  // namespace skylift::test
