/*
 * Paint helpers that toggle rows call from their own paint code: one draws the title and optional
 * subtitle, the other the hover, press and focus feedback. Both take the enabled state from the
 * widget and leave the painter's pen, and the font or brush they used, changed.
 */
#pragma once

#include <toolkit/theme.h>

#include <QPainter>
#include <QWidget>

namespace tk {

// The text part and the state layer shared by the toggle rows.
inline void paintRowText(QPainter& p, const QWidget* w, const QRect& area, const QString& title,
                         const QString& subtitle) {
    const ColorScheme& s = Theme::colors();
    const bool on = w->isEnabled();
    p.setPen(Theme::color(s.onSurface, on ? 1.0 : 0.38));
    p.setFont(Theme::font(TextStyle::BodyLarge));
    if (subtitle.isEmpty()) {
        p.drawText(area, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   p.fontMetrics().elidedText(title, Qt::ElideRight, area.width()));
        return;
    }
    // Both heights are measured before drawing, because the pair is centred as one block with a
    // gap of 2. For a centre at y 27 and heights of 20 and 16, top is 27 - 38 / 2 = 8 and the
    // subtitle starts at 30.
    const int titleHeight = p.fontMetrics().height();
    p.setFont(Theme::font(TextStyle::BodyMedium));
    const int subHeight = p.fontMetrics().height();
    const int top = area.center().y() - (titleHeight + subHeight + 2) / 2;
    p.setFont(Theme::font(TextStyle::BodyLarge));
    p.drawText(QRect(area.left(), top, area.width(), titleHeight), Qt::AlignLeft | Qt::TextSingleLine,
               p.fontMetrics().elidedText(title, Qt::ElideRight, area.width()));
    // Set again before eliding, since fontMetrics() follows the painter's current font.
    p.setFont(Theme::font(TextStyle::BodyMedium));
    p.setPen(Theme::color(s.onSurfaceVariant, on ? 1.0 : 0.38));
    p.drawText(QRect(area.left(), top + titleHeight + 2, area.width(), subHeight),
               Qt::AlignLeft | Qt::TextSingleLine,
               p.fontMetrics().elidedText(subtitle, Qt::ElideRight, area.width()));
}

inline void paintStateLayer(QPainter& p, const QWidget* w, bool pressed, int radius = 12) {
    const ColorScheme& s = Theme::colors();
    if (!w->isEnabled())
        return;
    qreal opacity = 0;
    // A press takes precedence over hover, so the two tints do not add up.
    if (pressed)
        opacity = 0.12;
    else if (w->underMouse())
        opacity = 0.08;
    if (opacity > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::color(s.onSurface, opacity));
        p.drawRoundedRect(QRectF(w->rect()), radius, radius);
    }
    if (w->hasFocus()) {
        p.setPen(QPen(Theme::color(s.primary), 2));
        p.setBrush(Qt::NoBrush);
        // The 2 pixel pen is centred on its outline; the inset of 1 keeps it inside the widget.
        p.drawRoundedRect(QRectF(w->rect()).adjusted(1, 1, -1, -1), radius, radius);
    }
}

} // namespace tk
