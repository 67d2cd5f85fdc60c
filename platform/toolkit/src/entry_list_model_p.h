#pragma once

#include <toolkit/list_item.h>

#include <QAbstractListModel>
#include <QVector>

namespace tk {

// The rows of an EntryList: the items flattened, with the children of open groups after them.
class EntryListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum RowKind { HeadingRow, EntryRow, GroupRow, ChildRow, NoticeRow, WidgetRow };
    struct Row {
        int item;
        int child; // -1 for the item itself
    };

    using QAbstractListModel::QAbstractListModel;

    // `widgetItems`: the indices of the Widget items (EntryList::prepare).
    void setItems(QList<ListItem> items, QList<int> widgetItems);
    const QList<ListItem>& items() const { return m_items; }
    const QList<int>& widgetItems() const { return m_widgetItems; }
    // The rows of the Widget items, in order.
    QList<int> widgetRows() const;

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    RowKind kind(int row) const;
    const ListItem& item(int row) const;
    bool isExpanded(int row) const;
    bool isLastChild(int row) const;
    // An entry or a group that is enabled: the only rows the keyboard focus stops on.
    bool isActivatable(int row) const;
    void toggle(int row);

private:
    QList<ListItem> m_items;
    QVector<Row> m_rows;
    QVector<bool> m_expanded;
    QList<int> m_widgetItems;
};

} // namespace tk
