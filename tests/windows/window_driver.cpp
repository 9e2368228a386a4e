// window_driver: scripts a Windows GUI program from a test script, one command per run. It
// waits for the program's windows, types keys into them, clicks, closes them and ends the
// session, so that an end-to-end test can run the installed program as a person would.
//
//   window_driver wait  "<title>" [timeout]    a visible top-level window; prints its HWND
//   window_driver gone  "<title>" [timeout]    no such window any more
//   window_driver key   "<title>" <key> [timeout]          e.g. F3, Escape, Ctrl+A, Shift+F10, x
//   window_driver click "<title>" "<button text>" [timeout] a native child button (BM_CLICK)
//   window_driver click "<title>" <x> <y> [timeout]         a left click at client pixels x, y
//   window_driver close "<title>" [timeout]    posts WM_CLOSE
//   window_driver end-session "<title>" [timeout]
//   window_driver list ["<title>"]             visible top-level windows, or one window's children
//
// A title ending in '*' matches by prefix. Every command but list waits up to its timeout
// (seconds, default 30) for the window to be there, and keys and clicks also for it to be enabled
// (a modal dialog of its own disables it). Exit codes: 0 done, 1 failed or timed out (the reason
// on stderr), 2 when the window refused WM_QUERYENDSESSION.
//
// Keys go through SendInput after the window was made the foreground window, so they reach the
// focused control as a person's keys would (Qt widgets have no native child windows, hence no
// WM_KEYDOWN posted to a child would do). A single letter or digit names its key (case does not
// matter: "a" and "A" are the A key, "Shift+A" types a capital); any other single character is
// typed with the Shift state that the keyboard layout needs for it.
//
// end-session does what Windows does when a user logs off: WM_QUERYENDSESSION
// (lParam ENDSESSION_LOGOFF), then WM_ENDSESSION with the answer, and when the answer was yes it
// ends the window's process as soon as WM_ENDSESSION returned, as Windows may do at once. What the
// program has not written by then is lost, which is what a test of saving at log-off must see.
//
// A left click is a mouse move, press and release through SendInput at the screen point of the
// client coordinates, after the same foreground step; two clicks at one point within the
// double-click time make a double click, as for a person.
//
// What works under Wine 8.0 on Xvfb without a window manager (tried on Wine's notepad):
// SetForegroundWindow from this process activates the window (no foreground lock), and the keys
// and clicks of SendInput reach its focused control, since Wine hands injected input to its server
// and not to X; so posting WM_KEYDOWN to a control is never needed. BM_CLICK, WM_CLOSE and the
// session messages work as on Windows. Where a window and its frame land on the screen is up to
// Wine there (no window manager places them), so only client coordinates are reliable; a click on a control's 3-D edge (the first pixels of an edit box) hits
// nothing and is dropped. Run the driver in the program's WINEPREFIX (the same wineserver), with a
// UTF-8 locale for titles that are not ASCII; each run takes about 0.2 s once Wine is up.

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr double defaultTimeout = 30.0;

struct Failure {
    std::wstring message;
    int exitCode = 1;
};

std::string utf8(std::wstring_view text) {
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string result(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size, nullptr,
                        nullptr);
    return result;
}

void print(std::wstring_view line) {
    const std::string bytes = utf8(line) + "\n";
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

std::wstring hwndText(HWND window) {
    wchar_t text[32];
    std::swprintf(text, 32, L"0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)));
    return text;
}

std::wstring quoted(std::wstring_view text) {
    return L"\"" + std::wstring(text) + L"\"";
}

std::wstring seconds(double value) {
    wchar_t text[32];
    std::swprintf(text, 32, L"%g s", value);
    return text;
}

bool equalNoCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::towlower(a[i]) != std::towlower(b[i]))
            return false;
    }
    return true;
}

std::wstring windowText(HWND window) {
    // For windows of other processes this reads the stored text: no message is sent, so a
    // program that hangs cannot hang the driver.
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), length + 1)));
    return text;
}

std::wstring className(HWND window) {
    wchar_t name[256];
    const int length = GetClassNameW(window, name, 256);
    return std::wstring(name, static_cast<size_t>(length > 0 ? length : 0));
}

// A button's text as shown: "&Save" is "Save", "&&" is one "&".
std::wstring shownText(std::wstring_view text) {
    std::wstring shown;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'&' && i + 1 < text.size())
            ++i;
        shown += text[i];
    }
    return shown;
}

class TitlePattern {
public:
    explicit TitlePattern(std::wstring title) : text_(std::move(title)) {
        if (!text_.empty() && text_.back() == L'*') {
            text_.pop_back();
            prefix_ = true;
        }
    }
    bool matches(std::wstring_view title) const { return prefix_ ? title.starts_with(text_) : title == text_; }
    std::wstring describe() const { return quoted(prefix_ ? text_ + L"*" : text_); }

private:
    std::wstring text_;
    bool prefix_ = false;
};

std::vector<HWND> topLevelWindows() {
    std::vector<HWND> windows;
    EnumWindows(
        [](HWND window, LPARAM list) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    return windows;
}

std::vector<HWND> childWindows(HWND parent) {  // all descendants
    std::vector<HWND> windows;
    EnumChildWindows(
        parent,
        [](HWND window, LPARAM list) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    return windows;
}

// The first visible top-level window with a matching title, in Z order.
HWND findWindow(const TitlePattern& title) {
    for (HWND window : topLevelWindows()) {
        if (IsWindowVisible(window) && title.matches(windowText(window)))
            return window;
    }
    return nullptr;
}

// Polls `done` until it holds or `timeout` seconds have passed; true when it held.
bool waitUntil(double timeout, const std::function<bool()>& done) {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout * 1000.0);
    for (;;) {
        if (done())
            return true;
        if (GetTickCount64() >= deadline)
            return false;
        Sleep(50);
    }
}

HWND waitForWindow(const TitlePattern& title, double timeout) {
    HWND found = nullptr;
    if (!waitUntil(timeout, [&] { return (found = findWindow(title)) != nullptr; }))
        throw Failure{L"no visible window " + title.describe() + L" within " + seconds(timeout)};
    return found;
}

// Makes `window` the foreground (active, focused) window; false when it did not become one.
bool bringToForeground(HWND window, double timeout) {
    if (IsIconic(window))
        ShowWindow(window, SW_RESTORE);
    return waitUntil(timeout, [&] {
        if (GetForegroundWindow() == window)
            return true;
        // Windows lets only the foreground thread give the foreground away: borrowing its input
        // state makes this thread count as it. Wine needs none of this but does not mind.
        const DWORD self = GetCurrentThreadId();
        HWND front = GetForegroundWindow();
        const DWORD frontThread = front ? GetWindowThreadProcessId(front, nullptr) : 0;
        const bool attached = frontThread && frontThread != self && AttachThreadInput(self, frontThread, TRUE);
        BringWindowToTop(window);
        SetForegroundWindow(window);
        if (attached)
            AttachThreadInput(self, frontThread, FALSE);
        Sleep(100);  // activation is handled by the window's own thread
        return GetForegroundWindow() == window;
    });
}

void requireForeground(HWND window, const TitlePattern& title, double timeout) {
    if (!bringToForeground(window, timeout)) {
        HWND front = GetForegroundWindow();
        throw Failure{L"window " + title.describe() + L" did not become the foreground window within " +
                      seconds(timeout) + L" (the foreground window is " +
                      (front ? quoted(windowText(front)) : std::wstring(L"none")) + L")"};
    }
}

// Input to a window that a modal dialog disables goes nowhere: waits until it is enabled.
void requireEnabled(HWND window, const TitlePattern& title, double timeout) {
    if (waitUntil(timeout, [&] { return IsWindowEnabled(window) || !IsWindow(window); }))
        return;
    HWND popup = GetLastActivePopup(window);
    throw Failure{L"window " + title.describe() + L" is disabled" +
                  (popup && popup != window ? L" while " + quoted(windowText(popup)) + L" is open" : std::wstring()) +
                  L" (waited " + seconds(timeout) + L")"};
}

void sendInput(std::vector<INPUT>& inputs) {
    const UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    if (sent != inputs.size())
        throw Failure{L"SendInput took " + std::to_wstring(sent) + L" of " + std::to_wstring(inputs.size()) +
                      L" events (error " + std::to_wstring(GetLastError()) + L")"};
}

// ---- keys

struct Key {
    WORD vk = 0;
    bool extended = false;
};

struct KeyStroke {
    std::vector<Key> modifiers;
    Key key;
};

std::optional<Key> namedKey(std::wstring_view name) {
    struct Named {
        const wchar_t* name;
        WORD vk;
        bool extended;
    };
    static constexpr Named keys[] = {
        {L"Escape", VK_ESCAPE, false},  {L"Esc", VK_ESCAPE, false},      {L"Return", VK_RETURN, false},
        {L"Enter", VK_RETURN, false},   {L"Tab", VK_TAB, false},         {L"Space", VK_SPACE, false},
        {L"Backspace", VK_BACK, false}, {L"Delete", VK_DELETE, true},    {L"Del", VK_DELETE, true},
        {L"Insert", VK_INSERT, true},   {L"Ins", VK_INSERT, true},       {L"Home", VK_HOME, true},
        {L"End", VK_END, true},         {L"PageUp", VK_PRIOR, true},     {L"PgUp", VK_PRIOR, true},
        {L"PageDown", VK_NEXT, true},   {L"PgDn", VK_NEXT, true},        {L"Left", VK_LEFT, true},
        {L"Right", VK_RIGHT, true},     {L"Up", VK_UP, true},            {L"Down", VK_DOWN, true},
        {L"Apps", VK_APPS, true},       {L"Menu", VK_APPS, true},        {L"Pause", VK_PAUSE, false},
    };
    for (const Named& key : keys) {
        if (equalNoCase(name, key.name))
            return Key{key.vk, key.extended};
    }
    if (name.size() >= 2 && (name[0] == L'F' || name[0] == L'f')) {
        const std::wstring digits(name.substr(1));
        wchar_t* end = nullptr;
        const long number = std::wcstol(digits.c_str(), &end, 10);
        if (*end == L'\0' && std::iswdigit(digits[0]) && number >= 1 && number <= 24)
            return Key{static_cast<WORD>(VK_F1 + number - 1), false};
    }
    return std::nullopt;
}

KeyStroke parseKeyStroke(std::wstring_view spec) {
    // "Ctrl+Shift+F10"; the key after the last '+' that is not the last character ("Ctrl++").
    KeyStroke stroke;
    std::wstring_view keyName = spec;
    std::wstring_view modifiers;
    if (spec.size() > 1) {
        const size_t plus = spec.substr(0, spec.size() - 1).rfind(L'+');
        if (plus != std::wstring_view::npos) {
            keyName = spec.substr(plus + 1);
            modifiers = spec.substr(0, plus);
        }
    }
    while (!modifiers.empty()) {
        const size_t plus = modifiers.find(L'+');
        const std::wstring_view name = modifiers.substr(0, plus);
        if (equalNoCase(name, L"Ctrl") || equalNoCase(name, L"Control"))
            stroke.modifiers.push_back({VK_CONTROL, false});
        else if (equalNoCase(name, L"Shift"))
            stroke.modifiers.push_back({VK_SHIFT, false});
        else if (equalNoCase(name, L"Alt"))
            stroke.modifiers.push_back({VK_MENU, false});
        else
            throw Failure{L"unknown modifier " + quoted(name) + L" in key " + quoted(spec) +
                          L" (Ctrl, Shift, Alt)"};
        modifiers = plus == std::wstring_view::npos ? std::wstring_view() : modifiers.substr(plus + 1);
    }

    if (const std::optional<Key> named = namedKey(keyName)) {
        stroke.key = *named;
    } else if (keyName.size() == 1 && std::iswalnum(keyName[0]) && keyName[0] < 0x80) {
        stroke.key = {static_cast<WORD>(std::towupper(keyName[0])), false};
    } else if (keyName.size() == 1) {
        const SHORT scan = VkKeyScanW(keyName[0]);
        if (scan == -1)
            throw Failure{L"no key types " + quoted(keyName) + L" on this keyboard layout"};
        if (scan & 0x100)
            stroke.modifiers.push_back({VK_SHIFT, false});
        if (scan & 0x200)
            stroke.modifiers.push_back({VK_CONTROL, false});
        if (scan & 0x400)
            stroke.modifiers.push_back({VK_MENU, false});
        stroke.key = {static_cast<WORD>(scan & 0xff), false};
    } else {
        throw Failure{L"unknown key " + quoted(keyName) +
                      L" (a letter, a digit, F1-F24, Escape, Return, Tab, Space, Backspace, Delete, Insert, "
                      L"Home, End, PageUp, PageDown, Left, Right, Up, Down, Apps, Pause)"};
    }
    return stroke;
}

INPUT keyInput(Key key, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key.vk;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key.vk, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = (key.extended ? KEYEVENTF_EXTENDEDKEY : 0) | (up ? KEYEVENTF_KEYUP : 0);
    return input;
}

void sendKeyStroke(const KeyStroke& stroke) {
    std::vector<INPUT> inputs;
    for (const Key& modifier : stroke.modifiers)
        inputs.push_back(keyInput(modifier, false));
    inputs.push_back(keyInput(stroke.key, false));
    inputs.push_back(keyInput(stroke.key, true));
    for (auto modifier = stroke.modifiers.rbegin(); modifier != stroke.modifiers.rend(); ++modifier)
        inputs.push_back(keyInput(*modifier, true));
    sendInput(inputs);
}

// ---- commands

double parseTimeout(const std::wstring& text) {
    wchar_t* end = nullptr;
    const double value = std::wcstod(text.c_str(), &end);
    if (text.empty() || *end != L'\0' || !(value > 0.0) || value > 86400.0)
        throw Failure{L"bad timeout " + quoted(text) + L" (seconds, more than 0)"};
    return value;
}

std::optional<int> parseInteger(const std::wstring& text) {
    wchar_t* end = nullptr;
    const long value = std::wcstol(text.c_str(), &end, 10);
    if (text.empty() || *end != L'\0')
        return std::nullopt;
    return static_cast<int>(value);
}

int commandWait(const TitlePattern& title, double timeout) {
    print(hwndText(waitForWindow(title, timeout)));
    return 0;
}

int commandGone(const TitlePattern& title, double timeout) {
    HWND left = nullptr;
    if (!waitUntil(timeout, [&] { return (left = findWindow(title)) == nullptr; }))
        throw Failure{L"window " + title.describe() + L" (" + hwndText(left) + L") still there after " +
                      seconds(timeout)};
    return 0;
}

int commandKey(const TitlePattern& title, const std::wstring& spec, double timeout) {
    const KeyStroke stroke = parseKeyStroke(spec);
    HWND window = waitForWindow(title, timeout);
    requireEnabled(window, title, timeout);
    requireForeground(window, title, timeout);
    sendKeyStroke(stroke);
    return 0;
}

int commandClickButton(const TitlePattern& title, const std::wstring& text, double timeout) {
    const std::wstring wanted = shownText(text);
    HWND window = waitForWindow(title, timeout);
    HWND button = nullptr;
    bool disabled = false;
    const bool found = waitUntil(timeout, [&] {
        disabled = false;
        for (HWND child : childWindows(window)) {
            if (!equalNoCase(className(child), L"Button") || !IsWindowVisible(child) ||
                shownText(windowText(child)) != wanted)
                continue;
            if (IsWindowEnabled(child)) {
                button = child;
                return true;
            }
            disabled = true;
        }
        return !IsWindow(window);
    });
    if (!button) {
        if (found)
            throw Failure{L"window " + title.describe() + L" closed before its button " + quoted(text) +
                          L" was clicked"};
        throw Failure{L"window " + title.describe() + L" has no " + (disabled ? L"enabled " : L"") +
                      L"visible button " + quoted(text) + L" within " + seconds(timeout) +
                      L" (window_driver list " + title.describe() + L" shows its controls)"};
    }
    // A button of a dialog that is not active may ignore BM_CLICK on Windows.
    bringToForeground(window, 2.0);
    // Posted, not sent: a click that opens a modal dialog would keep a sent message waiting.
    if (!PostMessageW(button, BM_CLICK, 0, 0))
        throw Failure{L"could not post BM_CLICK (error " + std::to_wstring(GetLastError()) + L")"};
    return 0;
}

int commandClickAt(const TitlePattern& title, int x, int y, double timeout) {
    HWND window = waitForWindow(title, timeout);
    RECT client{};
    GetClientRect(window, &client);
    if (x < client.left || y < client.top || x >= client.right || y >= client.bottom)
        throw Failure{L"point " + std::to_wstring(x) + L"," + std::to_wstring(y) + L" is outside the client area (" +
                      std::to_wstring(client.right) + L"x" + std::to_wstring(client.bottom) + L") of " +
                      title.describe()};
    requireEnabled(window, title, timeout);
    requireForeground(window, title, timeout);
    POINT point{x, y};
    ClientToScreen(window, &point);
    HWND hit = WindowFromPoint(point);
    if (!hit || GetAncestor(hit, GA_ROOT) != window) {
        HWND root = hit ? GetAncestor(hit, GA_ROOT) : nullptr;
        throw Failure{L"point " + std::to_wstring(x) + L"," + std::to_wstring(y) + L" of " + title.describe() +
                      L" is covered by " + (root ? L"window " + quoted(windowText(root)) : std::wstring(L"nothing"))};
    }

    // Absolute positions are in 1/65536 of the virtual screen.
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN), top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN), height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    auto scaled = [](int offset, int size) {
        return static_cast<LONG>((static_cast<long long>(offset) * 65536 + size / 2) / size);
    };
    std::vector<INPUT> inputs(3);
    for (INPUT& input : inputs) {
        input.type = INPUT_MOUSE;
        input.mi.dx = scaled(point.x - left, width);
        input.mi.dy = scaled(point.y - top, height);
    }
    inputs[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
    inputs[2].mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
    sendInput(inputs);
    return 0;
}

int commandClose(const TitlePattern& title, double timeout) {
    HWND window = waitForWindow(title, timeout);
    // Posted: a program that asks whether to save answers WM_CLOSE only after its question.
    if (!PostMessageW(window, WM_CLOSE, 0, 0))
        throw Failure{L"could not post WM_CLOSE (error " + std::to_wstring(GetLastError()) + L")"};
    return 0;
}

int commandEndSession(const TitlePattern& title, double timeout) {
    HWND window = waitForWindow(title, timeout);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    const std::unique_ptr<void, decltype(&CloseHandle)> process(
        OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processId), &CloseHandle);
    if (!process)
        throw Failure{L"could not open the process of " + title.describe() + L" (error " +
                      std::to_wstring(GetLastError()) + L")"};
    auto running = [&] { return WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT; };
    auto send = [&](UINT message, WPARAM wParam, const wchar_t* name) -> std::optional<DWORD_PTR> {
        DWORD_PTR answer = 0;
        if (SendMessageTimeoutW(window, message, wParam, ENDSESSION_LOGOFF, SMTO_NORMAL,
                                static_cast<UINT>(timeout * 1000.0), &answer))
            return answer;
        const DWORD error = GetLastError();
        if (!running())  // a program may leave at once, with its window
            return std::nullopt;
        throw Failure{std::wstring(name) + L" to " + title.describe() +
                      (error == ERROR_TIMEOUT || error == 0 ? L" got no answer within " + seconds(timeout)
                                                            : L" failed (error " + std::to_wstring(error) + L")")};
    };

    const std::optional<DWORD_PTR> answer = send(WM_QUERYENDSESSION, 0, L"WM_QUERYENDSESSION");
    if (!answer)
        throw Failure{L"the process of " + title.describe() + L" ended while it was asked WM_QUERYENDSESSION"};
    const bool mayEnd = *answer != 0;
    print(std::wstring(L"WM_QUERYENDSESSION: ") + (mayEnd ? L"TRUE" : L"FALSE"));
    send(WM_ENDSESSION, mayEnd ? TRUE : FALSE, L"WM_ENDSESSION");
    if (!mayEnd)
        throw Failure{L"window " + title.describe() + L" refused to end the session", 2};
    if (running()) {
        TerminateProcess(process.get(), 0);
        WaitForSingleObject(process.get(), static_cast<DWORD>(timeout * 1000.0));
        print(L"ended process " + std::to_wstring(processId));
    } else {
        print(L"process " + std::to_wstring(processId) + L" had ended by itself");
    }
    return 0;
}

int commandList(const std::optional<TitlePattern>& title) {
    auto line = [](HWND window, std::wstring_view extra) {
        DWORD processId = 0;
        GetWindowThreadProcessId(window, &processId);
        print(hwndText(window) + L"\t" + std::to_wstring(processId) + L"\t" + className(window) + L"\t" +
              quoted(windowText(window)) + std::wstring(extra));
    };
    if (!title) {
        for (HWND window : topLevelWindows()) {
            if (IsWindowVisible(window))
                line(window, GetForegroundWindow() == window ? L"\tforeground" : L"");
        }
        return 0;
    }
    HWND window = findWindow(*title);
    if (!window)
        throw Failure{L"no visible window " + title->describe()};
    line(window, L"");
    for (HWND child : childWindows(window)) {
        RECT rect{};
        GetWindowRect(child, &rect);
        MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&rect), 2);
        line(child, L"\t" + std::to_wstring(rect.left) + L"," + std::to_wstring(rect.top) + L" " +
                        std::to_wstring(rect.right - rect.left) + L"x" + std::to_wstring(rect.bottom - rect.top) +
                        (IsWindowVisible(child) ? L"" : L" hidden") + (IsWindowEnabled(child) ? L"" : L" disabled"));
    }
    return 0;
}

const wchar_t usage[] =
    L"usage: window_driver wait|gone \"<title>\" [timeout]\n"
    L"       window_driver key \"<title>\" <key> [timeout]\n"
    L"       window_driver click \"<title>\" \"<button text>\" [timeout]\n"
    L"       window_driver click \"<title>\" <x> <y> [timeout]\n"
    L"       window_driver close|end-session \"<title>\" [timeout]\n"
    L"       window_driver list [\"<title>\"]\n"
    L"A title ending in * matches by prefix; timeouts in seconds (default 30).";

int run(const std::vector<std::wstring>& args) {
    if (args.empty())
        throw Failure{usage};
    const std::wstring& command = args[0];
    if (command == L"list" && args.size() <= 2)
        return commandList(args.size() == 2 ? std::optional<TitlePattern>(TitlePattern(args[1])) : std::nullopt);
    if (args.size() < 2)
        throw Failure{usage};
    const TitlePattern title(args[1]);
    // The command's own arguments after the title, then an optional timeout.
    auto timeoutAfter = [&](size_t count) {
        if (args.size() == 2 + count)
            return defaultTimeout;
        if (args.size() == 3 + count)
            return parseTimeout(args.back());
        throw Failure{usage};
    };
    if (command == L"wait")
        return commandWait(title, timeoutAfter(0));
    if (command == L"gone")
        return commandGone(title, timeoutAfter(0));
    if (command == L"close")
        return commandClose(title, timeoutAfter(0));
    if (command == L"end-session")
        return commandEndSession(title, timeoutAfter(0));
    if (command == L"key" && args.size() >= 3)
        return commandKey(title, args[2], timeoutAfter(1));
    if (command == L"click" && args.size() >= 3) {
        // Two integers after the title are a point; otherwise the text of a button.
        const std::optional<int> x = parseInteger(args[2]);
        const std::optional<int> y = args.size() >= 4 ? parseInteger(args[3]) : std::nullopt;
        if (x && y)
            return commandClickAt(title, *x, *y, timeoutAfter(2));
        return commandClickButton(title, args[2], timeoutAfter(1));
    }
    throw Failure{usage};
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Bytes as they are: UTF-8, and "\n" without "\r" for the scripts that read them.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);
    // Client coordinates and screen points in pixels, whatever the display's scaling.
    SetProcessDPIAware();
    try {
        return run(std::vector<std::wstring>(argv + 1, argv + argc));
    } catch (const Failure& failure) {
        const std::string message = "window_driver: " + utf8(failure.message) + "\n";
        std::fwrite(message.data(), 1, message.size(), stderr);
        return failure.exitCode;
    }
}
