// Test-only: prints the visible top-level windows of the Wine session and their
// child windows as JSON, as a user would see them (captions, texts, combo box
// entries, styles, screen rectangles), for the Wine tests to check from outside.
//
// "inspect_windows watch HWND SECONDS UNTIL": follows the texts of two controls of
// one dialog (the status line 1005 and the percent label 1009) every 10 ms and
// prints each new pair as a JSON line with its time in ms, until the status reads
// UNTIL or the time is up; a test's own polling would miss texts that stand for a
// moment only.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string Json(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string ClassOf(HWND window) {
    char name[256] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

std::string RectJson(HWND window) {
    RECT rect = {};
    GetWindowRect(window, &rect);
    char out[96];
    std::snprintf(out, sizeof out, "[%ld,%ld,%ld,%ld]", rect.left, rect.top, rect.right,
                  rect.bottom);
    return out;
}

// A message to a window of the program, given up after two seconds so that a busy
// program makes this run report "unknown" (null) instead of hanging.
bool Ask(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 2000, &answer)) {
        return false;
    }
    result = static_cast<LRESULT>(answer);
    return true;
}

// The text as the control itself holds it: an edit control keeps its own, which
// the system's copy of the window text does not follow.
std::string Text(HWND window) {
    wchar_t text[4096] = {};
    LRESULT length = 0;
    if (!Ask(window, WM_GETTEXT, sizeof text / sizeof text[0], reinterpret_cast<LPARAM>(text),
             length)) {
        char fallback[4096] = {};
        GetWindowTextA(window, fallback, sizeof fallback);
        return fallback;
    }
    char narrow[8192] = {};
    WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof narrow, nullptr, nullptr);
    return narrow;
}

std::string ComboItems(HWND combo) {
    // Wide texts: Wine hands a list entry to another process only in that form.
    std::string out = "[";
    LRESULT count = 0;
    if (!Ask(combo, CB_GETCOUNT, 0, 0, count)) return "null";
    for (LRESULT i = 0; i < count; ++i) {
        wchar_t item[512] = {};
        LRESULT length = 0;
        if (!Ask(combo, CB_GETLBTEXTLEN, i, 0, length) || length >= 512) return "null";
        if (!Ask(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item), length)) return "null";
        char narrow[1024] = {};
        WideCharToMultiByte(CP_ACP, 0, item, -1, narrow, sizeof narrow, nullptr, nullptr);
        if (i) out += ",";
        out += Json(narrow);
    }
    return out + "]";
}

std::string ComboSelection(HWND combo) {
    LRESULT selection = 0;
    return Ask(combo, CB_GETCURSEL, 0, 0, selection) ? std::to_string(selection) : "null";
}

BOOL CALLBACK CollectWindow(HWND window, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

BOOL CALLBACK CollectVisibleWindow(HWND window, LPARAM list) {
    if (IsWindowVisible(window)) reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

std::string WindowJson(HWND window, bool top) {
    char head[256];
    std::snprintf(head, sizeof head,
                  "{\"hwnd\":%llu,\"id\":%ld,\"style\":%lu,\"exstyle\":%lu,\"visible\":%s,"
                  "\"enabled\":%s,",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(window)),
                  static_cast<long>(static_cast<short>(GetDlgCtrlID(window))),
                  static_cast<unsigned long>(GetWindowLongA(window, GWL_STYLE)),
                  static_cast<unsigned long>(GetWindowLongA(window, GWL_EXSTYLE)),
                  IsWindowVisible(window) ? "true" : "false",
                  IsWindowEnabled(window) ? "true" : "false");
    std::string out = head;
    const std::string cls = ClassOf(window);
    out += "\"class\":" + Json(cls) + ",\"text\":" + Json(Text(window)) +
           ",\"rect\":" + RectJson(window);
    if (lstrcmpiA(cls.c_str(), "ComboBox") == 0) {
        out += ",\"items\":" + ComboItems(window);
        out += ",\"selection\":" + ComboSelection(window);
    }
    if (top) {
        POINT origin = {0, 0};
        ClientToScreen(window, &origin);
        out += ",\"client_origin\":[" + std::to_string(origin.x) + "," + std::to_string(origin.y) +
               "]";
        // The control that has the keyboard in the window's thread (0: none).
        GUITHREADINFO thread = {};
        thread.cbSize = sizeof thread;
        const DWORD owner = GetWindowThreadProcessId(window, nullptr);
        const HWND focus = GetGUIThreadInfo(owner, &thread) ? thread.hwndFocus : nullptr;
        out += ",\"focus\":" + std::to_string(focus ? GetDlgCtrlID(focus) : 0);
        std::vector<HWND> children;
        EnumChildWindows(window, CollectWindow, reinterpret_cast<LPARAM>(&children));
        out += ",\"children\":[";
        bool first = true;
        for (HWND child : children) {
            if (GetParent(child) != window) continue;  // a combo box's own edit or list
            if (!first) out += ",";
            out += WindowJson(child, false);
            first = false;
        }
        out += "]";
    }
    return out + "}";
}

int Watch(HWND dialog, unsigned seconds, const std::string& until) {
    const ULONGLONG start = GetTickCount64();
    const ULONGLONG end = start + seconds * 1000ull;
    std::string last;
    while (IsWindow(dialog) && GetTickCount64() < end) {
        const std::string status = Text(GetDlgItem(dialog, 1005));
        const std::string pair =
            "{\"status\":" + Json(status) + ",\"percent\":" + Json(Text(GetDlgItem(dialog, 1009)));
        if (pair != last) {
            std::printf("%s,\"ms\":%llu}\n", pair.c_str(),
                        static_cast<unsigned long long>(GetTickCount64() - start));
            std::fflush(stdout);
            last = pair;
        }
        if (status == until) return 0;
        Sleep(10);
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "watch") {
        const auto dialog = reinterpret_cast<HWND>(
            static_cast<std::uintptr_t>(std::strtoull(argv[2], nullptr, 10)));
        return Watch(dialog, static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)), argv[4]);
    }
    std::vector<HWND> windows;
    EnumWindows(CollectVisibleWindow, reinterpret_cast<LPARAM>(&windows));
    std::string out = "[";
    for (std::size_t i = 0; i < windows.size(); ++i) {
        if (i) out += ",\n";
        out += WindowJson(windows[i], true);
    }
    out += "]\n";
    std::fputs(out.c_str(), stdout);
    return 0;
}
