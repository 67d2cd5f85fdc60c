/*
 * A small text label that shows markup literally and doesn't grow wider than its size hint.
 */
#include <toolkit/chip.h>
#include <toolkit/text.h>
#include <toolkit/theme.h>

namespace tk {

Chip::Chip(const QString& text, QWidget* parent) : QLabel(boundedText(text, 200, 1), parent) {
    setFont(Theme::font(TextStyle::LabelMedium));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setTextFormat(Qt::PlainText);
}

} // namespace tk
