#pragma once
// Where the test application library lies and how to read what it recorded.
#include <QLibrary>
#include <QString>

#include <string>

inline QString testAppPath() {
    return QStringLiteral(PLIVORA_TEST_APP_PATH);
}

template <typename F> F testAppFunction(const char* name) {
    QLibrary library(testAppPath());
    return reinterpret_cast<F>(library.resolve(name));
}

inline std::wstring wide(const QString& text) {
    std::wstring out;
    for (QChar c : text)
        out += static_cast<wchar_t>(c.unicode());
    return out;
}
