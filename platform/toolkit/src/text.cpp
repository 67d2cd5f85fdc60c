/*
 * Shortens text for display and builds plain-text labels in the theme's fonts and colours.
 * boundedText first cuts by characters and lines, then removes directional controls from what is
 * left; boldText and heading refine the label that text creates.
 */
#include <toolkit/text.h>

#include <algorithm>

namespace tk {

namespace {

bool isBidiControl(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

// The bounded text with its bidirectional controls dropped, as a first-strong isolate.
QString isolated(QString text) {
    const auto has = std::any_of(text.cbegin(), text.cend(), isBidiControl);
    if (!has)
        return text;
    // The cut may have removed a closing control, so all of them go and one balanced pair encloses
    // the result.
    text.removeIf(isBidiControl);
    return QChar(0x2068) + text + QChar(0x2069);
}

QString cutText(const QString& content, int maxChars, int maxLines) {
    const QChar ellipsis(0x2026);
    qsizetype end = qMin(content.size(), qsizetype(maxChars));
    // Only the first lines count; nothing past the limit is read.
    const QStringView head = QStringView(content).left(end);
    qsizetype lineBreak = -1;
    for (int line = 0; line < maxLines; ++line) {
        lineBreak = head.indexOf(QLatin1Char('\n'), lineBreak + 1);
        if (lineBreak < 0)
            break;
        // With two lines allowed and a, b and c on three lines, the breaks are at 1 and 3, so end
        // becomes 3 and c is dropped.
        if (line == maxLines - 1)
            end = lineBreak;
    }
    if (end == content.size())
        return content;
    if (end > 0 && content.at(end - 1).isHighSurrogate())
        --end; // never half a character
    QString cut = content.left(end);
    while (!cut.isEmpty() && cut.back().isSpace())
        cut.chop(1);
    // The ellipsis comes on top of the limit, so a result can hold maxChars + 1 characters.
    return cut + ellipsis;
}

} // namespace

QString boundedText(const QString& content, int maxChars, int maxLines) {
    return isolated(cutText(content, maxChars, maxLines));
}

QLabel* text(const QString& content, TextStyle style, QRgb color, QWidget* parent) {
    auto* label = new QLabel(content, parent);
    label->setFont(Theme::font(style));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    QPalette p = label->palette();
    // A colour of 0 selects the default, so fully transparent black cannot be asked for.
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
