/*
 * A push button with a themed icon and a chainable click handler, which also answers Return and
 * Enter.
 */
#include <toolkit/fab.h>
#include <toolkit/icons.h>
#include <toolkit/theme.h>

#include <QEvent>
#include <QKeyEvent>

namespace tk {

Fab::Fab(const QString& icon, const QString& label, QWidget* parent)
    : QPushButton(label, parent), m_icon(icon) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setIconSize(QSize(24, 24));
    setIcon(Icons::icon(icon, Theme::color(Theme::colors().onPrimaryContainer), 24));
}

Fab* Fab::onClick(std::function<void()> handler) {
    // Each call adds another connection, so earlier handlers keep running.
    connect(this, &QPushButton::clicked, this, [handler = std::move(handler)] { handler(); });
    return this;
}

void Fab::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
}

void Fab::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Going through click() emits the same signal as the mouse, and does nothing on a disabled
        // button.
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

} // namespace tk
