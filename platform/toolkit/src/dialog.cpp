#include <toolkit/button.h>
#include <toolkit/dialog.h>
#include <toolkit/icons.h>
#include <toolkit/text.h>
#include <toolkit/text_field.h>
#include <toolkit/theme.h>

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace tk {

Dialog::Dialog(const QString& title, QWidget* parent)
    : ModalOverlay(parent), m_titleIcon(new QLabel(m_card)),
      m_title(text(boundedText(title, 500, 3), TextStyle::HeadlineSmall, 0, m_card)),
      m_content(new QWidget(m_card)), m_actions(new QHBoxLayout) {
    auto* layout = new QVBoxLayout(m_card);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    titleRow->addWidget(m_titleIcon);
    titleRow->addWidget(m_title, 1);
    m_titleIcon->hide();
    layout->addLayout(titleRow);
    m_title->setVisible(!title.isEmpty());

    auto* contentLayout = new QVBoxLayout(m_content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(12);
    layout->addWidget(m_content, 1);

    m_actions->setSpacing(8);
    m_actions->addStretch(1);
    layout->addLayout(m_actions);
}

void Dialog::setTitle(const QString& title) {
    m_title->setText(boundedText(title, 500, 3));
    m_title->setVisible(!title.isEmpty());
}

void Dialog::setTitleIcon(const QString& icon) {
    m_titleIcon->setPixmap(Icons::pixmap(icon, 24, Theme::color(Theme::colors().secondary)));
    m_titleIcon->setVisible(!icon.isEmpty());
}

QLabel* Dialog::addText(const QString& content) {
    auto* label =
        text(boundedText(content, 2000, 20), TextStyle::BodyMedium, Theme::colors().onSurfaceVariant);
    addWidget(label);
    return label;
}

void Dialog::addWidget(QWidget* widget) {
    m_content->layout()->addWidget(widget);
    if (isVisible())
        m_card->setGeometry(cardGeometry(rect()));
}

Button* Dialog::addAction(const QString& label, std::function<void()> onClick) {
    auto* button = new Button(label, Button::Text, m_card);
    if (onClick)
        button->onClick(std::move(onClick));
    else
        button->onClick([this] { close(); });
    m_actions->addWidget(button);
    m_default = button;
    return button;
}

QCoro::Task<bool> Dialog::confirm(QWidget* context, const QString& title, const QString& text,
                                  const QString& cancelText, const QString& confirmText) {
    auto* dialog = new Dialog(title);
    dialog->addText(text);
    // A confirmation guards a destruction: it opens on the way out, so one Enter never confirms.
    Button* cancel = dialog->addAction(cancelText, [dialog] { dialog->close(false); });
    dialog->addAction(confirmText, [dialog] { dialog->close(true); });
    dialog->setInitialFocus(cancel);
    const QVariant answer = co_await dialog->open(context);
    co_return answer.isValid() && answer.toBool();
}

QRect Dialog::cardGeometry(const QRect& area) const {
    const int width = qBound(280, m_width + 48, qMin(560 + 48, area.width() - 48));
    m_card->layout()->activate();
    int height = m_card->layout()->hasHeightForWidth() ? m_card->layout()->totalHeightForWidth(width)
                                                       : m_card->sizeHint().height();
    height = qMin(height, area.height() - 48);
    QRect placed(area.center().x() - width / 2, area.center().y() - height / 2, width, height);
    // Once shown, a dialog whose content grows or shrinks (a field appears, a line is added) keeps its
    // top edge, so that its buttons do not jump under the pointer; only a new window size centres it
    // again.
    if (isVisible() && m_placedIn.isValid() && area == m_placedIn && height <= area.height() - 48)
        placed.moveTop(qBound(area.top() + 24, m_card->y(), area.bottom() + 1 - 24 - height));
    if (isVisible())
        m_placedIn = area;
    return placed;
}

QWidget* Dialog::defaultFocus() const {
    for (auto* field : m_content->findChildren<QLineEdit*>())
        if (field->isVisibleTo(m_content) && field->isEnabled())
            return field;
    // Without a field the card holds the focus: Enter runs the default action, Tab reaches the rest.
    return nullptr;
}

void Dialog::activateDefault() {
    // Enter presses the button that shows the focus, else the default action.
    if (auto* focused = qobject_cast<Button*>(QApplication::focusWidget());
        focused && m_card->isAncestorOf(focused) && focused->isEnabled()) {
        focused->click();
        return;
    }
    if (m_default && m_default->isEnabled())
        m_default->click();
}

} // namespace tk
