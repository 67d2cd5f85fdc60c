/*
 * A flat tool button showing one named icon. The name, colour and size are kept as fields, and
 * each setter ends in refresh(), which renders the icon again from all three.
 */
#include <toolkit/icon_button.h>
#include <toolkit/icons.h>
#include <toolkit/theme.h>

#include <QKeyEvent>

namespace tk {

IconButton::IconButton(const QString& icon, const QString& tooltip, QWidget* parent)
    : QToolButton(parent), m_icon(icon), m_color(Theme::colors().onSurfaceVariant) {
    setToolTip(tooltip);
    // The button has no text, so the tooltip also serves as its name for screen readers.
    setAccessibleName(tooltip);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAutoRaise(true);
    refresh();
}

IconButton* IconButton::onClick(std::function<void()> handler) {
    connect(this, &QToolButton::clicked, this, [handler = std::move(handler)] { handler(); });
    return this;
}

void IconButton::setIconName(const QString& icon) {
    m_icon = icon;
    refresh();
}

void IconButton::setIconColor(QRgb color) {
    m_color = color;
    refresh();
}

void IconButton::setIconSize(int size) {
    m_size = size;
    refresh();
}

void IconButton::refresh() {
    setIcon(Icons::icon(m_icon, Theme::color(m_color), m_size));
    // Qualified because the class's own setIconSize(int) hides the base method and itself calls
    // refresh().
    QToolButton::setIconSize(QSize(m_size, m_size));
}

void IconButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Return and Enter take the same path as a mouse click.
        click();
        return;
    }
    QToolButton::keyPressEvent(event);
}

} // namespace tk
