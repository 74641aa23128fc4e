// Built on Windows only (see host/CMakeLists.txt), with Qt for Windows. The Qt-free parts
// (single-instance guard, working folder, firmware table, interface table) have files of their
// own that the Windows layer build compiles and tests without Qt.
#include <dwmapi.h>
#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

#include <io.h>
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QPointer>
#include <QWindow>

#include <cstdio>
#include <iostream>

#include "../platform.h"
#include "wide_text.h"

namespace platform {

namespace {

// Reopens one standard stream on the new console; when that fails, the descriptor becomes a
// copy of standard output's.
void reopenOnConsole(FILE* stream, int descriptor) {
    FILE* unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stream) != 0)
        _dup2(_fileno(stdout), descriptor);
}

// Gives a GUI program a console for its diagnostic lines: the console of the parent (started
// from a command prompt), or a new one when a debugger runs it without one.
void prepareConsole() {
    if (AttachConsole(ATTACH_PARENT_PROCESS) || !IsDebuggerPresent())
        return;
    if (!AllocConsole())
        return;
    reopenOnConsole(stdout, 1);
    reopenOnConsole(stderr, 2);
    std::ios::sync_with_stdio();
}

void applyTitleBarTheme(HWND window) {
    DWORD light = 1;
    DWORD size = sizeof(light);
    if (RegGetValueW(
            HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
            L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) != ERROR_SUCCESS)
        return;
    const BOOL dark = light == 0 ? TRUE : FALSE;
    constexpr DWORD kUseImmersiveDarkMode = 20;  // DWMWA_USE_IMMERSIVE_DARK_MODE
    DwmSetWindowAttribute(window, kUseImmersiveDarkMode, &dark, sizeof(dark));
}

// Applies the theme again when Windows says the colours changed.
class ThemeFollower final : public QAbstractNativeEventFilter {
public:
    explicit ThemeFollower(QWindow& window) : m_window(&window) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "windows_generic_MSG" || !m_window)
            return false;
        const MSG* msg = static_cast<const MSG*>(message);
        const HWND handle = reinterpret_cast<HWND>(m_window->winId());
        if (msg->hwnd == handle && msg->message == WM_DWMCOLORIZATIONCOLORCHANGED)
            applyTitleBarTheme(handle);
        return false;
    }

private:
    QPointer<QWindow> m_window;
};

}  // namespace

namespace {
// Whether this thread's COM initialisation succeeded and so must be undone.
bool g_comInitialised = false;
}  // namespace

ProcessSetup::ProcessSetup() {
    prepareConsole();
    // Apartment-threaded, as the shell and Qt's drag and drop expect. A failure is not fatal:
    // the program runs on with whatever COM state the thread has.
    g_comInitialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

ProcessSetup::~ProcessSetup() {
    if (g_comInitialised)
        CoUninitialize();
}

std::vector<std::string> programArguments(int, char**) {
    // The narrow argv is in the ANSI code page; the wide command line has every character.
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(utf8FromWide(wide[i]));
    LocalFree(wide);
    return arguments;
}

void followTitleBarTheme(QWindow& window) {
    applyTitleBarTheme(reinterpret_cast<HWND>(window.winId()));
    // Lives as long as the application.
    QCoreApplication::instance()->installNativeEventFilter(new ThemeFollower(window));
}

}  // namespace platform
