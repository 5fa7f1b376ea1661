#include "platform/win32/win32_framework.h"

#include <process.h>

#include <memory>
#include <vector>

#include "platform/win32/ansi_path.h"

namespace skylift {

namespace {

// The dialog's path buffers hold 255 characters and the terminating zero.
constexpr std::size_t kAnsiPathLimit = 256;

}  // namespace

HWND Win32Framework::Item(int id) const {
    return id == kDialogWindow ? m_dialog : GetDlgItem(m_dialog, id);
}

void Win32Framework::SetItemText(int id, const std::string& text) {
    SetWindowTextA(Item(id), text.c_str());
}

std::string Win32Framework::GetItemText(int id) const {
    HWND item = Item(id);
    const int length = GetWindowTextLengthA(item);
    if (length <= 0) return {};
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    const int got = GetWindowTextA(item, text.data(), length + 1);
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return text;
}

void Win32Framework::EnableItem(int id, bool enable) {
    HWND item = Item(id);
    // A disabled control keeps no focus, and the keyboard would reach nothing:
    // the focus moves on to the next control that takes it.
    if (!enable && item != nullptr && GetFocus() == item && m_dialog != nullptr)
        SendMessageA(m_dialog, WM_NEXTDLGCTL, 0, FALSE);
    EnableWindow(item, enable);
}

bool Win32Framework::IsItemEnabled(int id) const { return IsWindowEnabled(Item(id)) != 0; }

void Win32Framework::ShowItem(int id, bool show) { ShowWindow(Item(id), show ? SW_SHOW : SW_HIDE); }

void Win32Framework::ComboReset(int id) { SendMessageA(Item(id), CB_RESETCONTENT, 0, 0); }

int Win32Framework::ComboInsert(int id, int position, const std::string& text) {
    // Inserting at a position keeps the given order even in a sorted list.
    const LRESULT result = SendMessageA(Item(id), CB_INSERTSTRING, static_cast<WPARAM>(position),
                                        reinterpret_cast<LPARAM>(text.c_str()));
    return static_cast<int>(result);
}

void Win32Framework::ComboSetSelection(int id, int position) {
    SendMessageA(Item(id), CB_SETCURSEL, static_cast<WPARAM>(position), 0);
}

int Win32Framework::ComboGetSelection(int id) const {
    return static_cast<int>(SendMessageA(Item(id), CB_GETCURSEL, 0, 0));
}

void Win32Framework::ProgressSetRange(int id, int low, int high) {
    SendMessageA(Item(id), PBM_SETRANGE32, static_cast<WPARAM>(low), static_cast<LPARAM>(high));
}

void Win32Framework::ProgressSetPosition(int id, int position) {
    SendMessageA(Item(id), PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

int Win32Framework::MessageBox(const std::string& text, const std::string& caption,
                               unsigned style) {
    return MessageBoxA(m_dialog, text.c_str(), caption.c_str(), style);
}

std::optional<std::string> Win32Framework::RunFileDialog(const FileDialogOptions& options) {
    // "text|pattern|" pairs become the system's zero-separated list.
    std::wstring filter = WidePath(options.filter);
    for (wchar_t& c : filter) {
        if (c == L'|') c = L'\0';
    }
    filter.push_back(L'\0');
    // Room for any path the system gives; the caller judges its length.
    std::vector<wchar_t> file(32768, L'\0');
    WidePath(options.initialName).copy(file.data(), file.size() - 1);
    const std::wstring extension = WidePath(options.defaultExtension);

    // The wide dialog, so that a name the code page lacks can still be reached
    // by its short name instead of arriving as question marks.
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_dialog;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.Flags = options.flags | OFN_EXPLORER;
    ofn.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
    const BOOL chosen = options.open ? GetOpenFileNameW(&ofn) : GetSaveFileNameW(&ofn);
    if (!chosen) return std::nullopt;
    // A path of a file still to be made has no short name: it keeps its own.
    return AnsiPath(std::wstring(file.data()), kAnsiPathLimit);
}

void Win32Framework::UpdateWindow() { ::UpdateWindow(m_dialog); }

bool Win32Framework::AppendSystemMenuSeparator() {
    HMENU menu = GetSystemMenu(m_dialog, FALSE);
    return menu && AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
}

bool Win32Framework::AppendSystemMenuItem(unsigned commandId, const std::string& text) {
    HMENU menu = GetSystemMenu(m_dialog, FALSE);
    return menu && AppendMenuA(menu, MF_STRING, commandId, text.c_str());
}

void Win32Framework::EndDialog(int result) { ::EndDialog(m_dialog, result); }

std::uintptr_t Win32Framework::LoadIcon(int resourceId) {
    return reinterpret_cast<std::uintptr_t>(LoadIconA(m_instance, MAKEINTRESOURCEA(resourceId)));
}

void Win32Framework::SetIcon(std::uintptr_t icon, bool big) {
    SendMessageA(m_dialog, WM_SETICON, big ? ICON_BIG : ICON_SMALL, static_cast<LPARAM>(icon));
}

void Win32Framework::RunAboutBox() {
    if (m_aboutBox) m_aboutBox();
}

void Win32Framework::DefaultSysCommand(unsigned commandId, std::intptr_t parameter) {
    DefWindowProcA(m_dialog, WM_SYSCOMMAND, commandId, parameter);
}

std::string Win32Framework::LoadString(int id) const {
    // Our own texts are far below this; a longer one would be cut, never overrun.
    char text[4096];
    const int length = LoadStringA(m_instance, static_cast<UINT>(id), text, sizeof text);
    return length > 0 ? std::string(text, static_cast<std::size_t>(length)) : std::string();
}

namespace {

struct WorkerStart {
    WorkerEntry entry;
    void* param;
};

unsigned __stdcall WorkerTrampoline(void* arg) {
    std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(arg));
    return start->entry(start->param);
}

}  // namespace

bool Win32Framework::StartWorkerThread(WorkerEntry entry, void* param) {
    auto start = std::make_unique<WorkerStart>(WorkerStart{entry, param});
    unsigned threadId = 0;
    const std::uintptr_t thread =
        _beginthreadex(nullptr, 0, WorkerTrampoline, start.get(), 0, &threadId);
    if (thread == 0) return false;
    start.release();
    // Nobody waits for the worker: it ends by itself.
    CloseHandle(reinterpret_cast<HANDLE>(thread));
    return true;
}

std::optional<std::string> Win32Framework::FindFirstFile(const std::string& pattern) {
    WIN32_FIND_DATAA data = {};
    HANDLE search = FindFirstFileA(pattern.c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) return std::nullopt;
    FindClose(search);
    return std::string(data.cFileName);
}

std::string Win32Framework::ModuleFileName() const {
    std::vector<char> path(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) return std::string(path.data(), length);
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
}

bool Win32Framework::DeleteFile(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }

}  // namespace skylift
