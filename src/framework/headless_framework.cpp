#include "framework/headless_framework.h"

#include <filesystem>
#include <system_error>

#include "resources/string_table.h"

namespace skylift {

namespace {

// Wildcard match of a file name: '*' any run, '?' any one character.
bool MatchesWildcard(const std::string& pattern, const std::string& name) {
    std::size_t p = 0, n = 0, starP = std::string::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace

HeadlessFramework::HeadlessFramework(std::string programPath)
    : m_programPath(std::move(programPath)) {}

HeadlessFramework::~HeadlessFramework() { JoinWorkers(); }

HeadlessFramework::Item& HeadlessFramework::At(int id) { return m_items[id]; }

const HeadlessFramework::Item* HeadlessFramework::Find(int id) const {
    auto it = m_items.find(id);
    return it == m_items.end() ? nullptr : &it->second;
}

void HeadlessFramework::SetItemText(int id, const std::string& text) {
    std::function<void(int, const std::string&)> observer;
    {
        std::lock_guard lock(m_mutex);
        At(id).text = text;
        observer = m_observer;
    }
    if (observer) observer(id, text);
}

std::string HeadlessFramework::GetItemText(int id) const {
    std::lock_guard lock(m_mutex);
    const Item* item = Find(id);
    return item ? item->text : std::string();
}

void HeadlessFramework::EnableItem(int id, bool enable) {
    std::lock_guard lock(m_mutex);
    At(id).enabled = enable;
}

bool HeadlessFramework::IsItemEnabled(int id) const {
    std::lock_guard lock(m_mutex);
    const Item* item = Find(id);
    return item ? item->enabled : true;
}

void HeadlessFramework::ShowItem(int, bool) {}

void HeadlessFramework::ComboReset(int id) {
    std::lock_guard lock(m_mutex);
    Item& item = At(id);
    item.comboItems = 0;
    item.selection = -1;
}

int HeadlessFramework::ComboInsert(int id, int position, const std::string&) {
    std::lock_guard lock(m_mutex);
    Item& item = At(id);
    // An explicit position is kept as given, whatever the sorted style; -1 appends.
    if (position < 0 || static_cast<std::size_t>(position) > item.comboItems) {
        if (position != -1) return -1;
        position = static_cast<int>(item.comboItems);
    }
    ++item.comboItems;
    return position;
}

void HeadlessFramework::ComboSetSelection(int id, int position) {
    std::lock_guard lock(m_mutex);
    Item& item = At(id);
    item.selection =
        (position >= 0 && static_cast<std::size_t>(position) < item.comboItems) ? position : -1;
}

int HeadlessFramework::ComboGetSelection(int id) const {
    std::lock_guard lock(m_mutex);
    const Item* item = Find(id);
    return item ? item->selection : -1;
}

void HeadlessFramework::ProgressSetRange(int, int, int) {}

void HeadlessFramework::ProgressSetPosition(int, int) {}

int HeadlessFramework::MessageBox(const std::string& text, const std::string& caption,
                                  unsigned style) {
    std::lock_guard lock(m_mutex);
    m_messageBoxes.push_back({text, caption, style});
    return kIdOk;
}

std::vector<HeadlessFramework::MessageBoxCall> HeadlessFramework::MessageBoxes() const {
    std::lock_guard lock(m_mutex);
    return m_messageBoxes;
}

std::optional<std::string> HeadlessFramework::RunFileDialog(const FileDialogOptions&) {
    std::lock_guard lock(m_mutex);
    return m_fileDialogAnswer;
}

void HeadlessFramework::SetFileDialogAnswer(std::optional<std::string> path) {
    std::lock_guard lock(m_mutex);
    m_fileDialogAnswer = std::move(path);
}

void HeadlessFramework::UpdateWindow() {}

bool HeadlessFramework::AppendSystemMenuSeparator() { return true; }

bool HeadlessFramework::AppendSystemMenuItem(unsigned, const std::string&) { return true; }

void HeadlessFramework::EndDialog(int) {}

// Headless icons are just their resource ids, so tests can tell which was set.
std::uintptr_t HeadlessFramework::LoadIcon(int resourceId) {
    return static_cast<std::uintptr_t>(resourceId);
}

void HeadlessFramework::SetIcon(std::uintptr_t, bool) {}

void HeadlessFramework::RunAboutBox() {}

void HeadlessFramework::DefaultSysCommand(unsigned, std::intptr_t) {}

std::string HeadlessFramework::LoadString(int id) const { return std::string(StringTableText(id)); }

void HeadlessFramework::SetTextObserver(std::function<void(int, const std::string&)> observer) {
    std::lock_guard lock(m_mutex);
    m_observer = std::move(observer);
}

bool HeadlessFramework::StartWorkerThread(WorkerEntry entry, void* param) {
    std::lock_guard lock(m_workerMutex);
    const std::size_t slot = m_exitCodes.size();
    m_exitCodes.push_back(0);
    m_workers.emplace_back([this, entry, param, slot] {
        const std::uint32_t code = entry(param);
        std::lock_guard inner(m_workerMutex);
        m_exitCodes[slot] = code;
    });
    return true;
}

std::vector<std::uint32_t> HeadlessFramework::JoinWorkers() {
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(m_workerMutex);
        workers.swap(m_workers);
    }
    for (auto& worker : workers) worker.join();
    std::lock_guard lock(m_workerMutex);
    return m_exitCodes;
}

std::optional<std::string> HeadlessFramework::FindFirstFile(const std::string& pattern) {
    std::size_t cut = pattern.find_last_of(kPathSeparator == '/' ? "/" : "\\/");
    const std::string folder = cut == std::string::npos ? "." : pattern.substr(0, cut);
    const std::string namePattern = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
    std::error_code error;
    std::filesystem::directory_iterator it(folder.empty() ? "/" : folder, error), end;
    for (; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (MatchesWildcard(namePattern, name)) return name;
    }
    return std::nullopt;
}

std::string HeadlessFramework::ModuleFileName() const { return m_programPath; }

bool HeadlessFramework::DeleteFile(const std::string& path) {
    std::error_code error;
    return std::filesystem::remove(path, error);
}

}  // namespace skylift
