#include "utils.h"

#include <plivora_engine.h>

#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <iostream>

void createAndAttachConsole() {
    if (!::AllocConsole())
        return;
    FILE* unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout))
        _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr))
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
    PlivoraResyncOutputStreams();
}

std::vector<std::string> getCommandLineArguments() {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argv == nullptr)
        return {};
    std::vector<std::string> arguments;
    // The first element is the program path.
    for (int i = 1; i < argc; ++i)
        arguments.push_back(utf8FromUtf16(argv[i]));
    ::LocalFree(argv);
    return arguments;
}

std::string utf8FromUtf16(const wchar_t* utf16) {
    if (utf16 == nullptr)
        return std::string();
    const int inputLength = static_cast<int>(wcsnlen(utf16, 0x7fff));
    const int targetLength = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16, inputLength, nullptr,
                                                   0, nullptr, nullptr);
    std::string utf8;
    if (targetLength == 0)
        return utf8;
    utf8.resize(static_cast<std::size_t>(targetLength));
    const int converted = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16, inputLength,
                                                utf8.data(), targetLength, nullptr, nullptr);
    if (converted == 0)
        return std::string();
    return utf8;
}
