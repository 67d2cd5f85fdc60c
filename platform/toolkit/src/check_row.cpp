/*
 * Paints a ToggleRow as a check box with text beside it. State layer, box and text are drawn in
 * that order, so the layer lies beneath the rest.
 */
#include <toolkit/check_row.h>
#include <toolkit/icons.h>

#include "row_paint_p.h"

namespace tk {

CheckRow::CheckRow(const QString& title, const QString& subtitle, QWidget* parent)
    : ToggleRow(title, subtitle, 52, 64, parent) {}

void CheckRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintStateLayer(p, this, isDown());
    const ColorScheme& s = Theme::colors();
    const qreal alpha = isEnabled() ? 1.0 : 0.38;
    // Centred vertically: a row 52 high puts the box at y 17.
    const QRectF box(16, height() / 2.0 - 9, 18, 18);
    if (isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::color(s.primary, alpha));
        p.drawRoundedRect(box, 2, 2);
        p.drawPixmap(box.topLeft().toPoint(),
                     Icons::pixmap(QStringLiteral("check"), 18, Theme::color(s.onPrimary)));
    } else {
        p.setPen(QPen(Theme::color(s.onSurfaceVariant, alpha), 2));
        p.setBrush(Qt::NoBrush);
        // The inset of 1 makes the 2 wide outline end where the filled box does.
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 2, 2);
    }
    // The box ends at 34 and a gap of 16 follows, so the text starts at 50.
    paintRowText(p, this, rect().adjusted(16 + 18 + 16, 0, -12, 0), text(), subtitle());
}

} // namespace tk
