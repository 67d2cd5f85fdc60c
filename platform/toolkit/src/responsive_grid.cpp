/*
 * Arranges child widgets in rows of equal cells, with one column count and aspect ratio below a
 * breakpoint width and another from it upwards. heightForWidth() tells the parent layout the
 * height needed, and arrange() places the cells with the same formulas; a change to one must be
 * made in both.
 */
#include <toolkit/responsive_grid.h>

#include <QEvent>
#include <QResizeEvent>

#include <cmath>

namespace tk {

ResponsiveGrid::ResponsiveGrid(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Column counts must be at least 1 and aspects above 0, since both are divisors. An aspect is
// width over height: a cell 200 wide with aspect 2 is 100 high.
void ResponsiveGrid::setColumns(int narrowColumns, double narrowAspect, int wideColumns, double wideAspect,
                                int breakpoint) {
    m_narrowColumns = narrowColumns;
    m_narrowAspect = narrowAspect;
    m_wideColumns = wideColumns;
    m_wideAspect = wideAspect;
    m_breakpoint = breakpoint;
    updateGeometry();
    arrange();
}

void ResponsiveGrid::setSpacing(int spacing) {
    m_spacing = spacing;
    updateGeometry();
    arrange();
}

int ResponsiveGrid::columnsForWidth(int width) const {
    return width >= m_breakpoint ? m_wideColumns : m_narrowColumns;
}

double ResponsiveGrid::aspectForWidth(int width) const {
    return width >= m_breakpoint ? m_wideAspect : m_narrowAspect;
}

int ResponsiveGrid::heightForWidth(int width) const {
    if (m_items.isEmpty())
        return 0;
    const int columns = columnsForWidth(width);
    const double cell = double(width - (columns - 1) * m_spacing) / columns;
    // Rounds up to whole rows: 7 items in 3 columns give (7 + 2) / 3 = 3.
    const int rows = int((m_items.size() + columns - 1) / columns);
    const int cellHeight = int(std::lround(cell / aspectForWidth(width)));
    return rows * cellHeight + (rows - 1) * m_spacing;
}

QSize ResponsiveGrid::sizeHint() const {
    return {600, heightForWidth(600)};
}

QSize ResponsiveGrid::minimumSizeHint() const {
    return {200, 0};
}

void ResponsiveGrid::addWidget(QWidget* widget) {
    widget->setParent(this);
    m_items.append(widget);
    widget->show();
    updateGeometry();
    arrange();
}

void ResponsiveGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

bool ResponsiveGrid::event(QEvent* event) {
    // The child may be half destroyed when this arrives, so its pointer is only compared and never
    // used. A child that is not in the list changes nothing.
    if (event->type() == QEvent::ChildRemoved)
        m_items.removeAll(static_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()));
    return QWidget::event(event);
}

void ResponsiveGrid::arrange() {
    const int columns = columnsForWidth(width());
    const double cell = double(width() - (columns - 1) * m_spacing) / columns;
    const int cellHeight = int(std::lround(cell / aspectForWidth(width())));
    for (int i = 0; i < m_items.size(); ++i) {
        const int row = i / columns;
        const int column = i % columns;
        // Both edges are rounded from exact positions, so rounding errors do not add up. At width
        // 620 with 3 columns and spacing 20 a cell is 193.33: the cells span 0 to 193, 213 to 407
        // and 427 to 620, ending exactly at the edge.
        const int x = int(std::lround(column * (cell + m_spacing)));
        const int right = int(std::lround(column * (cell + m_spacing) + cell));
        m_items[i]->setGeometry(x, row * (cellHeight + m_spacing), right - x, cellHeight);
    }
}

} // namespace tk
