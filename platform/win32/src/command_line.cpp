// Command line, text conversion and the process-wide error code.
#include <shellapi.h>
#include <win32_standin.h>

#include <QCoreApplication>
#include <QString>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Each thread has its own error code. The functions below set it when they fail and do not clear
// it on success, so it means something only right after a failure.
thread_local DWORD t_lastError = ERROR_SUCCESS;
// Starts with just a terminator, so GetCommandLineW() returns a valid empty string before
// setCommandLine() has run.
std::vector<WCHAR> g_commandLine{0};

// Copies one UTF-16 unit per element, so a surrogate pair stays two elements even where wchar_t
// has 32 bits, and adds the terminator.
std::vector<WCHAR> toWide(const std::u16string& text) {
    std::vector<WCHAR> wide(text.begin(), text.end());
    wide.push_back(0);
    return wide;
}

bool isSpace(WCHAR c) {
    return c == L' ' || c == L'\t';
}

// One argument of a command line, quoted so that the Windows splitting rules give it back unchanged.
void appendQuoted(std::u16string& out, const std::u16string& arg) {
    // Without white space or quotes, backslashes are literal and the text can go out as it is. An
    // empty argument still needs its quotes, or it would vanish when split.
    if (!arg.empty() && arg.find_first_of(u" \t\"") == std::u16string::npos) {
        out += arg;
        return;
    }
    out += u'"';
    // Backslashes are held back until the next character shows whether they stand before a quote,
    // the only place where they must be doubled.
    std::size_t backslashes = 0;
    for (char16_t c : arg) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        // A literal quote needs 2n+1 backslashes: one backslash followed by a quote is written as
        // three backslashes and the quote.
        if (c == u'"')
            out.append(backslashes * 2 + 1, u'\\');
        else
            out.append(backslashes, u'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, u'\\');
    out += u'"';
}

} // namespace

DWORD GetLastError() {
    return t_lastError;
}
void SetLastError(DWORD error) {
    t_lastError = error;
}

namespace plivora::win32 {

// Replaces the buffer, so pointers obtained earlier from GetCommandLineW() must no longer be used.
void setCommandLine(const std::u16string& commandLine) {
    g_commandLine = toWide(commandLine);
}

std::u16string commandLineFromArguments(int argc, const char* const* argv) {
    std::u16string line;
    for (int i = 0; i < argc; ++i) {
        const std::u16string arg = QString::fromLocal8Bit(argv[i]).toStdU16String();
        if (i == 0) {
            // The program path is taken up to the next quote, without escapes.
            line += u'"';
            line += arg;
            line += u'"';
        } else {
            line += u' ';
            appendQuoted(line, arg);
        }
    }
    return line;
}

} // namespace plivora::win32

// The pointer refers to the shared buffer itself; the caller must not free it.
LPWSTR GetCommandLineW() {
    return g_commandLine.data();
}

// Only the executable's own path is available, so the module must be null.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR filename, DWORD size) {
    if (module) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    const std::u16string path = QCoreApplication::applicationFilePath().toStdU16String();
    // Has to come before the subtraction below, where size - 1 would wrap around for 0.
    if (size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    const DWORD n = static_cast<DWORD>(std::min<std::size_t>(path.size(), size - 1));
    for (DWORD i = 0; i < n; ++i)
        filename[i] = path[i];
    filename[n] = 0;
    // A cut path returns size, while a complete one returns at most size - 1, so callers can tell
    // them apart. For a path of 10 units, size 8 copies 7 plus the terminator and returns 8; size
    // 11 returns 10.
    if (n < path.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    return n;
}

// The splitting rules of the Windows shell: the program path ends at the next quote (when quoted) or at
// white space; in the other arguments, 2n backslashes before a quote give n backslashes and the quote
// toggles quoting, 2n+1 give n backslashes and a literal quote; a run of quotes counts modulo three, the
// third giving a literal quote; backslashes elsewhere are literal.
LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* argumentCount) {
    if (!argumentCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::vector<std::u16string> args;
    // A null or empty command line yields one argument, the executable's path.
    if (!commandLine || !*commandLine) {
        args.push_back(QCoreApplication::applicationFilePath().toStdU16String());
    } else {
        const WCHAR* s = commandLine;
        std::u16string first;
        if (*s == L'"') {
            ++s;
            while (*s && *s != L'"')
                first += static_cast<char16_t>(*s++);
            if (*s)
                ++s;
        } else {
            while (*s && !isSpace(*s))
                first += static_cast<char16_t>(*s++);
        }
        // The program path is stored even when empty, so a command line that begins with a space
        // has an empty first argument.
        args.push_back(first);
        while (isSpace(*s))
            ++s;
        std::u16string current;
        // Records whether an argument has begun but is not yet stored. It keeps trailing white
        // space from adding an empty argument, while a final "" still counts as one.
        bool inArgument = *s != 0;
        int quotes = 0; // 0 outside quotes, 1 inside
        std::size_t backslashes = 0;
        while (*s) {
            const WCHAR c = *s;
            // White space inside quotes skips this branch and is added as an ordinary character at
            // the end of the loop.
            if (isSpace(c) && quotes == 0) {
                current.append(backslashes, u'\\');
                backslashes = 0;
                args.push_back(current);
                current.clear();
                while (isSpace(*s))
                    ++s;
                inArgument = *s != 0;
                continue;
            }
            if (c == L'\\') {
                ++backslashes;
                ++s;
                continue;
            }
            if (c == L'"') {
                // Half of the backslashes survive; an odd one left over makes the quote literal
                // and leaves the quoting state alone.
                current.append(backslashes / 2, u'\\');
                if (backslashes % 2 == 1)
                    current += u'"';
                else
                    ++quotes;
                backslashes = 0;
                ++s;
                // For "a""b" the first quote opens, the next two raise the count to 3, which adds
                // a literal quote and ends quoting, and the last one opens again: the result is
                // a"b.
                while (*s == L'"') {
                    if (++quotes == 3) {
                        current += u'"';
                        quotes = 0;
                    }
                    ++s;
                }
                // A count of 2 means opened and closed again, which is the same as outside.
                if (quotes == 2)
                    quotes = 0;
                continue;
            }
            current.append(backslashes, u'\\');
            backslashes = 0;
            current += static_cast<char16_t>(c);
            ++s;
        }
        if (inArgument) {
            current.append(backslashes, u'\\');
            args.push_back(current);
        }
    }

    // One block: the pointer array followed by the strings, freed by LocalFree.
    std::size_t bytes = (args.size() + 1) * sizeof(LPWSTR);
    for (const auto& a : args)
        bytes += (a.size() + 1) * sizeof(WCHAR);
    // Must come from malloc because LocalFree() releases it with free. The size covers the closing
    // null pointer and a terminator for each string.
    auto* block = static_cast<char*>(std::malloc(bytes));
    if (!block) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nullptr;
    }
    auto* argv = reinterpret_cast<LPWSTR*>(block);
    // The pointers come first, so they get malloc's alignment, and the strings follow them
    // directly.
    auto* text = reinterpret_cast<WCHAR*>(block + (args.size() + 1) * sizeof(LPWSTR));
    for (std::size_t i = 0; i < args.size(); ++i) {
        argv[i] = text;
        for (char16_t c : args[i])
            *text++ = c;
        *text++ = 0;
    }
    argv[args.size()] = nullptr;
    *argumentCount = static_cast<int>(args.size());
    return argv;
}

// Accepts null, and returns null to signal success.
HLOCAL LocalFree(HLOCAL memory) {
    std::free(memory);
    return nullptr;
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideText, int wideLength, LPSTR text, int size,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar) {
    // Only UTF-8 is supported, and for that code page the default-character parameters must be
    // null.
    if (codePage != CP_UTF8 || !wideText || wideLength == 0 || size < 0 || defaultChar || usedDefaultChar ||
        (flags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::size_t length = 0;
    // A negative length means terminated text, and the result then counts the terminator. With an
    // explicit length no terminator is added.
    if (wideLength < 0) {
        while (wideText[length])
            ++length;
        ++length; // the terminator is converted too
    } else {
        length = static_cast<std::size_t>(wideLength);
    }
    std::string out;
    out.reserve(length);
    // Appends one code point as one to four UTF-8 bytes; 0x20AC, for example, becomes E2 82 AC.
    auto put = [&out](char32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    };
    for (std::size_t i = 0; i < length; ++i) {
        // Keeps the low 16 bits, as an element holds one UTF-16 unit whatever the width of
        // wchar_t.
        const char32_t u = static_cast<char32_t>(wideText[i]) & 0xFFFF;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < length) {
            const char32_t low = static_cast<char32_t>(wideText[i + 1]) & 0xFFFF;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. Skipping the low
                // half keeps it from being read again as unpaired.
                put(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // An unpaired surrogate, including a high one at the very end, fails the call in strict
        // mode and otherwise becomes U+FFFD.
        if (u >= 0xD800 && u <= 0xDFFF) {
            if (flags & WC_ERR_INVALID_CHARS) {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return 0;
            }
            put(0xFFFD);
            continue;
        }
        put(u);
    }
    // Size 0 asks for the number of bytes needed and leaves the output buffer untouched.
    if (size == 0)
        return static_cast<int>(out.size());
    // The conversion is complete before anything is copied, so a buffer that is too small is left
    // unchanged.
    if (out.size() > static_cast<std::size_t>(size)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(text, out.data(), out.size());
    return static_cast<int>(out.size());
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR wideText, int wideSize) {
    if (codePage != CP_UTF8 || !text || length == 0 || wideSize < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::size_t n = length < 0 ? std::strlen(text) + 1 : static_cast<std::size_t>(length);
    QString decoded = QString::fromUtf8(text, static_cast<qsizetype>(n));
    // Invalid bytes are found by a round trip: decoding turns them into U+FFFD, which encodes as
    // EF BF BD and no longer matches the input. A genuine U+FFFD in the text does match.
    if ((flags & MB_ERR_INVALID_CHARS) && decoded.toUtf8() != QByteArray(text, static_cast<qsizetype>(n))) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    const std::u16string units = decoded.toStdU16String();
    // Counts UTF-16 units, not characters: one outside the Basic Multilingual Plane needs two
    // elements.
    if (wideSize == 0)
        return static_cast<int>(units.size());
    if (units.size() > static_cast<std::size_t>(wideSize)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    for (std::size_t i = 0; i < units.size(); ++i)
        wideText[i] = units[i];
    return static_cast<int>(units.size());
}
