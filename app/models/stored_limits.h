#pragma once

#include <QString>

// How much of a server's text the device keeps: a hostile list cannot grow the local data for good.
// Real names and texts stay far below these.
namespace StoredLimits {

// Document and category names.
inline constexpr qsizetype kMaxNameChars = 1000;
// A document's extracted text.
inline constexpr qsizetype kMaxTextChars = 16 * 1024 * 1024;

// `text` cut to `maxChars` characters, never in the middle of a surrogate pair.
QString cut(const QString& text, qsizetype maxChars);
inline QString name(const QString& text) {
    return cut(text, kMaxNameChars);
}
inline QString documentText(const QString& text) {
    return cut(text, kMaxTextChars);
}

} // namespace StoredLimits
