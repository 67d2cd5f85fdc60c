/*
 * Pairs a stack of pages with a tab bar that is created without a parent, and keeps both on the
 * same index.
 */
#include <toolkit/icons.h>
#include <toolkit/tab_view.h>
#include <toolkit/theme.h>

#include <QTabBar>

namespace tk {

TabView::TabView(QWidget* parent) : QStackedWidget(parent), m_bar(new QTabBar) {
    m_bar->setObjectName(QStringLiteral("tkTabBar"));
    m_bar->setExpanding(false);
    m_bar->setDrawBase(false);
    m_bar->setDocumentMode(true);
    m_bar->setFocusPolicy(Qt::StrongFocus);
    m_bar->setIconSize(QSize(20, 20));
    m_bar->setFont(Theme::font(TextStyle::TitleSmall));
    connect(m_bar, &QTabBar::currentChanged, this, &QStackedWidget::setCurrentIndex);
    // The two connections do not loop, because each side emits currentChanged only when its index
    // really changes.
    connect(this, &QStackedWidget::currentChanged, m_bar, &QTabBar::setCurrentIndex);
}

TabView::~TabView() {
    // The bar lives in the app bar; it goes with the view.
    delete m_bar;
}

int TabView::addTab(const QString& icon, const QString& text, QWidget* content) {
    // The page goes in first: the first tab on an empty bar becomes current at once and signals
    // index 0.
    addWidget(content);
    const int index = m_bar->addTab(Icons::icon(icon, Theme::color(Theme::colors().primary), 20), text);
    return index;
}

} // namespace tk
