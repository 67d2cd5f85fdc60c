/*
 * Shows items as cards in one scrolling list, with a model that turns them into rows and a
 * delegate that paints them. Mouse and keyboard both end in activateRow, which opens or closes a
 * group, or reports an entry through the signal and then the handler. The cursor moves only
 * between rows that can be activated. Widgets sit in holders that do not survive a model reset, so
 * setItems takes them out before it and installWidgets puts them back after it.
 */
#include <toolkit/entry_list.h>

#include "entry_delegate_p.h"
#include "entry_list_model_p.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tk {

namespace {
// Holds a screen's widget in a row; the view deletes holders on reset, never the widget itself.
class Holder : public QWidget {
public:
    // Adding the widget to the layout makes this holder its parent, so a holder deleted with the
    // widget still inside would delete it too.
    explicit Holder(QWidget* content) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
    }
};

const char* ownerProperty = "tkEntryListOwner";
} // namespace

EntryList::EntryList(QWidget* parent) : QListView(parent), m_model(new EntryListModel(this)) {
    setModel(m_model);
    setItemDelegate(new EntryDelegate(m_model, this));
    setUniformItemSizes(false);
    // Rows are laid out 500 at a time, with the event loop running in between, so a long list does
    // not block the window.
    setLayoutMode(QListView::Batched);
    setBatchSize(500);
    setResizeMode(QListView::Adjust);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setMouseTracking(true);
    // Hover has to be tracked without a pressed button, since the delegate paints it from the
    // row's state.
    viewport()->setAttribute(Qt::WA_Hover);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    setSpacing(0);
    verticalScrollBar()->setSingleStep(24);
    setFocusPolicy(Qt::StrongFocus);
}

EntryList::~EntryList() = default;

// Notes where the widgets are, in ascending order; EntryListModel::widgetRows relies on that
// order.
EntryList::Prepared EntryList::prepare(QList<ListItem> items) {
    Prepared prepared;
    for (int i = 0; i < items.size(); ++i)
        if (items[i].kind == ListItem::Widget)
            prepared.widgetItems.append(i);
    prepared.items = std::move(items);
    return prepared;
}

void EntryList::setItems(QList<ListItem> items) {
    setItems(prepare(std::move(items)));
}

void EntryList::setItems(Prepared prepared) {
    // Keep the screen's widgets alive through the reset: take them out of their holders.
    QSet<QWidget*> kept;
    for (const int index : std::as_const(prepared.widgetItems))
        if (QWidget* widget = prepared.items.at(index).widget)
            kept.insert(widget);
    for (const int index : m_model->widgetItems())
        if (QWidget* widget = m_model->items().at(index).widget) {
            widget->hide();
            // This has to happen before the model is reset, which destroys the holders. The list
            // owns the widgets it was given: one that is not among the new items is deleted later,
            // from the event loop.
            widget->setParent(this);
            if (!kept.contains(widget))
                widget->deleteLater();
        }
    // A list read again (after a screen opened from it closes) keeps the reader's place: the groups he
    // opened stay open (known by their data, else their title), and the row the keyboard is on is
    // found again by its title.
    const auto groupKey = [](const ListItem& item) {
        // Groups with the same key are not told apart: if one of them was open, all of them open
        // again.
        return item.data.isValid() ? item.data.toString() : item.title;
    };
    QSet<QString> open;
    for (int row = 0; row < m_model->rowCount(); ++row)
        if (m_model->isExpanded(row))
            open.insert(groupKey(m_model->item(row)));
    // Row and title are read now because the reset clears the current index and replaces the
    // items.
    const int previousRow = currentIndex().isValid() ? currentIndex().row() : -1;
    const QString previousTitle = previousRow >= 0 ? m_model->item(previousRow).title : QString();
    m_model->setItems(std::move(prepared.items), std::move(prepared.widgetItems));
    // The new groups all start closed, so a toggle opens them. Going from the bottom up keeps the
    // rows still to come in place: with groups at 2 and 5, opening 5 first leaves the other at 2,
    // while opening 2 first would push the second one down.
    for (int row = m_model->rowCount() - 1; row >= 0 && !open.isEmpty(); --row)
        if (m_model->kind(row) == EntryListModel::GroupRow && open.contains(groupKey(m_model->item(row))))
            m_model->toggle(row);
    installWidgets();
    // Without the focus nothing is chosen here; focusInEvent picks a row when the focus arrives.
    if (hasFocus()) {
        int row = -1;
        if (!previousTitle.isEmpty()) {
            // The search must return the candidate itself, which means that the row can be
            // activated, not just that it has the title.
            const auto same = [&](int candidate) {
                return candidate >= 0 && candidate < m_model->rowCount() &&
                       m_model->item(candidate).title == previousTitle &&
                       activatableFrom(candidate, +1) == candidate;
            };
            // The old position is tried first, so that among rows with equal titles the cursor
            // does not jump to an earlier one.
            if (same(previousRow))
                row = previousRow;
            for (int candidate = 0; row < 0 && candidate < m_model->rowCount(); ++candidate)
                if (same(candidate))
                    row = candidate;
        }
        if (row < 0)
            row = activatableFrom(0, +1);
        if (row >= 0)
            setCurrentIndex(m_model->index(row));
    }
}

const QList<ListItem>& EntryList::items() const {
    return m_model->items();
}

// There is one handler, and a later call replaces it; it runs after the activated signal.
EntryList* EntryList::onActivated(std::function<void(const ListItem&)> handler) {
    m_handler = std::move(handler);
    return this;
}

int EntryList::rowCount() const {
    return m_model->rowCount();
}

// The pointer leads into the model's own items and holds until the next setItems. A row out of
// range gives null.
const ListItem* EntryList::itemAt(int row) const {
    return row >= 0 && row < m_model->rowCount() ? &m_model->item(row) : nullptr;
}

void EntryList::toggleGroup(int row) {
    m_model->toggle(row);
    installWidgets();
}

bool EntryList::isGroupExpanded(int row) const {
    return row >= 0 && row < m_model->rowCount() && m_model->isExpanded(row);
}

void EntryList::activateRow(int row) {
    if (row < 0 || row >= m_model->rowCount())
        return;
    switch (m_model->kind(row)) {
    case EntryListModel::GroupRow:
        toggleGroup(row);
        return;
    case EntryListModel::EntryRow:
    case EntryListModel::ChildRow: {
        // This is a copy because the signal or the handler may call setItems, which would replace
        // the item while it is still in use.
        const ListItem item = m_model->item(row);
        // A child can be a notice, which does nothing when pressed.
        if (item.kind != ListItem::Entry || !item.enabled)
            return;
        emit activated(item);
        if (m_handler)
            m_handler(item);
        return;
    }
    default:
        return;
    }
}

// The search includes the row it starts from. A start outside the list gives -1, so callers can
// pass -1 or the row count without checking.
int EntryList::activatableFrom(int row, int step) const {
    for (int r = row; r >= 0 && r < m_model->rowCount(); r += step)
        if (m_model->isActivatable(r))
            return r;
    return -1;
}

QModelIndex EntryList::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    const int rows = m_model->rowCount();
    const QModelIndex current = currentIndex();
    const int from = current.isValid() ? current.row() : -1;
    int target = -1;
    switch (action) {
    case MoveUp:
    case MovePrevious:
        // With no current row, Up starts from the end of the list; Down starts from the top, as
        // from + 1 is then 0.
        target = from < 0 ? activatableFrom(rows - 1, -1) : activatableFrom(from - 1, -1);
        if (target < 0)
            target = from; // stays on the first row that can be activated
        break;
    case MoveDown:
    case MoveNext:
        target = activatableFrom(from + 1, +1);
        if (target < 0)
            target = from;
        break;
    case MoveHome:
        target = activatableFrom(0, +1);
        break;
    case MoveEnd:
        target = activatableFrom(rows - 1, -1);
        break;
    case MovePageUp:
    case MovePageDown: {
        // The base class works out how far a page reaches, but may land on a heading. The search
        // goes on in the same direction and turns back only if nothing is left there: a page down
        // onto a notice in the last row ends on the nearest row above it that can be activated.
        const QModelIndex moved = QListView::moveCursor(action, modifiers);
        const int step = action == MovePageUp ? -1 : +1;
        const int start = moved.isValid() ? moved.row() : (step < 0 ? 0 : rows - 1);
        target = activatableFrom(start, step);
        if (target < 0)
            target = activatableFrom(start, -step);
        break;
    }
    default:
        return QListView::moveCursor(action, modifiers);
    }
    return target >= 0 ? m_model->index(target) : QModelIndex();
}

void EntryList::focusInEvent(QFocusEvent* event) {
    // The focus lands on a row that can be activated, so that its indicator is drawn at once.
    if (!m_model->isActivatable(currentIndex().row())) {
        // This is also reached with no current index: its row is -1, which isActivatable turns
        // down.
        const int first = activatableFrom(0, +1);
        if (first >= 0)
            setCurrentIndex(m_model->index(first));
    }
    QListView::focusInEvent(event);
    // A screen reader hears the row the focus lands on, after the list (whose own focus event Qt
    // sends once this handler returns).
    QMetaObject::invokeMethod(
        this,
        [this] {
            // By the time this queued call runs the focus may have moved on or the items may have
            // been replaced, so both are checked again.
            if (hasFocus() && currentIndex().isValid()) {
                QAccessibleEvent focus(this, QAccessible::Focus);
                focus.setChild(currentIndex().row());
                QAccessible::updateAccessibility(&focus);
            }
        },
        Qt::QueuedConnection);
}

void EntryList::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (currentIndex().isValid()) {
            activateRow(currentIndex().row());
            // The key is used up here; with no current row it goes on to the base class.
            return;
        }
        break;
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

void EntryList::mouseReleaseEvent(QMouseEvent* event) {
    // The row is looked up before the base class handles the release.
    const QModelIndex index = indexAt(event->position().toPoint());
    QListView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && index.isValid())
        activateRow(index.row());
}

void EntryList::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // Widget rows may change height with the width.
    if (!m_model->widgetItems().isEmpty())
        scheduleDelayedItemsLayout();
}

void EntryList::installWidgets() {
    for (const int row : m_model->widgetRows()) {
        QWidget* widget = m_model->item(row).widget;
        // A row that still has its holder is left alone, so this can be called again after every
        // toggle.
        if (!widget || indexWidget(m_model->index(row)))
            continue;
        widget->setProperty(ownerProperty, true);
        auto* holder = new Holder(widget);
        // setItems hid the widget explicitly, and it would stay hidden in its new holder without
        // this.
        widget->show();
        setIndexWidget(m_model->index(row), holder);
    }
}

} // namespace tk
