#pragma once

#include <toolkit/theme.h>

#include <QLabel>

namespace tk {

// A label in a style of the type scale, word-wrapped; `color` 0 keeps the on-surface colour.
QLabel* text(const QString& content, TextStyle style = TextStyle::BodyMedium, QRgb color = 0,
             QWidget* parent = nullptr);
// Text from outside (a server's message, a document's name) as a label may show it: at most
// `maxChars` characters and `maxLines` lines, ending in "…" when cut, so that an answer of
// megabytes never reaches a label's layout. Bidirectional controls (embeddings, overrides, isolates)
// are dropped from what is shown and the text is shown as an isolate, so that a name cannot show
// "…fdp.exe" as "exe.pdf" nor reorder the words around it. The value itself is not changed where it
// is kept; every control that shows a text from outside goes through this.
QString boundedText(const QString& content, int maxChars = 500, int maxLines = 4);
// A label of `text` in bold.
QLabel* boldText(const QString& content, TextStyle style = TextStyle::BodyMedium, QRgb color = 0,
                 QWidget* parent = nullptr);
// A bold section heading ("Outils PDF", "Scans récents").
QLabel* heading(const QString& content, QWidget* parent = nullptr);

} // namespace tk
