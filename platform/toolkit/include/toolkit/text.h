#pragma once

#include <toolkit/theme.h>

#include <QLabel>

namespace tk {

// A label in a style of the type scale, word-wrapped; `color` 0 keeps the on-surface colour.
QLabel* text(const QString& content, TextStyle style = TextStyle::BodyMedium, QRgb color = 0,
             QWidget* parent = nullptr);
// A label of `text` in bold.
QLabel* boldText(const QString& content, TextStyle style = TextStyle::BodyMedium, QRgb color = 0,
                 QWidget* parent = nullptr);
// A bold section heading ("Outils PDF", "Scans récents").
QLabel* heading(const QString& content, QWidget* parent = nullptr);

} // namespace tk
