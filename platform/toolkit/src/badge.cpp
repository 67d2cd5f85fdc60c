/*
 * Paints a fixed-size disc holding either an icon or a short text. A non-empty text wins and
 * switches to the error colours; otherwise the icon is drawn on the primary container colour.
 */
#include <toolkit/badge.h>
#include <toolkit/icons.h>
#include <toolkit/theme.h>

#include <QPainter>

namespace tk {

Badge::Badge(const QString& icon, int diameter, QWidget* parent)
    : QWidget(parent), m_icon(icon), m_diameter(diameter) {
    setFixedSize(diameter, diameter);
}

Badge* Badge::withText(const QString& text, int diameter, QWidget* parent) {
    auto* badge = new Badge(QString(), diameter, parent);
    badge->m_text = text;
    return badge;
}

void Badge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme& s = Theme::colors();
    p.setPen(Qt::NoPen);
    if (!m_text.isEmpty()) {
        p.setBrush(Theme::color(s.error));
        p.drawEllipse(QRectF(rect()));
        QFont f = Theme::font(TextStyle::LabelSmall);
        // Multiplied before dividing to keep precision in integers: diameter 20 gives 11 pixels,
        // while 16 gives 8 and is raised to the minimum of 9.
        f.setPixelSize(qMax(9, m_diameter * 11 / 20));
        p.setFont(f);
        p.setPen(Theme::color(s.onError));
        p.drawText(rect(), Qt::AlignCenter, m_text);
        return;
    }
    p.setBrush(Theme::color(s.primaryContainer));
    p.drawEllipse(QRectF(rect()));
    const int icon = m_diameter / 2;
    // Half the diameter for the icon leaves a quarter on each side: at 40, a 20 pixel icon at
    // offset 10. The device pixel ratio keeps it sharp on scaled screens.
    p.drawPixmap((m_diameter - icon) / 2, (m_diameter - icon) / 2,
                 Icons::pixmap(m_icon, icon, Theme::color(s.onPrimaryContainer), devicePixelRatioF()));
}

} // namespace tk
