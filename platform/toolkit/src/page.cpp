/*
 * Lays out a screen as a column of optional app bar, body and optional bottom bar, with a floating
 * button and a busy layer placed by hand on top. Whatever changes these parts calls
 * placeFloating(), as does a resize, because the layout does not manage the two floating widgets.
 * The app bar is created on first use. pop() hands the page's result to its Navigator, whether or
 * not the page is on top.
 */
#include <toolkit/app_bar.h>
#include <toolkit/button.h>
#include <toolkit/circular_progress.h>
#include <toolkit/fab.h>
#include <toolkit/navigator.h>
#include <toolkit/page.h>
#include <toolkit/scroll_column.h>
#include <toolkit/tab_view.h>
#include <toolkit/theme.h>

#include <QKeyEvent>
#include <QPainter>
#include <QTabBar>
#include <QVBoxLayout>

namespace tk {

namespace {

// Swallows input and dims the body while a page is busy.
class BusyLayer : public QWidget {
public:
    explicit BusyLayer(QWidget* parent) : QWidget(parent) {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new CircularProgress(48, this), 0, Qt::AlignCenter);
        setFocusPolicy(Qt::StrongFocus);
        // It holds the focus while the page is busy: a screen reader names it.
        setAccessibleName(QStringLiteral("Chargement en cours"));
    }

protected:
    // An alpha of 51 out of 255 darkens what lies below by 20 percent.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 0, 0, 51)); }
    // Accepting the mouse and wheel events stops them here; ignored ones would pass to the parent
    // page.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }
    void wheelEvent(QWheelEvent* e) override { e->accept(); }
};

} // namespace

Page::Page(const QString& title, QWidget* parent) : QWidget(parent), m_layout(new QVBoxLayout(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    setFocusPolicy(Qt::ClickFocus);
    if (!title.isEmpty())
        setTitle(title);
}

Page::~Page() = default;

AppBar* Page::appBar() {
    if (!m_appBar) {
        m_appBar = new AppBar(this);
        m_layout->insertWidget(0, m_appBar);
        connect(m_appBar, &AppBar::backRequested, this, [this] {
            if (m_navigator && m_navigator->top() == this)
                m_navigator->pop();
        });
        // Navigator::showTop() only updates bars that exist, so a bar created after the push has
        // to work out its own back button.
        if (m_navigator)
            m_appBar->setBackVisible(m_navigator->depth() > 1 && m_navigator->top() == this);
    }
    return m_appBar;
}

void Page::setTitle(const QString& title) {
    appBar()->setTitle(title);
}

void Page::setBodyWidget(QWidget* body) {
    if (m_body) {
        m_layout->removeWidget(m_body);
        m_body->deleteLater();
    }
    m_body = body;
    // The body goes to index 1 under an app bar, else to 0, which keeps it above a bottom bar
    // added earlier. Its stretch of 1 gives it the spare height.
    m_layout->insertWidget(m_appBar ? 1 : 0, body, 1);
    placeFloating();
    keepClearOfFab();
}

TabView* Page::setTabs(TabView* tabs) {
    appBar()->setBottom(tabs->tabBar());
    setBodyWidget(tabs);
    return tabs;
}

Fab* Page::setFab(Fab* fab) {
    delete m_fab;
    m_fab = fab;
    fab->setParent(this);
    fab->show();
    placeFloating();
    // Also called from setBodyWidget(), so the button and the body can be set in either order.
    keepClearOfFab();
    return fab;
}

void Page::setBottomBar(QWidget* bar) {
    if (m_bottomBar)
        m_bottomBar->deleteLater();
    m_bottomBar = bar;
    m_layout->addWidget(bar);
    placeFloating();
}

void Page::setBusyLayer(bool shown) {
    if (shown && !m_busyLayer) {
        m_busyLayer = new BusyLayer(this);
        // Gives the layer its geometry before it is shown. The focus then moves to it, away from
        // the control in the body.
        placeFloating();
        m_busyLayer->show();
        m_busyLayer->raise();
        m_busyLayer->setFocus();
    } else if (!shown && m_busyLayer) {
        delete m_busyLayer;
        m_busyLayer = nullptr;
    }
}

bool Page::isBusyLayerShown() const {
    return m_busyLayer != nullptr;
}

// Does nothing once the page is unmounted, so a second call cannot complete the push twice. A
// covered page is taken out from the middle of the stack, and the page on show stays as it is.
void Page::pop(const QVariant& result) {
    if (!m_navigator || !m_mounted)
        return;
    if (m_navigator->top() == this) {
        m_navigator->pop(result);
        return;
    }
    for (std::size_t i = 0; i < m_navigator->m_pages.size(); ++i)
        if (m_navigator->m_pages[i].page == this) {
            m_navigator->remove(i, result);
            return;
        }
}

void Page::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeFloating();
}

void Page::keyPressEvent(QKeyEvent* event) {
    // Enter arrives here only when the focused child has not consumed it.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_defaultButton &&
        m_defaultButton->isEnabled() && m_defaultButton->isVisible()) {
        m_defaultButton->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Page::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Theme::color(Theme::pageBackground));
}

void Page::keepClearOfFab() {
    // The end of a scrolling column can scroll out from under the floating button.
    if (auto* column = qobject_cast<ScrollColumn*>(m_body); column && m_fab) {
        QMargins m = column->columnLayout()->contentsMargins();
        m.setBottom(88);
        column->columnLayout()->setContentsMargins(m);
    }
}

void Page::placeFloating() {
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: a bar 64 high at y 0
    // has bottom 63, and the free area starts at 64.
    const int top = m_appBar ? m_appBar->geometry().bottom() + 1 : 0;
    const int bottom = m_bottomBar ? m_bottomBar->geometry().top() : height();
    if (m_busyLayer)
        m_busyLayer->setGeometry(0, top, width(), qMax(0, bottom - top));
    if (m_fab) {
        const QSize size = m_fab->sizeHint();
        // Sits 16 pixels from the right edge and from the bottom bar. On a page 400 wide with the
        // bar at y 620, a 56 by 56 button lands at 400 - 56 - 16 = 328 and 620 - 56 - 16 = 548.
        m_fab->setGeometry(width() - size.width() - 16, bottom - size.height() - 16, size.width(),
                           size.height());
        m_fab->raise();
    }
    // Raised after the button, so a busy page covers that too.
    if (m_busyLayer)
        m_busyLayer->raise();
}

} // namespace tk
