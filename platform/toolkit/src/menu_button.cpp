/*
 * An icon button that opens its menu as soon as it is pressed. Entries are added one at a time,
 * each with its own handler.
 */
#include <toolkit/icons.h>
#include <toolkit/menu_button.h>
#include <toolkit/theme.h>

#include <QEvent>
#include <QMenu>

namespace tk {

MenuButton::MenuButton(const QString& icon, QWidget* parent)
    : QToolButton(parent), m_menu(new QMenu(this)), m_icon(icon) {
    setIcon(Icons::icon(icon, Theme::color(Theme::colors().onSurfaceVariant), 24));
    setIconSize(QSize(24, 24));
    setPopupMode(QToolButton::InstantPopup);
    setMenu(m_menu);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAutoRaise(true);
    setToolTip(QStringLiteral("Plus d’options"));
    m_menu->setFont(Theme::font(TextStyle::BodyLarge));
}

QAction* MenuButton::addEntry(const QString& text, std::function<void()> onTrigger, bool enabled) {
    QAction* action = m_menu->addAction(text);
    action->setEnabled(enabled);
    // An entry may have an empty handler; the check matters because calling an empty std::function
    // throws.
    connect(action, &QAction::triggered, this, [onTrigger = std::move(onTrigger)] {
        if (onTrigger)
            onTrigger();
    });
    // The menu owns the action; callers can use it to change the entry later.
    return action;
}

void MenuButton::changeEvent(QEvent* event) {
    QToolButton::changeEvent(event);
}

} // namespace tk
