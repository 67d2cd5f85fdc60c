/*
 * A rounded box that stacks widgets in a column and can act as one large button. The outer margins
 * are part of the widget: the layout adds them to the padding and paintEvent leaves them
 * unpainted, so both must follow the same flag. Once onClick has been called, mouse and keys both
 * lead to the clicked signal, and hover and focus become visible.
 */
#include <toolkit/card.h>

#include "card_paint_p.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace tk {

Card::Card(QWidget* parent) : Card(Surface, parent) {}

Card::Card(Tone tone, QWidget* parent) : QFrame(parent), m_layout(new QVBoxLayout(this)), m_tone(tone) {
    setPadding(16);
    m_layout->setSpacing(8);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void Card::setPadding(int padding) {
    m_padding = padding;
    // The padding is stored apart from the margins, so setOuterMargins can rerun this with the old
    // padding. With padding 16 and margins off, the layout gets 16 on each side.
    const QMargins m = m_outer ? Theme::cardMargins : QMargins();
    m_layout->setContentsMargins(m.left() + padding, m.top() + padding, m.right() + padding,
                                 m.bottom() + padding);
}

void Card::setOuterMargins(bool outer) {
    m_outer = outer;
    setPadding(m_padding);
    update();
}

void Card::addWidget(QWidget* widget) {
    // A nested card drops its margins, otherwise it would be inset by them on top of this card's
    // padding.
    if (auto* card = qobject_cast<Card*>(widget))
        card->setOuterMargins(false);
    m_layout->addWidget(widget);
}

// Makes the card focusable as well as clickable. Calls add up rather than replace each other, and
// an empty handler would throw when clicked.
Card* Card::onClick(std::function<void()> handler) {
    m_clickable = true;
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &Card::clicked, this, [handler = std::move(handler)] { handler(); });
    return this;
}

void Card::setTone(Tone tone) {
    m_tone = tone;
    update();
}

void Card::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme& s = Theme::colors();
    const QRectF r =
        m_outer ? QRectF(rect()).marginsRemoved(Theme::cardMargins.toMarginsF()) : QRectF(rect());
    QColor fill = cardColor();
    QColor border = cardBorder();
    if (m_tone == Error) {
        fill = Theme::color(s.errorContainer);
        border = Qt::transparent;
    } else if (m_tone == Info) {
        fill = Theme::color(s.secondaryContainer, 0.6);
        border = Qt::transparent;
    }
    // The tinted tones set a transparent border, whose alpha of 0 means no outline at all.
    p.setPen(border.alpha() ? QPen(border, 1) : Qt::NoPen);
    p.setBrush(fill);
    // A card inside a card is a box of the same family with smaller corners.
    const qreal radius = m_outer ? Theme::cardRadius : 12;
    // A 1 wide pen is centred on its path, so half a pixel of inset keeps the whole line inside
    // the box.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    // Drawn over the fill, and hover and focus can show together: a faint tint and a ring. The 2
    // wide ring needs an inset of 1 to stay inside.
    if (m_clickable && isEnabled() && (m_hover || hasFocus())) {
        p.setPen(hasFocus() ? QPen(Theme::color(Theme::focusRing), 2) : Qt::NoPen);
        p.setBrush(m_hover ? Theme::color(s.onSurface, 0.05) : Qt::transparent);
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), radius, radius);
    }
}

void Card::mouseReleaseEvent(QMouseEvent* event) {
    // Dragging off the card before letting go cancels the click.
    if (m_clickable && isEnabled() && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint()))
        emit clicked();
    QFrame::mouseReleaseEvent(event);
}

void Card::keyPressEvent(QKeyEvent* event) {
    if (m_clickable &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        emit clicked();
        return;
    }
    QFrame::keyPressEvent(event);
}

void Card::enterEvent(QEnterEvent* event) {
    // Tracked for cards that aren't clickable too, so a later onClick finds the right hover state.
    m_hover = true;
    update();
    QFrame::enterEvent(event);
}

void Card::leaveEvent(QEvent* event) {
    m_hover = false;
    update();
    QFrame::leaveEvent(event);
}

} // namespace tk
