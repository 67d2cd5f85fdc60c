/*
 * Lays out items on one line while they fit and otherwise gives the first item a full-width line
 * and wraps the others beneath it. The size queries and the actual placement share one routine,
 * arrange(), which either only measures or also moves the items, so the reported height and the
 * placement follow the same line breaks. Item order matters, because the first item added takes
 * the spare room. Items that report themselves empty, such as hidden widgets, take no space.
 */
#include <toolkit/wrap_row.h>

#include <QWidget>

namespace tk {

WrapRow::WrapRow(QWidget* parent) : QLayout(parent) {
    setSpacing(8);
}

// The items belong to the layout and are deleted here, while takeAt() still resolves to this
// class. Deleting a widget's item leaves the widget itself alone.
WrapRow::~WrapRow() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void WrapRow::addItem(QLayoutItem* item) {
    m_items.append(item);
}

// An index out of range gives null, which is what ends the loop in the destructor.
QLayoutItem* WrapRow::takeAt(int index) {
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int WrapRow::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), false);
}

// Asks for the width that keeps the shown items on one line, with gaps only between them.
QSize WrapRow::sizeHint() const {
    int width = 0;
    int height = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        width += item->sizeHint().width() + (width > 0 ? spacing() : 0);
        height = qMax(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

QSize WrapRow::minimumSize() const {
    // As narrow as its widest item: everything else wraps.
    int width = 0;
    for (QLayoutItem* item : m_items)
        if (!item->isEmpty())
            width = qMax(width, item->minimumSize().width());
    const QMargins m = contentsMargins();
    // The margins go into the width first because arrange() takes them off again; the height is
    // the one needed at this narrowest width.
    return {width + m.left() + m.right(), heightForWidth(width + m.left() + m.right())};
}

void WrapRow::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// Returns the height used, margins included, or 0 when nothing is shown. Items move only when
// apply is true.
int WrapRow::arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    QList<QLayoutItem*> shown;
    for (QLayoutItem* item : m_items)
        if (!item->isEmpty())
            shown.append(item);
    if (shown.isEmpty())
        return 0;
    const int gap = spacing();
    int total = 0;
    for (QLayoutItem* item : shown)
        total += item->sizeHint().width() + (total > 0 ? gap : 0);

    struct Line {
        QList<QLayoutItem*> items;
        int height = 0;
    };
    QList<Line> lines;
    // With a gap of 8, widths 200, 60 and 60 need 336: at 400 they share one line, at 300 the
    // first stands alone and the other two (128) go below.
    if (total <= area.width()) {
        lines.append({shown, 0});
    } else {
        lines.append({{shown.first()}, 0});
        Line line;
        int used = 0;
        for (qsizetype i = 1; i < shown.size(); ++i) {
            const int w = qMin(shown[i]->sizeHint().width(), area.width());
            // A line takes its first item unconditionally, and widths are capped at the area, so
            // an overlong item cannot produce an empty line.
            if (!line.items.isEmpty() && used + gap + w > area.width()) {
                lines.append(line);
                line = {};
                used = 0;
            }
            used += (line.items.isEmpty() ? 0 : gap) + w;
            line.items.append(shown[i]);
        }
        if (!line.items.isEmpty())
            lines.append(line);
    }
    int y = area.top();
    for (qsizetype l = 0; l < lines.size(); ++l) {
        Line& line = lines[l];
        for (QLayoutItem* item : line.items) {
            // Height for width counts only for an item alone on its line, where it can be measured
            // at the full width.
            const int h = item->hasHeightForWidth() && line.items.size() == 1
                              ? item->heightForWidth(area.width())
                              : item->sizeHint().height();
            line.height = qMax(line.height, h);
        }
        if (apply) {
            const bool single = lines.size() == 1;
            int x = area.left();
            if (single) {
                // Title on the left with the spare room, buttons on the right.
                int buttons = 0;
                for (qsizetype i = 1; i < line.items.size(); ++i)
                    buttons += line.items[i]->sizeHint().width() + gap;
                // In an area of 400 with two 60-wide buttons and a gap of 8, buttons is 136 and
                // lead 264; the buttons start at 272 and 340 and end flush at 400.
                const int lead = area.width() - buttons;
                line.items.first()->setGeometry(QRect(x, y, lead, line.height));
                x += lead + gap;
                for (qsizetype i = 1; i < line.items.size(); ++i) {
                    QLayoutItem* item = line.items[i];
                    const int w = item->sizeHint().width();
                    const int h = qMin(item->sizeHint().height(), line.height);
                    item->setGeometry(QRect(x, y + (line.height - h) / 2, w, h));
                    x += w + gap;
                }
            } else {
                for (QLayoutItem* item : line.items) {
                    const int w = l == 0 ? area.width() : qMin(item->sizeHint().width(), area.width());
                    const int h = qMin(item->sizeHint().height(), line.height);
                    item->setGeometry(QRect(x, y + (line.height - h) / 2, w, l == 0 ? line.height : h));
                    x += w + gap;
                }
            }
        }
        y += line.height + (l + 1 < lines.size() ? gap : 0);
    }
    return y - area.top() + contentsMargins().top() + contentsMargins().bottom();
}

} // namespace tk
