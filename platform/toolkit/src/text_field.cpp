/*
 * Combines a label, a framed line edit and a row for an error and a counter into one input field.
 * The line edit holds the text and the echo mode; the setters change it or the parts around it,
 * and many return the field so that calls can be chained. Focus changes, enabling and key presses
 * are picked up by an event filter on the line edit. refreshBox derives the look of frame, label
 * and icon from the current state, so code that changes this state has to call it.
 */
#include <toolkit/icon_button.h>
#include <toolkit/icon_label.h>
#include <toolkit/text_field.h>
#include <toolkit/theme.h>

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QVBoxLayout>

namespace tk {

namespace {
class PasswordStyle : public QProxyStyle {
public:
    // QProxyStyle takes ownership of the Fusion style it is given.
    PasswordStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter)
            return 0x2022;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QStyle* passwordStyle() {
    // QWidget::setStyle does not take ownership, so one instance serves every field and is never
    // deleted.
    static PasswordStyle* style = new PasswordStyle;
    return style;
}
} // namespace

TextField::TextField(const QString& label, QWidget* parent)
    : QWidget(parent), m_label(new QLabel(label, this)), m_box(new QFrame(this)),
      m_edit(new QLineEdit(m_box)), m_error(new QLabel(this)), m_counter(new QLabel(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_label->setObjectName(QStringLiteral("tkFieldLabel"));
    m_label->setFont(Theme::font(TextStyle::LabelMedium));
    m_label->setVisible(!label.isEmpty());
    m_label->setBuddy(m_edit);
    layout->addWidget(m_label);

    m_box->setObjectName(QStringLiteral("tkFieldBox"));
    auto* row = new QHBoxLayout(m_box);
    row->setContentsMargins(12, 0, 4, 0);
    row->setSpacing(10);
    m_edit->setFont(Theme::font(TextStyle::BodyLarge));
    m_edit->setMinimumHeight(46);
    m_edit->setAccessibleName(label);
    m_edit->installEventFilter(this);
    // Hidden characters show as "•" (the platform style would draw "●").
    m_edit->setStyle(passwordStyle());
    row->addWidget(m_edit, 1);
    layout->addWidget(m_box);

    auto* under = new QHBoxLayout;
    under->setContentsMargins(12, 0, 12, 0);
    m_error->setObjectName(QStringLiteral("tkFieldError"));
    m_error->setFont(Theme::font(TextStyle::BodySmall));
    m_error->setWordWrap(true);
    m_error->hide();
    m_counter->setObjectName(QStringLiteral("tkFieldCounter"));
    m_counter->setFont(Theme::font(TextStyle::BodySmall));
    m_counter->hide();
    under->addWidget(m_error, 1);
    under->addWidget(m_counter, 0, Qt::AlignRight | Qt::AlignTop);
    layout->addLayout(under);

    // Focus given to the field, for instance by setFocus, goes to the line edit.
    setFocusProxy(m_edit);
    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString& t) {
        refreshCounter();
        emit textChanged(t);
    });
    refreshBox();
}

TextField* TextField::setHint(const QString& hint) {
    m_edit->setPlaceholderText(hint);
    return this;
}

TextField* TextField::setPrefixIcon(const QString& icon) {
    if (!m_prefix) {
        m_prefix = new IconLabel(icon, 22, m_box);
        // The constructor gave m_box a QHBoxLayout, which makes this cast valid; index 0 places
        // the icon before the line edit.
        static_cast<QHBoxLayout*>(m_box->layout())->insertWidget(0, m_prefix);
    } else {
        m_prefix->setIcon(icon);
    }
    return this;
}

TextField* TextField::setKeyboard(Keyboard keyboard) {
    switch (keyboard) {
    case Plain:
        m_edit->setInputMethodHints(Qt::ImhNone);
        break;
    case Email:
        m_edit->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
        break;
    // A hint for the on-screen keyboard only: no input filter.
    case Number:
        m_edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        break;
    }
    return this;
}

TextField* TextField::setObscured(bool obscured, bool toggle) {
    m_edit->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
    if (toggle && !m_toggle) {
        m_toggle = new IconButton(QString(), QString(), m_box);
        m_box->layout()->addWidget(m_toggle);
        QWidget::setTabOrder(m_edit, m_toggle); // the eye right after its field
        // The present obscured state is passed as the wanted visibility, so a click flips it.
        m_toggle->onClick([this] { setTextVisible(isObscured()); });
    } else if (!toggle && m_toggle) {
        // Deleting the button also takes it out of the layout.
        delete m_toggle;
        m_toggle = nullptr;
    }
    // Comes after the button is created or deleted, so that a new one gets its icon, tooltip and
    // accessible name.
    setTextVisible(!obscured);
    return this;
}

void TextField::setTextVisible(bool visible) {
    m_edit->setEchoMode(visible ? QLineEdit::Normal : QLineEdit::Password);
    if (m_toggle) {
        // An open eye while hidden (press to show), a crossed-out eye while shown.
        m_toggle->setIconName(visible ? QStringLiteral("visibility_off") : QStringLiteral("visibility"));
        m_toggle->setToolTip(visible ? hideTooltip() : showTooltip());
        m_toggle->setAccessibleName(m_toggle->toolTip());
    }
}

TextField* TextField::setMaxLength(int length) {
    m_edit->setMaxLength(length);
    // Follows the new limit, since a lower one can shorten the text as well as change the figure
    // after the slash.
    refreshCounter();
    m_counter->show();
    return this;
}

TextField* TextField::onSubmit(std::function<void()> handler) {
    // Replaces any earlier handler, whereas each onChanged call adds one more.
    m_onSubmit = std::move(handler);
    return this;
}

TextField* TextField::onChanged(std::function<void(const QString&)> handler) {
    connect(this, &TextField::textChanged, this,
            [handler = std::move(handler)](const QString& t) { handler(t); });
    return this;
}

void TextField::setError(const QString& error) {
    // refreshBox reads the error state from this label, so the text is set first; an empty string
    // clears the error.
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());
    refreshBox();
}

QString TextField::error() const {
    return m_error->text();
}

QString TextField::label() const {
    return m_label->text();
}

bool TextField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_edit) {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::EnabledChange:
            // Focus has already moved when its events arrive, so hasFocus gives the new state.
            refreshBox();
            break;
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            // Without a handler the key goes on to the line edit and submitted is not emitted.
            // With one it is consumed here, so the line edit does not emit returnPressed.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && m_onSubmit) {
                emit submitted();
                m_onSubmit();
                return true;
            }
            break;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TextField::refreshBox() {
    m_box->setProperty("focused", m_edit->hasFocus());
    m_box->setProperty("error", !m_error->text().isEmpty());
    m_box->setProperty("off", !isEnabled());
    // A style sheet does not re-evaluate property selectors by itself; unpolishing and polishing
    // makes the new values take effect.
    m_box->style()->unpolish(m_box);
    m_box->style()->polish(m_box);
    QPalette p = m_label->palette();
    const ColorScheme& s = Theme::colors();
    // An error outranks focus for the label; the prefix icon below follows focus alone.
    p.setColor(QPalette::WindowText, Theme::color(!m_error->text().isEmpty() ? s.error
                                                  : m_edit->hasFocus()       ? s.primary
                                                                             : s.onSurfaceVariant));
    m_label->setPalette(p);
    if (m_prefix)
        m_prefix->setColor(Theme::color(m_edit->hasFocus() ? s.primary : s.onSurfaceVariant));
}

void TextField::refreshCounter() {
    // 32767 is QLineEdit's default limit and counts here as no limit. With 12 characters and a
    // limit of 50 the text is 12/50.
    if (m_edit->maxLength() < 32767)
        m_counter->setText(QStringLiteral("%1/%2").arg(m_edit->text().size()).arg(m_edit->maxLength()));
}

} // namespace tk
