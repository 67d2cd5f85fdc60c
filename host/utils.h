#pragma once
#include <windows.h>

#include <string>
#include <vector>

// Creates a console for the process and redirects the standard streams to it.
void createAndAttachConsole();

// The process's command-line arguments without the program path, converted to UTF-8.
std::vector<std::string> getCommandLineArguments();

// UTF-8 form of a UTF-16 text; empty when the text is null, empty or not valid UTF-16. At most the first
// 32767 units are converted.
std::string utf8FromUtf16(const wchar_t* utf16);
