/*
 * A push button in several variants that can carry an icon and show a busy state. While busy, the
 * label and icon give way to a spinner and the button is disabled; label and enabled state are
 * stored on entry and put back at the end. Icon changes go through refreshIcon, which knows both
 * the variant's colour and the busy state.
 */
#include <toolkit/button.h>
#include <toolkit/circular_progress.h>
#include <toolkit/icons.h>
#include <toolkit/theme.h>

#include <QEvent>
#include <QKeyEvent>
#include <QStyle>

namespace tk {

namespace {
const char* variantName(Button::Variant variant) {
    switch (variant) {
    case Button::Filled:
        return "filled";
    case Button::Tonal:
        return "tonal";
    case Button::Outlined:
        return "outlined";
    case Button::Text:
        return "text";
    case Button::Link:
        return "link";
    }
    return "filled";
}

QRgb contentColor(Button::Variant variant) {
    const ColorScheme& s = Theme::colors();
    switch (variant) {
    case Button::Filled:
        return s.onPrimary;
    case Button::Tonal:
        return s.onSecondaryContainer;
    default:
        return s.primary;
    }
}
} // namespace

Button::Button(const QString& text, Variant variant, QWidget* parent)
    : Button(QString(), text, variant, parent) {}

Button::Button(const QString& icon, const QString& text, Variant variant, QWidget* parent)
    : QPushButton(text, parent), m_variant(variant), m_iconName(icon), m_label(text) {
    // Set in the constructor, before the widget is first polished, so that style sheet rules
    // selecting on this property match from the start.
    setProperty("variant", variantName(variant));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAutoDefault(false);
    setIconSize(QSize(18, 18));
    if (variant == Link) {
        QFont f = font();
        f.setUnderline(true);
        setFont(f);
    }
    refreshIcon();
}

// Each call adds a connection and earlier handlers stay. The handler must not be empty, since
// calling an empty std::function throws.
Button* Button::onClick(std::function<void()> handler) {
    connect(this, &QPushButton::clicked, this, [handler = std::move(handler)] { handler(); });
    return this;
}

void Button::setIconName(const QString& icon) {
    m_iconName = icon;
    refreshIcon();
}

void Button::refreshIcon() {
    // While busy a new icon name is only stored; setBusy(false) then brings it up.
    if (m_iconName.isEmpty() || m_busy)
        setIcon(QIcon());
    else
        setIcon(Icons::icon(m_iconName, Theme::color(contentColor(m_variant)), 18));
}

void Button::setBusy(bool busy) {
    // A repeated setBusy(true) would store the blanked label and the disabled state as the ones to
    // restore.
    if (busy == m_busy)
        return;
    // Set before setEnabled below, because that call triggers changeEvent, which must not take the
    // busy lock for the caller's own choice.
    m_busy = busy;
    if (busy) {
        m_enabledBeforeBusy = isEnabled();
        m_label = text();
        // Measured before the text is cleared and then held as the minimum, so the button doesn't
        // shrink around the spinner.
        const int w = width();
        setText(QString());
        setMinimumWidth(w);
        if (!m_spinner) {
            m_spinner = new CircularProgress(20, this);
            m_spinner->setStrokeWidth(2.5);
        }
        m_spinner->setColor(Theme::color(Theme::colors().onSurface, 0.6));
        m_spinner->move((width() - 20) / 2, (height() - 20) / 2);
        m_spinner->show();
        setEnabled(false);
    } else {
        setText(m_label);
        setMinimumWidth(0);
        if (m_spinner)
            m_spinner->hide();
        setEnabled(m_enabledBeforeBusy);
    }
    refreshIcon();
}

void Button::setFullWidth(bool full) {
    setSizePolicy(full ? QSizePolicy::Expanding : QSizePolicy::Minimum, QSizePolicy::Fixed);
}

void Button::keyPressEvent(QKeyEvent* event) {
    // QPushButton takes Enter as a click for default and auto-default buttons, and autoDefault is
    // off here. Skipping auto-repeat makes a held key click once.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void Button::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    if (m_spinner)
        m_spinner->move((width() - 20) / 2, (height() - 20) / 2);
}

void Button::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    // Records enabled changes made outside the busy state; those made during it do not alter what
    // setBusy(false) restores.
    if (event->type() == QEvent::EnabledChange && !m_busy)
        m_enabledBeforeBusy = isEnabled();
}

} // namespace tk
