/*
 * Draws a row of equal slots, each with an icon over a label, and lets the user choose one by
 * mouse or keyboard. Two indices drive it: m_current is the chosen item, m_focus the one under the
 * keyboard ring. Arrow keys move only m_focus; a click or Enter goes through select(), which
 * brings both together and emits destinationSelected. Painting and hit testing share itemRect(),
 * so a click lands on the slot that is drawn.
 */
#include <toolkit/icons.h>
#include <toolkit/navigation_bar.h>
#include <toolkit/theme.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace tk {

NavigationBar::NavigationBar(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

int NavigationBar::addDestination(const QString& icon, const QString& label) {
    m_items.append({icon, label});
    updateGeometry();
    update();
    return int(m_items.size()) - 1;
}

// Sets the selection without emitting destinationSelected and without a range check; select() adds
// both. An index that matches no item leaves every item drawn unselected.
void NavigationBar::setCurrentIndex(int index) {
    m_current = index;
    m_focus = index;
    update();
}

// An index out of range is dropped, which covers Enter on an empty bar. Choosing the current item
// again still emits the signal.
void NavigationBar::select(int index) {
    if (index < 0 || index >= m_items.size())
        return;
    setCurrentIndex(index);
    emit destinationSelected(index);
}

QSize NavigationBar::sizeHint() const {
    return {400, 80};
}

QRect NavigationBar::itemRect(int index) const {
    // At least one slot is assumed, so an empty bar does not divide by zero. Slots stop growing at
    // 200 and the row is then centred: a width of 1000 with 3 items gives start (1000 - 600) / 2 =
    // 200 and slots at 200, 400 and 600.
    const int n = qMax(1, int(m_items.size()));
    const int slot = qMin(width() / n, 200);
    const int start = (width() - slot * n) / 2;
    return QRect(start + index * slot, 0, slot, height());
}

void NavigationBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme& s = Theme::colors();
    p.fillRect(rect(), Theme::color(s.surfaceContainer));
    for (int i = 0; i < m_items.size(); ++i) {
        const QRect r = itemRect(i);
        const bool selected = i == m_current;
        const QRectF pill(r.center().x() - 32, 12, 64, 32);
        if (selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(Theme::color(s.secondaryContainer));
            p.drawRoundedRect(pill, 16, 16);
        }
        if (hasFocus() && i == m_focus) {
            // The ring lies 2 pixels outside the pill, so its radius grows from 16 to 18 to stay
            // parallel to it.
            p.setPen(QPen(Theme::color(s.primary), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(pill.adjusted(-2, -2, 2, 2), 18, 18);
        }
        const QColor iconColor = Theme::color(selected ? s.onSecondaryContainer : s.onSurfaceVariant);
        p.drawPixmap(int(pill.center().x()) - 12, int(pill.center().y()) - 12,
                     Icons::pixmap(m_items[i].icon, 24, iconColor, devicePixelRatioF()));
        QFont f = Theme::font(TextStyle::LabelMedium);
        if (selected)
            f.setWeight(QFont::Bold);
        p.setFont(f);
        p.setPen(Theme::color(selected ? s.onSurface : s.onSurfaceVariant));
        p.drawText(QRect(r.left(), 48, r.width(), 20), Qt::AlignHCenter | Qt::AlignVCenter, m_items[i].label);
    }
}

void NavigationBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    for (int i = 0; i < m_items.size(); ++i)
        if (itemRect(i).contains(event->position().toPoint()))
            select(i);
}

void NavigationBar::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
        m_focus = qMax(0, m_focus - 1);
        update();
        return;
    case Qt::Key_Right:
        m_focus = qMin(int(m_items.size()) - 1, m_focus + 1);
        update();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        select(m_focus);
        return;
    default:
        // The base class ignores the key, which lets it travel on to the parent widget.
        QWidget::keyPressEvent(event);
    }
}

} // namespace tk
