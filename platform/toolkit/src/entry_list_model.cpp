/*
 * Turns items with children into the flat rows a list view needs. Each row holds the index of its
 * item and of a child, where -1 means the item itself; texts and kinds are looked up through this
 * table. Opening or closing a group only adds or removes rows there and never touches the items.
 * setItems replaces everything and starts with all groups closed.
 */
#include "entry_list_model_p.h"

#include "entry_delegate_p.h"
#include <QAccessible>
#include <QThreadPool>
#include <QWidget>

#include <utility>

namespace tk {

namespace {
// Rows from this many on are freed on a thread of the pool when they are replaced: a long list's
// strings would hold the UI thread for a while.
constexpr qsizetype kReleaseOffThreadRows = 2000;

// Children count whether or not their group is open: 100 groups of 30 make 3100, enough to be
// freed on the pool.
qsizetype rowsOf(const QList<ListItem>& items) {
    qsizetype rows = items.size();
    for (const ListItem& item : items)
        rows += item.children.size();
    return rows;
}
} // namespace

void EntryListModel::setItems(QList<ListItem> items, QList<int> widgetItems) {
    beginResetModel();
    // The old items are kept until the reset is over, so that freeing them does not hold up the
    // views.
    QList<ListItem> replaced = std::exchange(m_items, std::move(items));
    m_widgetItems = std::move(widgetItems);
    m_expanded = QVector<bool>(m_items.size(), false);
    m_rows.clear();
    m_rows.reserve(m_items.size());
    for (int i = 0; i < m_items.size(); ++i)
        m_rows.append({i, -1});
    endResetModel();
    if (rowsOf(replaced) >= kReleaseOffThreadRows) // the items only point at their widgets
        QThreadPool::globalInstance()->start([replaced = std::move(replaced)]() mutable {
            // Moving the list into a local frees it when this function ends, on the pool's thread.
            const QList<ListItem> gone = std::move(replaced);
            Q_UNUSED(gone);
        });
}

QList<int> EntryListModel::widgetRows() const {
    QList<int> rows;
    if (m_widgetItems.isEmpty())
        return rows;
    // Only the rows' own table is read (the children of open groups shift the rows).
    qsizetype next = 0;
    // Both lists ascend, so one pass is enough. With widgets at items 0 and 3, and item 1 an open
    // group of two, the rows are item 0, item 1, its two children, item 2 and item 3, which gives
    // rows 0 and 5. The pass stops at the last widget.
    for (int row = 0; row < m_rows.size() && next < m_widgetItems.size(); ++row) {
        const Row& r = m_rows[row];
        if (r.child < 0 && r.item == m_widgetItems[next]) {
            rows.append(row);
            ++next;
        }
    }
    return rows;
}

QVariant EntryListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const ListItem& it = item(index.row());
    switch (role) {
    case Qt::AccessibleTextRole:
        // A widget row is named by what it shows (its accessible name, else its entries' titles).
        if (it.widget && it.title.isEmpty()) {
            if (!it.widget->accessibleName().isEmpty())
                return it.widget->accessibleName();
            QStringList names;
            for (QWidget* child : it.widget->findChildren<QWidget*>())
                if (child->focusPolicy() & Qt::TabFocus)
                    if (QAccessibleInterface* node = QAccessible::queryAccessibleInterface(child);
                        node && !node->text(QAccessible::Name).isEmpty())
                        names << node->text(QAccessible::Name);
            return names.join(QStringLiteral(", "));
        }
        [[fallthrough]];
    case Qt::DisplayRole:
        if (it.subtitle.isEmpty())
            return it.title;
        return it.title + QStringLiteral(", ") + (it.subtitleMarkup ? markupText(it.subtitle) : it.subtitle);
    case Qt::UserRole:
        return it.data;
    default:
        return {};
    }
}

// A row that cannot be activated gets no flags at all, so the view treats it as disabled.
Qt::ItemFlags EntryListModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return isActivatable(index.row()) ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// Any row number may be passed, even the -1 of an invalid index; kind, item and isExpanded do not
// check theirs.
bool EntryListModel::isActivatable(int row) const {
    if (row < 0 || row >= m_rows.size())
        return false;
    switch (kind(row)) {
    case EntryRow:
    case GroupRow:
    case ChildRow: {
        const ListItem& it = item(row);
        return it.enabled && (it.kind == ListItem::Entry || it.kind == ListItem::Group);
    }
    default:
        return false;
    }
}

EntryListModel::RowKind EntryListModel::kind(int row) const {
    const Row& r = m_rows[row];
    // Every child is a ChildRow, whatever kind its item has; callers that care look at the item's
    // own kind.
    if (r.child >= 0)
        return ChildRow;
    switch (m_items[r.item].kind) {
    case ListItem::Heading:
        return HeadingRow;
    case ListItem::Entry:
        return EntryRow;
    case ListItem::Group:
        return GroupRow;
    case ListItem::Notice:
        return NoticeRow;
    case ListItem::Widget:
        return WidgetRow;
    }
    return EntryRow;
}

const ListItem& EntryListModel::item(int row) const {
    const Row& r = m_rows[row];
    return r.child >= 0 ? m_items[r.item].children[r.child] : m_items[r.item];
}

bool EntryListModel::isExpanded(int row) const {
    const Row& r = m_rows[row];
    // A child answers false even while its group is open.
    return r.child < 0 && m_expanded[r.item];
}

bool EntryListModel::isLastChild(int row) const {
    const Row& r = m_rows[row];
    return r.child >= 0 && r.child == m_items[r.item].children.size() - 1;
}

void EntryListModel::toggle(int row) {
    if (row < 0 || row >= m_rows.size() || kind(row) != GroupRow)
        return;
    const int itemIndex = m_rows[row].item;
    const int children = int(m_items[itemIndex].children.size());
    if (!m_expanded[itemIndex]) {
        // The flag changes before the views hear of the new rows, so a size they ask for during
        // the insertion already fits the open group.
        m_expanded[itemIndex] = true;
        if (children > 0) {
            // The range includes both ends and must be announced before the table changes: a group
            // at row 4 with three children inserts rows 5 to 7.
            beginInsertRows({}, row + 1, row + children);
            QVector<Row> added;
            added.reserve(children);
            for (int c = 0; c < children; ++c)
                added.append({itemIndex, c});
            // Inserting all the places at once moves the rows below only once, however many
            // children there are.
            m_rows.insert(row + 1, children, Row{});
            std::copy(added.begin(), added.end(), m_rows.begin() + row + 1);
            endInsertRows();
        }
    } else {
        m_expanded[itemIndex] = false;
        if (children > 0) {
            beginRemoveRows({}, row + 1, row + children);
            m_rows.remove(row + 1, children);
            endRemoveRows();
        }
    }
    // The group's own row changes as well, in its arrow and its height, even when it has no
    // children.
    emit dataChanged(index(row), index(row));
}

} // namespace tk
