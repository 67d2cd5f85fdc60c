/*
 * Lays out a bar as a column: first a row with back button, title and actions, then any widget
 * added beneath it. A back click is only passed on as backRequested, so whoever listens decides
 * what going back means. The title label remains the store of the title text even while a custom
 * widget stands in its place.
 */
#include <toolkit/app_bar.h>
#include <toolkit/icon_button.h>
#include <toolkit/text.h>
#include <toolkit/theme.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace tk {

AppBar::AppBar(QWidget* parent)
    : QWidget(parent), m_outer(new QVBoxLayout(this)), m_row(new QHBoxLayout),
      m_back(new IconButton(QStringLiteral("arrow_back"), QStringLiteral("Retour"), this)),
      m_title(new QLabel(this)), m_actions(new QHBoxLayout) {
    m_outer->setContentsMargins(0, 0, 0, 0);
    m_outer->setSpacing(0);
    m_row->setContentsMargins(8, 8, 8, 8);
    m_row->setSpacing(4);
    m_outer->addLayout(m_row);

    m_back->setObjectName(QStringLiteral("tkBackButton"));
    m_back->hide();
    connect(m_back, &QToolButton::clicked, this, &AppBar::backRequested);
    m_title->setFont(Theme::font(TextStyle::TitleLarge));
    m_title->setTextFormat(Qt::PlainText);
    QPalette p = m_title->palette();
    p.setColor(QPalette::WindowText, Theme::color(Theme::colors().onSurface));
    m_title->setPalette(p);
    m_title->setMinimumHeight(48);
    // Ignored keeps a long title's width out of the row's size, so the text can't force the window
    // wider.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    m_row->addWidget(m_back);
    m_row->addSpacing(8);
    m_row->addWidget(m_title, 1, Qt::AlignLeft | Qt::AlignVCenter);
    m_actions->setSpacing(4);
    m_row->addLayout(m_actions);
}

void AppBar::setTitle(const QString& title) {
    m_title->setText(boundedText(title, 500, 1));
    setAccessibleName(m_title->text());
}

QString AppBar::title() const {
    return m_title->text();
}

void AppBar::setTitleWidget(QWidget* widget) {
    // deleteLater lets the old widget finish its own event handler if the replacement is triggered
    // from there.
    if (m_titleWidget)
        m_titleWidget->deleteLater();
    m_titleWidget = widget;
    m_title->hide();
    // Back button, spacing and title hold indexes 0 to 2, so the widget goes in at 3, ahead of the
    // actions. The hidden label keeps its slot as the anchor for the next call.
    m_row->insertWidget(m_row->indexOf(m_title) + 1, widget, 1, Qt::AlignLeft | Qt::AlignVCenter);
}

IconButton* AppBar::addAction(const QString& icon, const QString& tooltip, std::function<void()> onClick) {
    auto* button = new IconButton(icon, tooltip, this);
    if (onClick)
        button->onClick(std::move(onClick));
    m_actions->addWidget(button);
    return button;
}

void AppBar::setBottom(QWidget* bottom) {
    bottom->setParent(this);
    m_outer->addWidget(bottom);
}

void AppBar::setBackVisible(bool visible) {
    m_back->setVisible(visible);
}

void AppBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::color(Theme::pageBackground));
}

} // namespace tk
