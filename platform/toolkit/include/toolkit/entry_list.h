#pragma once

#include <toolkit/list_item.h>

#include <QListView>

#include <functional>

namespace tk {

class EntryListModel;

// A long list drawn by a delegate: only the rows in view are painted and no row is a widget (but
// for Widget rows), so 20,000 entries stay responsive. Entries are cards (radius 18, margins 16/6);
// groups are expandable cards that start collapsed. A click, Enter or Space activates an entry.
//
//     auto* list = page->setBody(new tk::EntryList);
//     list->setItems({tk::ListItem::heading("Scans récents"),
//                     tk::ListItem::entry("description", doc.name, line, index)});
//     list->onActivated([this](const tk::ListItem& item) { _openDocument(item.data.toInt()); });
class EntryList : public QListView {
    Q_OBJECT
public:
    explicit EntryList(QWidget* parent = nullptr);
    ~EntryList() override;

    // New rows in place of the old; the groups that were open stay open, and a list with the keyboard
    // keeps it on the row it was on (found by its title), else on its first row that can be activated.
    void setItems(QList<ListItem> items);
    // Items made ready for setItems on any thread: a long list's items are then not all read again on
    // the UI thread (a list made by a worker thread lies in another core's cache).
    struct Prepared {
        QList<ListItem> items;
        QList<int> widgetItems; // the indices of the Widget items
    };
    static Prepared prepare(QList<ListItem> items);
    void setItems(Prepared prepared);
    const QList<ListItem>& items() const;
    EntryList* onActivated(std::function<void(const ListItem&)> handler);
    // Rows currently in the model (headings, entries, open groups' children...).
    int rowCount() const;
    const ListItem* itemAt(int row) const;
    // Opens or closes the group at `row` (a no-op for other rows).
    void toggleGroup(int row);
    bool isGroupExpanded(int row) const;
    void activateRow(int row);

signals:
    void activated(const tk::ListItem& item);

protected:
    // Arrows, Page Up/Down, Home and End move only over rows that can be activated.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void installWidgets();
    // The nearest row from `row` in direction `step` (+1 or -1) that can be activated, -1 if none.
    int activatableFrom(int row, int step) const;

    EntryListModel* m_model;
    std::function<void(const ListItem&)> m_handler;
};

} // namespace tk
