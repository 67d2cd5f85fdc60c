#include <toolkit/chip.h>
#include <toolkit/theme.h>

namespace tk {

Chip::Chip(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setFont(Theme::font(TextStyle::LabelMedium));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setTextFormat(Qt::PlainText);
}

} // namespace tk
