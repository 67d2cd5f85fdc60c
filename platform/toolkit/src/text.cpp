#include <toolkit/text.h>

namespace tk {

QLabel* text(const QString& content, TextStyle style, QRgb color, QWidget* parent) {
    auto* label = new QLabel(content, parent);
    label->setFont(Theme::font(style));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Theme::color(color ? color : Theme::colors().onSurface));
    label->setPalette(p);
    return label;
}

QLabel* boldText(const QString& content, TextStyle style, QRgb color, QWidget* parent) {
    QLabel* label = text(content, style, color, parent);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

QLabel* heading(const QString& content, QWidget* parent) {
    QLabel* label = boldText(content, TextStyle::TitleMedium, 0, parent);
    QFont f = label->font();
    f.setPixelSize(18);
    label->setFont(f);
    // Aligned with the text inside the cards below it.
    label->setContentsMargins(20, 16, 16, 4);
    return label;
}

} // namespace tk
