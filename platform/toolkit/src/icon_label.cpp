/*
 * Paints one named icon in a fixed square, fetching the pixmap from Icons at every paint, so a
 * changed name or colour needs only a repaint.
 */
#include <toolkit/icon_label.h>
#include <toolkit/icons.h>
#include <toolkit/theme.h>

#include <QPainter>

namespace tk {

IconLabel::IconLabel(const QString& name, int size, QWidget* parent)
    : QWidget(parent), m_name(name), m_size(size), m_color(Theme::color(Theme::colors().onSurfaceVariant)) {
    setFixedSize(size, size);
    // Mouse events go to the widget beneath, so an icon inside a clickable row does not block its
    // clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconLabel::setIcon(const QString& name) {
    m_name = name;
    update();
}

void IconLabel::setColor(const QColor& color) {
    m_color = color;
    update();
}

void IconLabel::paintEvent(QPaintEvent*) {
    if (m_name.isEmpty())
        return;
    QPainter painter(this);
    const QColor c = isEnabled() ? m_color : Theme::color(Theme::colors().onSurface, 0.38);
    painter.drawPixmap(0, 0, Icons::pixmap(m_name, m_size, c, devicePixelRatioF()));
}

} // namespace tk
