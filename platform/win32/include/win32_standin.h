#pragma once
// Introspection of the Win32 stand-in for tests and diagnostics (not part of the Windows API).
#include <windows.h>

#include <string>

namespace plivora::win32 {

// Sets the process command line (as GetCommandLineW returns it) from a UTF-16 text. The stand-in's
// process entry sets it from the C arguments, quoted so that CommandLineToArgvW gives them back.
void setCommandLine(const std::u16string& commandLine);
// Quotes C arguments into one Windows command line.
std::u16string commandLineFromArguments(int argc, const char* const* argv);
// The dark title-bar hint last set on a window with DwmSetWindowAttribute (-1 when never set).
int darkTitleHint(HWND window);
// Number of live windows of a registered class (-1 when the class is not registered).
int classWindowCount(LPCWSTR className);

} // namespace plivora::win32
