#include <toolkit/focus_order.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDebug>
#include <QScrollArea>

#include <algorithm>

namespace tk {

namespace {

bool takesTabFocus(const QWidget* w, const QWidget* scope) {
    return (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->isVisibleTo(scope) && w->isVisible() &&
           w->isEnabled();
}

// Where a control is seen, in the coordinates of `scope`; an empty rectangle when it is not a stop.
QRect placeOf(QWidget* w, QWidget* scope) {
    QRect rect(w->mapTo(scope, QPoint(0, 0)), w->size());
    // A list is one stop, where its first row that can be activated is seen.
    if (auto* list = qobject_cast<QAbstractItemView*>(w); list && list->model()) {
        int row = 0;
        const int rows = list->model()->rowCount(list->rootIndex());
        while (row < rows && !(list->model()->flags(list->model()->index(row, 0)) & Qt::ItemIsEnabled))
            ++row;
        if (row == rows)
            return {};
        const QRect first = list->visualRect(list->model()->index(row, 0));
        const QRect row0(list->viewport()->mapTo(scope, first.topLeft()), first.size());
        // A row scrolled out of sight counts at the list's edge, never above the controls before it.
        rect = row0.intersected(rect).isEmpty() ? QRect(rect.topLeft(), QSize(rect.width(), 1)) : row0;
    }
    return rect;
}

// The outermost scroll area between `w` and `scope` (excluded), or null.
QScrollArea* scrollAreaOf(QWidget* w, QWidget* scope) {
    QScrollArea* outer = nullptr;
    for (QWidget* p = w->parentWidget(); p && p != scope; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p);
            area && area->widget() && area->widget()->isAncestorOf(w))
            outer = area;
    return outer;
}

// Stops sorted into lines: top to bottom, then left to right within a line.
template <typename Stop> QList<Stop> inLines(QList<Stop> stops) {
    std::sort(stops.begin(), stops.end(), [](const Stop& a, const Stop& b) {
        return a.rect.top() != b.rect.top() ? a.rect.top() < b.rect.top() : a.chain < b.chain;
    });
    // Lines: a stop joins the line of the first stop whose height holds its vertical middle.
    QList<Stop> ordered;
    for (qsizetype i = 0; i < stops.size();) {
        const QRect anchor = stops[i].rect;
        qsizetype end = i + 1;
        while (end < stops.size() && stops[end].rect.center().y() <= anchor.bottom())
            ++end;
        QList<Stop> line(stops.begin() + i, stops.begin() + end);
        std::stable_sort(line.begin(), line.end(),
                         [](const Stop& a, const Stop& b) { return a.rect.left() < b.rect.left(); });
        ordered += line;
        i = end;
    }
    return ordered;
}

} // namespace

QList<QWidget*> focusOrder(QWidget* scope) {
    // A stop, or a scroll area of the scope standing for the stops inside it: those come where the area
    // is, in their order within its content, so that controls scrolled below its edge still come
    // before the controls under the area (a bottom bar).
    struct Stop {
        QWidget* widget;
        QRect rect;
        int chain; // position in Qt's own chain: the tie-break
        QScrollArea* area = nullptr;
    };
    QList<Stop> stops;
    if (!scope)
        return {};
    int position = 0;
    // Qt's focus chain holds every widget of the window once; walk it from the scope.
    QWidget* w = scope;
    do {
        if (w != scope && scope->isAncestorOf(w) && takesTabFocus(w, scope)) {
            if (QScrollArea* area = scrollAreaOf(w, scope)) {
                if (std::none_of(stops.cbegin(), stops.cend(),
                                 [area](const Stop& s) { return s.area == area; }))
                    stops.append(
                        {area, QRect(area->mapTo(scope, QPoint(0, 0)), area->size()), position, area});
            } else if (const QRect rect = placeOf(w, scope); !rect.isEmpty()) {
                stops.append({w, rect, position});
            }
        }
        ++position;
        w = w->nextInFocusChain();
    } while (w && w != scope);

    QList<QWidget*> result;
    for (const Stop& stop : inLines(stops)) {
        if (stop.area)
            result += focusOrder(stop.area->widget());
        else
            result.append(stop.widget);
    }
    return result;
}

bool focusNextInOrder(QWidget* scope, bool next) {
    const QList<QWidget*> order = focusOrder(scope);
    if (order.isEmpty())
        return false;
    QWidget* focus = QApplication::focusWidget();
    qsizetype index = -1;
    for (qsizetype i = 0; i < order.size() && index < 0; ++i)
        if (order[i] == focus || (focus && order[i]->isAncestorOf(focus)))
            index = i;
    const qsizetype count = order.size();
    index = index < 0 ? (next ? 0 : count - 1) : (index + (next ? 1 : -1) + count) % count;
    QWidget* target = order[index];
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    for (QWidget* p = target->parentWidget(); p && p != scope->parentWidget(); p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p))
            area->ensureWidgetVisible(target);
    return true;
}

QWidget* focusFirst(QWidget* scope) {
    if (!scope)
        return nullptr;
    if (QWidget* proxy = scope->focusProxy()) {
        proxy->setFocus(Qt::OtherFocusReason);
        return proxy;
    }
    for (QWidget* w : focusOrder(scope)) {
        if (w->objectName() == QLatin1String("tkBackButton"))
            continue;
        w->setFocus(Qt::OtherFocusReason);
        return w;
    }
    return nullptr;
}

} // namespace tk
