/*
 * Draws a toggle row with its text on the left and a switch on the right, from the checked,
 * enabled and pressed states that the base class holds.
 */
#include <toolkit/switch_row.h>

#include "row_paint_p.h"

namespace tk {

SwitchRow::SwitchRow(const QString& title, const QString& subtitle, QWidget* parent)
    : ToggleRow(title, subtitle, 56, 68, parent) {}

void SwitchRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintStateLayer(p, this, isDown());
    const ColorScheme& s = Theme::colors();
    const QRect track(width() - 12 - 52, height() / 2 - 16, 52, 32);
    paintRowText(p, this, rect().adjusted(12, 0, -(52 + 28), 0), text(), subtitle());

    const bool on = isChecked();
    const qreal alpha = isEnabled() ? 1.0 : 0.38;
    p.setPen(on ? Qt::NoPen : QPen(Theme::color(s.outline, alpha), 2));
    p.setBrush(on ? Theme::color(s.primary, isEnabled() ? 1.0 : 0.12)
                  : Theme::color(s.surfaceContainerHighest, alpha));
    // Inset by half the 2-pixel pen, so the outline stays inside the track; 15 is half the
    // remaining height, which makes the ends round.
    p.drawRoundedRect(QRectF(track).adjusted(1, 1, -1, -1), 15, 15);
    const qreal d = on ? 24 : 16;
    // In a row 200 wide the track starts at 136, so the thumb's centre is at 171.5 when on and
    // 152.5 when off.
    const QPointF centre(on ? track.right() - 15.5 : track.left() + 16.5, track.center().y() + 0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(on ? Theme::color(isEnabled() ? s.onPrimary : s.surface) : Theme::color(s.outline, alpha));
    p.drawEllipse(centre, d / 2, d / 2);
}

} // namespace tk
