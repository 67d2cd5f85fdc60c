#include <toolkit/switch_row.h>

#include "row_paint_p.h"

#include <QKeyEvent>

namespace tk {

SwitchRow::SwitchRow(const QString& title, const QString& subtitle, QWidget* parent)
    : QAbstractButton(parent), m_subtitle(subtitle) {
    setText(title);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize SwitchRow::sizeHint() const {
    return {320, m_subtitle.isEmpty() ? 56 : 68};
}

void SwitchRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintStateLayer(p, this, isDown());
    const ColorScheme& s = Theme::colors();
    const QRect track(width() - 12 - 52, height() / 2 - 16, 52, 32);
    paintRowText(p, this, rect().adjusted(12, 0, -(52 + 28), 0), text(), m_subtitle);

    const bool on = isChecked();
    const qreal alpha = isEnabled() ? 1.0 : 0.38;
    p.setPen(on ? Qt::NoPen : QPen(Theme::color(s.outline, alpha), 2));
    p.setBrush(on ? Theme::color(s.primary, isEnabled() ? 1.0 : 0.12)
                  : Theme::color(s.surfaceContainerHighest, alpha));
    p.drawRoundedRect(QRectF(track).adjusted(1, 1, -1, -1), 15, 15);
    const qreal d = on ? 24 : 16;
    const QPointF centre(on ? track.right() - 15.5 : track.left() + 16.5, track.center().y() + 0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(on ? Theme::color(isEnabled() ? s.onPrimary : s.surface) : Theme::color(s.outline, alpha));
    p.drawEllipse(centre, d / 2, d / 2);
}

void SwitchRow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

} // namespace tk
