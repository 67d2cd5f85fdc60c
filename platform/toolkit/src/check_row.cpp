#include <toolkit/check_row.h>
#include <toolkit/icons.h>

#include "row_paint_p.h"

#include <QKeyEvent>

namespace tk {

CheckRow::CheckRow(const QString& title, const QString& subtitle, QWidget* parent)
    : QAbstractButton(parent), m_subtitle(subtitle) {
    setText(title);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize CheckRow::sizeHint() const {
    return {320, m_subtitle.isEmpty() ? 52 : 64};
}

void CheckRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintStateLayer(p, this, isDown());
    const ColorScheme& s = Theme::colors();
    const qreal alpha = isEnabled() ? 1.0 : 0.38;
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
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 2, 2);
    }
    paintRowText(p, this, rect().adjusted(16 + 18 + 16, 0, -12, 0), text(), m_subtitle);
}

void CheckRow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

} // namespace tk
