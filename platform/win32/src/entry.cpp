// The process entry on systems that are not Windows: the window system (Qt) is connected, the command line
// is recorded in its UTF-16 form, and the program's wWinMain runs.
#include <win32_standin.h>
#include <windows.h>

#include <QApplication>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR commandLine, int show);

int main(int argc, char** argv) {
    plivora::win32::setCommandLine(plivora::win32::commandLineFromArguments(argc, argv));
    QApplication app(argc, argv);
    // Windows are closed and the loop ended by their window procedures, never by Qt.
    QApplication::setQuitOnLastWindowClosed(false);
    LPWSTR line = GetCommandLineW();
    // wWinMain receives the command line after the program path.
    bool quoted = false;
    while (*line && (quoted || (*line != L' ' && *line != L'\t'))) {
        if (*line == L'"')
            quoted = !quoted;
        ++line;
    }
    while (*line == L' ' || *line == L'\t')
        ++line;
    return wWinMain(GetModuleHandleW(nullptr), nullptr, line, SW_SHOWDEFAULT);
}
