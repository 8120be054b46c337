// Drives another program's windows as a Windows UI test does: finds them by caption, lists their
// controls, reads and sets texts, presses buttons, finds the boxes they open and starts programs
// with a show command. It reads one command a line on stdin and answers in UTF-8 lines on stdout,
// each answer ended by "end"; texts are written with \\, \r and \n escaped so that one stays a line.
//
//   windows CAPTION            window HWND PID VISIBLE ICONIC ZOOMED ENABLED   (top-level, by caption)
//   controls HWND              control HWND CLASS ID STYLE VISIBLE ENABLED LEFT TOP WIDTH HEIGHT TEXT
//   boxes PID                  box HWND VISIBLE LEFT TOP WIDTH HEIGHT CAPTION   (dialogs, class #32770)
//   text HWND                  text TEXT        (WM_GETTEXT)
//   title HWND                 title TEXT       (the system's copy of the text, read without asking
//                                               the window's thread, which may be busy)
//   settext HWND TEXT          ok               (WM_SETTEXT; TEXT is the rest of the line, may be empty)
//   click HWND / post HWND     ok               (BM_CLICK, sent or posted)
//   press HWND                 ok | busy        (BM_CLICK sent, waited for up to 2 s: busy when a box
//                                               the press opened holds it)
//   key HWND VK                ok               (WM_KEYDOWN and WM_KEYUP posted)
//   altkey HWND VK             ok               (WM_SYSKEYDOWN and WM_SYSKEYUP posted, Alt held)
//   close HWND                 ok               (WM_CLOSE posted)
//   icon HWND                  icon HANDLE             (STM_GETICON of a static, 0 for none)
//   syscolor INDEX             syscolor R G B          (GetSysColor)
//   resize HWND WIDTH HEIGHT   ok                      (SetWindowPos, the outer size)
//   style HWND                 style HEX
//   rect HWND                  rect LEFT TOP WIDTH HEIGHT   (GetWindowRect)
//   client HWND                client WIDTH HEIGHT
//   state HWND                 state SHOWCMD VISIBLE ICONIC ZOOMED ENABLED FOREGROUND
//   focus HWND                 focus FOCUSHWND ACTIVEHWND   (of the window's thread)
//   start SHOW DIR|COMMANDLINE started PID      (CreateProcessW, STARTF_USESHOWWINDOW)
//   wait PID MILLISECONDS      exit CODE | running
//   watch HWND MILLISECONDS    change SECONDS TEXT ...    (the server's copy of the text, read each
//                                                          millisecond; SECONDS since 1970, to 0.1 us)
//   subkeys HKCU\KEY           key NAME ...     (the subkeys of a key of the current user)
//   value NAME HKCU\KEY        value TEXT | missing   (a string or number; NAME "-" for the default)
//   shortcut PATH              shortcut TARGET, directory DIR   (where a .lnk file points)
//   hook DLL HWND              hooked | failed CODE    (the DLL's TickHook as WH_CALLWNDPROC of the window's thread)
//   resources PATH             icon NAME WIDTH HEIGHT, version KEY TEXT, manifest TEXT   (of an .exe file)
//   ink HWND                   ink LEFT TOP WIDTH HEIGHT ROWS COLUMNS   (the dark pixels of the window as drawn:
//                              their bounding box in its part that shows, and how many rows and columns hold any)
//   font HEIGHT CHARSET FACE   font FACE HEIGHT PITCHANDFAMILY   (what such a request ends in here)
//   inject DLL HWND            injected | failed CODE   (the DLL's Injected as WH_CALLWNDPROC of the window's thread)
//   processes                  process PID NAME ...   (every process of the session, by its file name)
//   usage PID                  usage THREADS WORKINGSET | unknown CODE   (a process's threads by a
//                              snapshot, its working set in bytes; wine counts no handles or private
//                              bytes of another process)
//   accessible HWND            child ROLE HWND NAME ...   (the window's client object's children, by
//                                                        AccessibleChildren), then client HWND ROLE NAME
//                                                        for each child window (its OBJID_CLIENT object)
//   quit
#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <oleacc.h>
#include <tlhelp32.h>
#include <psapi.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring Wide(const std::string& text) {
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(size, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

std::string Escaped(const std::wstring& text) {
    std::string out;
    for (char c : Utf8(text)) {
        if (c == '\\') out += "\\\\";
        else if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

void Say(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

std::string Hex(HWND window) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%llx", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)));
    return buffer;
}

HWND Window(const std::string& text) { return reinterpret_cast<HWND>(static_cast<UINT_PTR>(std::strtoull(text.c_str(), nullptr, 16))); }

// A busy window (one playing its alarm, say) answers late; a dead one never.
std::wstring MessageText(HWND window) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, 10000, &length)) return L"<no answer>";
    std::vector<wchar_t> buffer(length + 1);
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()), SMTO_NORMAL, 10000, &copied);
    return std::wstring(buffer.data(), copied);
}

std::wstring ClassOf(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

std::string Box(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%ld %ld %ld %ld", r.left, r.top, r.right - r.left, r.bottom - r.top);
    return buffer;
}

struct TopLevel {
    std::vector<HWND> found;
    std::wstring caption;
    std::wstring className;
    DWORD pid = 0;
};

BOOL CALLBACK CollectTopLevel(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<TopLevel*>(data);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (search->pid && pid != search->pid) return TRUE;
    if (!search->className.empty() && ClassOf(window) != search->className) return TRUE;
    if (!search->caption.empty()) {
        wchar_t text[512] = {};
        InternalGetWindowText(window, text, 512);
        if (search->caption != text) return TRUE;
    }
    search->found.push_back(window);
    return TRUE;
}

BOOL CALLBACK CollectChild(HWND window, LPARAM data) {
    reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
    return TRUE;
}

struct Processes {
    std::map<DWORD, HANDLE> handles;
};

double SecondsNow() {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    const unsigned long long ticks = (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return (ticks - 116444736000000000ULL) / 1e7;
}

void Watch(HWND window, DWORD milliseconds) {
    timeBeginPeriod(1);
    std::vector<std::pair<double, std::wstring>> changes;
    wchar_t text[256] = {};
    std::wstring last;
    const ULONGLONG end = GetTickCount64() + milliseconds;
    bool first = true;
    while (GetTickCount64() < end) {
        const int length = InternalGetWindowText(window, text, 256);
        const double at = SecondsNow();
        std::wstring now(text, length);
        if (first || now != last) changes.emplace_back(at, now);
        first = false;
        last = now;
        Sleep(1);
    }
    timeEndPeriod(1);
    for (const auto& [at, value] : changes) {
        char stamp[64];
        std::snprintf(stamp, sizeof stamp, "change %.7f ", at);
        Say(stamp + Escaped(value));
    }
}

// What another process has drawn, read back from the screen where the window is (the window must
// not be covered).
void Ink(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    // Only what shows: a control beyond its parent's edge is cut off there.
    for (HWND parent = GetParent(window); parent; parent = GetParent(parent)) {
        RECT client{};
        GetClientRect(parent, &client);
        MapWindowPoints(parent, nullptr, reinterpret_cast<POINT*>(&client), 2);
        IntersectRect(&r, &r, &client);
    }
    const int width = r.right - r.left, height = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    GdiFlush();
    std::vector<bool> rows(height), columns(width);
    int left = width, top = height, right = -1, bottom = -1;
    const auto* pixels = static_cast<const unsigned char*>(bits);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 4;
            if (p[0] + p[1] + p[2] >= 3 * 96) continue;
            rows[y] = columns[x] = true;
            left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
        }
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    if (right < 0) left = top = 0, right = bottom = -1;
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "ink %d %d %d %d %d %d", left, top, right - left + 1, bottom - top + 1,
                  static_cast<int>(std::count(rows.begin(), rows.end(), true)),
                  static_cast<int>(std::count(columns.begin(), columns.end(), true)));
    Say(buffer);
}

// An accessible object's role and name, as a screen reader reads them.
std::string RoleAndName(IAccessible* object, const VARIANT& child) {
    VARIANT role;
    VariantInit(&role);
    std::string out = "?";
    if (SUCCEEDED(object->get_accRole(child, &role)) && role.vt == VT_I4) out = std::to_string(role.lVal);
    VariantClear(&role);
    BSTR name = nullptr;
    const HRESULT named = object->get_accName(child, &name);
    out += ' ';
    out += named == S_OK && name ? Escaped(std::wstring(name, SysStringLen(name))) : std::string("<none>");
    SysFreeString(name);
    return out;
}

void Accessible(HWND window) {
    IAccessible* client = nullptr;
    if (FAILED(AccessibleObjectFromWindow(window, OBJID_CLIENT, __uuidof(IAccessible), reinterpret_cast<void**>(&client)))) {
        Say("unavailable");
        return;
    }
    long count = 0;
    client->get_accChildCount(&count);
    std::vector<VARIANT> children(count > 0 ? count : 0);
    long got = 0;
    if (count > 0 && SUCCEEDED(AccessibleChildren(client, 0, count, children.data(), &got))) {
        for (long i = 0; i < got; ++i) {
            VARIANT self;
            VariantInit(&self);
            self.vt = VT_I4;
            self.lVal = CHILDID_SELF;
            if (children[i].vt == VT_DISPATCH && children[i].pdispVal) {
                IAccessible* object = nullptr;
                if (SUCCEEDED(children[i].pdispVal->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(&object)))) {
                    HWND of = nullptr;
                    WindowFromAccessibleObject(object, &of);
                    const std::string read = RoleAndName(object, self);
                    const size_t split = read.find(' ');
                    Say("child " + read.substr(0, split) + " " + Hex(of) + read.substr(split));
                    object->Release();
                }
            } else if (children[i].vt == VT_I4) {
                const std::string read = RoleAndName(client, children[i]);
                const size_t split = read.find(' ');
                Say("child " + read.substr(0, split) + " 0" + read.substr(split));
            }
            VariantClear(&children[i]);
        }
    }
    client->Release();
    std::vector<HWND> windows;
    EnumChildWindows(window, CollectChild, reinterpret_cast<LPARAM>(&windows));
    for (HWND child : windows) {
        IAccessible* object = nullptr;
        if (FAILED(AccessibleObjectFromWindow(child, OBJID_CLIENT, __uuidof(IAccessible), reinterpret_cast<void**>(&object)))) continue;
        VARIANT self;
        VariantInit(&self);
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        Say("client " + Hex(child) + " " + RoleAndName(object, self));
        object->Release();
    }
}

// The top-level windows `search` picks, in the system's order.
std::vector<HWND> TopLevelWindows(TopLevel search) {
    EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A key of the current user, written with a "HKCU\\" in front or without; null when it is missing.
HKEY UserKey(std::string key) {
    if (key.rfind("HKCU\\", 0) == 0) key = key.substr(5);
    HKEY opened = nullptr;
    return RegOpenKeyExW(HKEY_CURRENT_USER, Wide(key).c_str(), 0, KEY_READ, &opened) == ERROR_SUCCESS ? opened : nullptr;
}

// What a command is given: the rest of its line, and that rest as its first word and what follows it.
struct Arguments {
    std::string rest, first, after;
    Processes& processes;
};

// Each command by its name, as listed at the top; each writes its answer's lines.
const std::map<std::string, void (*)(const Arguments&)> commands = {
    {"windows", [](const Arguments& given) {
        TopLevel search;
        search.caption = Wide(given.rest);
        for (HWND window : TopLevelWindows(search)) {
            DWORD pid = 0;
            GetWindowThreadProcessId(window, &pid);
            Say("window " + Hex(window) + " " + std::to_string(pid) + " " + std::to_string(IsWindowVisible(window) != 0) + " " +
                std::to_string(IsIconic(window) != 0) + " " + std::to_string(IsZoomed(window) != 0) + " " +
                std::to_string(IsWindowEnabled(window) != 0));
        }
    }},
    {"boxes", [](const Arguments& given) {
        TopLevel search;
        search.className = L"#32770";
        search.pid = std::strtoul(given.rest.c_str(), nullptr, 10);
        for (HWND window : TopLevelWindows(search))
            Say("box " + Hex(window) + " " + std::to_string(IsWindowVisible(window) != 0) + " " + Box(window) + " " +
                Escaped(MessageText(window)));
    }},
    {"subkeys", [](const Arguments& given) {
        const HKEY opened = UserKey(given.rest);
        if (!opened) {
            Say("missing");
            return;
        }
        wchar_t name[256];
        for (DWORD index = 0;; ++index) {
            DWORD length = 256;
            if (RegEnumKeyExW(opened, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            Say("key " + Escaped(std::wstring(name, length)));
        }
        RegCloseKey(opened);
    }},
    {"value", [](const Arguments& given) {
        const HKEY opened = UserKey(given.after);
        const std::wstring name = given.first == "-" ? std::wstring() : Wide(given.first);
        DWORD type = 0, size = 0;
        if (!opened || RegQueryValueExW(opened, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
            Say("missing");
        } else {
            std::vector<BYTE> data(size + sizeof(wchar_t));
            RegQueryValueExW(opened, name.c_str(), nullptr, &type, data.data(), &size);
            if (type == REG_DWORD) Say("value " + std::to_string(*reinterpret_cast<DWORD*>(data.data())));
            else if (type == REG_SZ || type == REG_EXPAND_SZ) Say("value " + Escaped(reinterpret_cast<wchar_t*>(data.data())));
            else Say("value <type " + std::to_string(type) + ">");
        }
        if (opened) RegCloseKey(opened);
    }},
    {"controls", [](const Arguments& given) {
        const HWND parent = Window(given.first);
        std::vector<HWND> children;
        EnumChildWindows(parent, CollectChild, reinterpret_cast<LPARAM>(&children));
        for (HWND child : children) {
            RECT r{};
            GetWindowRect(child, &r);
            MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
            char buffer[256];
            std::snprintf(buffer, sizeof buffer, " %d %lx %d %d %ld %ld %ld %ld ", GetDlgCtrlID(child),
                          static_cast<unsigned long>(GetWindowLongW(child, GWL_STYLE)), IsWindowVisible(child) != 0,
                          IsWindowEnabled(child) != 0, r.left, r.top, r.right - r.left, r.bottom - r.top);
            Say("control " + Hex(child) + " " + Utf8(ClassOf(child)) + buffer + Escaped(MessageText(child)));
        }
    }},
    {"text", [](const Arguments& given) {
        Say("text " + Escaped(MessageText(Window(given.first))));
    }},
    {"settext", [](const Arguments& given) {
        const std::wstring text = Wide(given.after);
        DWORD_PTR result = 0;
        SendMessageTimeoutW(Window(given.first), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_NORMAL, 10000, &result);
        Say("ok");
    }},
    {"click", [](const Arguments& given) {
        DWORD_PTR result = 0;
        SendMessageTimeoutW(Window(given.first), BM_CLICK, 0, 0, SMTO_NORMAL, 10000, &result);
        Say("ok");
    }},
    {"post", [](const Arguments& given) {
        PostMessageW(Window(given.first), BM_CLICK, 0, 0);
        Say("ok");
    }},
    {"press", [](const Arguments& given) {
        DWORD_PTR result = 0;
        Say(SendMessageTimeoutW(Window(given.first), BM_CLICK, 0, 0, SMTO_NORMAL, 2000, &result) ? "ok" : "busy");
    }},
    {"altkey", [](const Arguments& given) {
        const WPARAM key = std::strtoul(given.after.c_str(), nullptr, 0);
        PostMessageW(Window(given.first), WM_SYSKEYDOWN, key, 0x20000001);
        PostMessageW(Window(given.first), WM_SYSKEYUP, key, 0xE0000001);
        Say("ok");
    }},
    {"key", [](const Arguments& given) {
        const WPARAM key = std::strtoul(given.after.c_str(), nullptr, 0);
        PostMessageW(Window(given.first), WM_KEYDOWN, key, 1);
        PostMessageW(Window(given.first), WM_KEYUP, key, 0xC0000001);
        Say("ok");
    }},
    {"close", [](const Arguments& given) {
        PostMessageW(Window(given.first), WM_CLOSE, 0, 0);
        Say("ok");
    }},
    {"icon", [](const Arguments& given) {
        DWORD_PTR icon = 0;
        SendMessageTimeoutW(Window(given.first), STM_GETICON, 0, 0, SMTO_NORMAL, 10000, &icon);
        Say("icon " + Hex(reinterpret_cast<HWND>(icon)));
    }},
    {"syscolor", [](const Arguments& given) {
        const COLORREF colour = GetSysColor(std::atoi(given.first.c_str()));
        Say("syscolor " + std::to_string(GetRValue(colour)) + " " + std::to_string(GetGValue(colour)) + " " +
            std::to_string(GetBValue(colour)));
    }},
    {"setsyscolors", [](const Arguments& given) {
        // index r g b, any number of times: the system's colours as a theme sets them
        std::vector<int> indexes;
        std::vector<COLORREF> colours;
        int index = 0, red = 0, green = 0, blue = 0, used = 0;
        for (const char* at = given.rest.c_str(); std::sscanf(at, "%d %d %d %d%n", &index, &red, &green, &blue, &used) == 4; at += used) {
            indexes.push_back(index);
            colours.push_back(RGB(red, green, blue));
        }
        const BOOL set = SetSysColors(static_cast<int>(indexes.size()), indexes.data(), colours.data());
        Say(set ? "set" : "failed " + std::to_string(GetLastError()));
    }},
    {"sendcolour", [](const Arguments& given) {
        // hwnd index r g b: to the colour hook injected into the window's process
        int index = 0, red = 0, green = 0, blue = 0;
        std::sscanf(given.after.c_str(), "%d %d %d %d", &index, &red, &green, &blue);
        DWORD_PTR result = 0;
        const bool sent = SendMessageTimeoutW(Window(given.first), RegisterWindowMessageW(L"TrelkinTestSysColor"), static_cast<WPARAM>(index),
                                              static_cast<LPARAM>(RGB(red, green, blue)), SMTO_NORMAL, 10000, &result);
        Say(sent ? "sent" : "failed");
    }},
    {"description", [](const Arguments& given) {
        IAccessible* object = nullptr;
        BSTR text = nullptr;
        VARIANT self;
        VariantInit(&self);
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        if (SUCCEEDED(AccessibleObjectFromWindow(Window(given.first), OBJID_CLIENT, __uuidof(IAccessible), reinterpret_cast<void**>(&object))) &&
            object->get_accDescription(self, &text) == S_OK && text)
            Say("description " + Escaped(std::wstring(text, SysStringLen(text))));
        else
            Say("description <none>");
        SysFreeString(text);
        if (object) object->Release();
    }},
    {"resize", [](const Arguments& given) {
        int width = 0, height = 0;
        std::sscanf(given.after.c_str(), "%d %d", &width, &height);
        SetWindowPos(Window(given.first), nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        Say("ok");
    }},
    {"style", [](const Arguments& given) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "style %lx", static_cast<unsigned long>(GetWindowLongW(Window(given.first), GWL_STYLE)));
        Say(buffer);
    }},
    {"rect", [](const Arguments& given) {
        Say("rect " + Box(Window(given.first)));
    }},
    {"client", [](const Arguments& given) {
        RECT r{};
        GetClientRect(Window(given.first), &r);
        Say("client " + std::to_string(r.right) + " " + std::to_string(r.bottom));
    }},
    {"state", [](const Arguments& given) {
        const HWND window = Window(given.first);
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        GetWindowPlacement(window, &placement);
        Say("state " + std::to_string(placement.showCmd) + " " + std::to_string(IsWindowVisible(window) != 0) + " " +
            std::to_string(IsIconic(window) != 0) + " " + std::to_string(IsZoomed(window) != 0) + " " +
            std::to_string(IsWindowEnabled(window) != 0) + " " + std::to_string(GetForegroundWindow() == window));
    }},
    {"focus", [](const Arguments& given) {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        GetGUIThreadInfo(GetWindowThreadProcessId(Window(given.first), nullptr), &info);
        Say("focus " + Hex(info.hwndFocus) + " " + Hex(info.hwndActive));
    }},
    {"start", [](const Arguments& given) {
        // start SHOW DIR|COMMANDLINE: no path holds a "|"
        const int show = std::atoi(given.first.c_str());
        const size_t split = given.after.find('|');
        std::wstring directory = Wide(given.after.substr(0, split));
        std::wstring line = Wide(split == std::string::npos ? std::string() : given.after.substr(split + 1));
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = static_cast<WORD>(show);
        PROCESS_INFORMATION info{};
        if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, directory.c_str(), &startup, &info)) {
            CloseHandle(info.hThread);
            given.processes.handles[info.dwProcessId] = info.hProcess;
            Say("started " + std::to_string(info.dwProcessId));
        } else {
            Say("failed " + std::to_string(GetLastError()));
        }
    }},
    {"wait", [](const Arguments& given) {
        const DWORD pid = std::strtoul(given.first.c_str(), nullptr, 10);
        const auto found = given.processes.handles.find(pid);
        if (found == given.processes.handles.end()) {
            Say("unknown");
        } else if (WaitForSingleObject(found->second, std::strtoul(given.after.c_str(), nullptr, 10)) == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(found->second, &code);
            Say("exit " + std::to_string(code));
        } else {
            Say("running");
        }
    }},
    {"shortcut", [](const Arguments& given) {
        // The target from the link's item list, which keeps every name in full (its plain path
        // may hold only the ANSI code page's letters), and the working directory.
        IShellLinkW* link = nullptr;
        IPersistFile* file = nullptr;
        PIDLIST_ABSOLUTE items = nullptr;
        wchar_t target[MAX_PATH * 4] = {}, directory[MAX_PATH * 4] = {};
        if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                       reinterpret_cast<void**>(&link))) &&
            SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
            SUCCEEDED(file->Load(Wide(given.rest).c_str(), STGM_READ)) && SUCCEEDED(link->GetIDList(&items)) &&
            SHGetPathFromIDListEx(items, target, MAX_PATH * 4, GPFIDL_DEFAULT)) {
            link->GetWorkingDirectory(directory, MAX_PATH * 4);
            Say("shortcut " + Escaped(target));
            Say("directory " + Escaped(directory));
        } else {
            Say("unreadable");
        }
        CoTaskMemFree(items);
        if (file) file->Release();
        if (link) link->Release();
    }},
    {"hook", [](const Arguments& given) {
        const size_t split = given.rest.rfind(' ');
        const HMODULE module = LoadLibraryW(Wide(given.rest.substr(0, split)).c_str());
        const auto proc = module ? reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(module, "TickHook"))) : nullptr;
        const DWORD thread = GetWindowThreadProcessId(Window(given.rest.substr(split + 1)), nullptr);
        if (proc && SetWindowsHookExW(WH_CALLWNDPROC, proc, module, thread)) Say("hooked");
        else Say("failed " + std::to_string(GetLastError()));
    }},
    {"resources", [](const Arguments& given) {
        const HMODULE module = LoadLibraryExW(Wide(given.rest).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        if (!module) {
            Say("unreadable " + std::to_string(GetLastError()));
            return;
        }
        if (HICON icon = static_cast<HICON>(LoadImageW(module, L"MAINICON", IMAGE_ICON, 0, 0, 0))) {
            ICONINFO info{};
            BITMAP bitmap{};
            GetIconInfo(icon, &info);
            GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
            Say("icon MAINICON " + std::to_string(bitmap.bmWidth) + " " + std::to_string(bitmap.bmHeight));
            if (info.hbmColor) DeleteObject(info.hbmColor);
            if (info.hbmMask) DeleteObject(info.hbmMask);
            DestroyIcon(icon);
        }
        if (HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
            const char* text = static_cast<const char*>(LockResource(LoadResource(module, found)));
            std::wstring manifest = Wide(std::string(text, SizeofResource(module, found)));
            Say("manifest " + Escaped(manifest));
        }
        FreeLibrary(module);
        const std::wstring path = Wide(given.rest);
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        std::vector<BYTE> data(size);
        if (size && GetFileVersionInfoW(path.c_str(), 0, size, data.data())) {
            struct Translation { WORD language, codePage; }* translation = nullptr;
            UINT length = 0;
            if (VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) && length) {
                for (const wchar_t* key : {L"ProductName", L"ProductVersion", L"FileVersion", L"FileDescription"}) {
                    wchar_t query[128];
                    std::swprintf(query, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language, translation->codePage, key);
                    wchar_t* value = nullptr;
                    if (VerQueryValueW(data.data(), query, reinterpret_cast<void**>(&value), &length) && length)
                        Say("version " + Utf8(key) + " " + Escaped(value));
                }
            }
        }
    }},
    {"watch", [](const Arguments& given) {
        Watch(Window(given.first), std::strtoul(given.after.c_str(), nullptr, 10));
    }},
    {"ink", [](const Arguments& given) {
        Ink(Window(given.first));
    }},
    {"font", [](const Arguments& given) {
        int height = 0, charset = 0, used = 0;
        std::sscanf(given.rest.c_str(), "%d %d %n", &height, &charset, &used);
        LOGFONTW spec{};
        spec.lfHeight = height;
        spec.lfCharSet = static_cast<BYTE>(charset);
        const std::wstring face = Wide(given.rest.substr(used)).substr(0, LF_FACESIZE - 1);
        std::copy(face.begin(), face.end(), spec.lfFaceName);
        HFONT font = CreateFontIndirectW(&spec);
        HDC dc = GetDC(nullptr);
        HGDIOBJ previous = SelectObject(dc, font);
        wchar_t name[LF_FACESIZE] = {};
        GetTextFaceW(dc, LF_FACESIZE, name);
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        SelectObject(dc, previous);
        ReleaseDC(nullptr, dc);
        DeleteObject(font);
        Say("font " + Escaped(name) + " " + std::to_string(metrics.tmHeight) + " " + std::to_string(metrics.tmPitchAndFamily));
    }},
    {"inject", [](const Arguments& given) {
        const size_t split = given.rest.rfind(' ');
        const HMODULE module = LoadLibraryW(Wide(given.rest.substr(0, split)).c_str());
        const auto proc = module ? reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(module, "Injected"))) : nullptr;
        const HWND window = Window(given.rest.substr(split + 1));
        if (proc && SetWindowsHookExW(WH_CALLWNDPROC, proc, module, GetWindowThreadProcessId(window, nullptr))) {
            DWORD_PTR result = 0;
            SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &result);  // the hook's given.first call
            Say("injected");
        } else {
            Say("failed " + std::to_string(GetLastError()));
        }
    }},
    {"title", [](const Arguments& given) {
        wchar_t text[256] = {};
        const int length = InternalGetWindowText(Window(given.first), text, 256);
        Say("title " + Escaped(std::wstring(text, length)));
    }},
    {"usage", [](const Arguments& given) {
        const DWORD pid = std::strtoul(given.first.c_str(), nullptr, 10);
        const HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
        if (!process) {
            Say("unknown " + std::to_string(GetLastError()));
            return;
        }
        unsigned threads = 0;
        const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
        THREADENTRY32 entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
            if (entry.th32OwnerProcessID == pid) ++threads;
        CloseHandle(snapshot);
        PROCESS_MEMORY_COUNTERS memory{};
        memory.cb = sizeof memory;
        GetProcessMemoryInfo(process, &memory, sizeof memory);
        CloseHandle(process);
        Say("usage " + std::to_string(threads) + " " + std::to_string(memory.WorkingSetSize));
    }},
    {"processes", [](const Arguments&) {
        const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
            Say("process " + std::to_string(entry.th32ProcessID) + " " + Escaped(entry.szExeFile));
        CloseHandle(snapshot);
    }},
    {"accessible", [](const Arguments& given) {
        Accessible(Window(given.first));
    }},
};

void Run(const std::string& command, const std::string& rest, Processes& processes) {
    const size_t space = rest.find(' ');
    const Arguments given{rest, rest.substr(0, space), space == std::string::npos ? std::string() : rest.substr(space + 1),
                          processes};
    const auto found = commands.find(command);
    if (found == commands.end()) Say("unknown command " + command);
    else found->second(given);
}

}  // namespace

int main() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    // Places and sizes in the screen's own pixels, as the clock (DPI-aware) has them: unaware, the
    // driver's SetWindowPos would be scaled by the system.
    SetProcessDPIAware();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    char line[8192];
    Processes processes;
    while (std::fgets(line, sizeof line, stdin)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        const size_t space = text.find(' ');
        const std::string command = text.substr(0, space);
        if (command == "quit") break;
        Run(command, space == std::string::npos ? std::string() : text.substr(space + 1), processes);
        Say("end");
        std::fflush(stdout);
    }
    return 0;
}
