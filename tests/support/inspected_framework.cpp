#include "support/inspected_framework.h"

namespace skylift::test {

const InspectedFramework::Item* InspectedFramework::Find(int id) const {
    auto it = m_items.find(id);
    return it == m_items.end() ? nullptr : &it->second;
}

void InspectedFramework::SetItemText(int id, const std::string& text) {
    {
        std::lock_guard lock(m_mutex);
        m_items[id].history.push_back(text);
    }
    HeadlessFramework::SetItemText(id, text);
}

void InspectedFramework::ComboReset(int id) {
    HeadlessFramework::ComboReset(id);
    std::lock_guard lock(m_mutex);
    m_items[id].comboItems.clear();
}

int InspectedFramework::ComboInsert(int id, int position, const std::string& text) {
    const int inserted = HeadlessFramework::ComboInsert(id, position, text);
    if (inserted < 0) return inserted;
    std::lock_guard lock(m_mutex);
    auto& items = m_items[id].comboItems;
    items.insert(items.begin() + inserted, text);
    return inserted;
}

void InspectedFramework::ProgressSetRange(int id, int low, int high) {
    std::lock_guard lock(m_mutex);
    Item& item = m_items[id];
    item.rangeLow = low;
    item.rangeHigh = high;
}

void InspectedFramework::ProgressSetPosition(int id, int position) {
    std::lock_guard lock(m_mutex);
    m_items[id].position = position;
}

std::optional<std::string> InspectedFramework::RunFileDialog(const FileDialogOptions& options) {
    {
        std::lock_guard lock(m_mutex);
        m_lastFileDialog = options;
    }
    return HeadlessFramework::RunFileDialog(options);
}

bool InspectedFramework::AppendSystemMenuSeparator() {
    std::lock_guard lock(m_mutex);
    m_systemMenu.emplace_back(0u, std::string());
    return true;
}

bool InspectedFramework::AppendSystemMenuItem(unsigned commandId, const std::string& text) {
    std::lock_guard lock(m_mutex);
    m_systemMenu.emplace_back(commandId, text);
    return true;
}

void InspectedFramework::EndDialog(int result) {
    std::lock_guard lock(m_mutex);
    m_dialogResult = result;
}

void InspectedFramework::SetIcon(std::uintptr_t icon, bool big) {
    std::lock_guard lock(m_mutex);
    (big ? m_bigIcon : m_smallIcon) = icon;
}

void InspectedFramework::RunAboutBox() {
    std::lock_guard lock(m_mutex);
    ++m_aboutBoxes;
}

void InspectedFramework::DefaultSysCommand(unsigned commandId, std::intptr_t) {
    std::lock_guard lock(m_mutex);
    m_defaultSysCommands.push_back(commandId);
}

bool InspectedFramework::StartWorkerThread(WorkerEntry entry, void* param) {
    {
        std::lock_guard lock(m_mutex);
        ++m_workersStarted;
    }
    return HeadlessFramework::StartWorkerThread(entry, param);
}

std::vector<std::string> InspectedFramework::ComboItems(int id) const {
    std::lock_guard lock(m_mutex);
    const Item* item = Find(id);
    return item ? item->comboItems : std::vector<std::string>();
}

int InspectedFramework::ProgressPosition(int id) const {
    std::lock_guard lock(m_mutex);
    const Item* item = Find(id);
    return item ? item->position : 0;
}

std::pair<int, int> InspectedFramework::ProgressRange(int id) const {
    std::lock_guard lock(m_mutex);
    const Item* item = Find(id);
    return item ? std::pair{item->rangeLow, item->rangeHigh} : std::pair{0, 100};
}

std::vector<std::string> InspectedFramework::TextHistory(int id) const {
    std::lock_guard lock(m_mutex);
    const Item* item = Find(id);
    return item ? item->history : std::vector<std::string>();
}

std::vector<std::pair<unsigned, std::string>> InspectedFramework::SystemMenu() const {
    std::lock_guard lock(m_mutex);
    return m_systemMenu;
}

std::optional<int> InspectedFramework::DialogResult() const {
    std::lock_guard lock(m_mutex);
    return m_dialogResult;
}

int InspectedFramework::AboutBoxesShown() const {
    std::lock_guard lock(m_mutex);
    return m_aboutBoxes;
}

std::vector<unsigned> InspectedFramework::DefaultSysCommands() const {
    std::lock_guard lock(m_mutex);
    return m_defaultSysCommands;
}

std::pair<std::uintptr_t, std::uintptr_t> InspectedFramework::Icons() const {
    std::lock_guard lock(m_mutex);
    return {m_bigIcon, m_smallIcon};
}

std::optional<FileDialogOptions> InspectedFramework::LastFileDialog() const {
    std::lock_guard lock(m_mutex);
    return m_lastFileDialog;
}

int InspectedFramework::WorkersStarted() const {
    std::lock_guard lock(m_mutex);
    return m_workersStarted;
}

}  // namespace skylift::test
