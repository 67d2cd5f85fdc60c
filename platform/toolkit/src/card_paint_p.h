#pragma once

#include <toolkit/theme.h>

#include <QPainterPath>
#include <QRectF>

namespace tk {

// A rectangle with rounded corners at the top, the bottom, or both (cards split over list rows).
inline QPainterPath cardPath(const QRectF& r, qreal radius, bool roundTop, bool roundBottom) {
    QPainterPath path;
    const qreal t = roundTop ? radius : 0;
    const qreal b = roundBottom ? radius : 0;
    path.moveTo(r.left(), r.top() + t);
    if (t > 0)
        path.arcTo(QRectF(r.left(), r.top(), 2 * t, 2 * t), 180, -90);
    path.lineTo(r.right() - t, r.top());
    if (t > 0)
        path.arcTo(QRectF(r.right() - 2 * t, r.top(), 2 * t, 2 * t), 90, -90);
    path.lineTo(r.right(), r.bottom() - b);
    if (b > 0)
        path.arcTo(QRectF(r.right() - 2 * b, r.bottom() - 2 * b, 2 * b, 2 * b), 0, -90);
    path.lineTo(r.left() + b, r.bottom());
    if (b > 0)
        path.arcTo(QRectF(r.left(), r.bottom() - 2 * b, 2 * b, 2 * b), 270, -90);
    path.closeSubpath();
    return path;
}

// The fill of a flat card.
inline QColor cardColor() {
    return Theme::color(Theme::colors().surfaceContainerLowest);
}
inline QColor cardBorder() {
    return Theme::color(Theme::colors().outlineVariant, 0.6);
}

} // namespace tk
