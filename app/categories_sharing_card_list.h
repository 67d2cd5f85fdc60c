#pragma once

#include <QList>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QString>

#include <functional>

class CardListModel;

// One entry of a card's menu.
struct CardMenuEntry {
    QString text;
    std::function<void()> onTrigger;
    bool enabled = true;
};

// One row of a CardList: either a widget of the screen (a header, a notice) or a card drawn by the
// list: leading icon, title (one line, elided, the whole title as tooltip), an optional chip under it,
// a subtitle of one or more lines and a menu button.
struct CardRow {
    QWidget* widget = nullptr; // a widget row; the list takes ownership
    QString icon;
    QString title;
    QString chip;
    QString subtitle; // lines separated by "\n"
    QList<CardMenuEntry> menu;
    bool menuEnabled = true;
    bool checked = false;   // for checkable rows: the check box drawn in place of the icon
    bool checkable = false; // a click, Enter or Space toggles the row (onToggle)
    std::function<void()> onToggle;
    std::function<void()> onDelete; // the Delete key on the focused card

    static CardRow custom(QWidget* widget) {
        CardRow row;
        row.widget = widget;
        return row;
    }
};

// The long list of the category and folder screens: only the cards in view are painted and no card is
// a widget, so thousands of categories stay smooth. A card's menu opens from its button, a right click,
// the context-menu key or Shift+F10; Delete on a focused card runs its delete action.
class CardList : public QListView {
    Q_OBJECT
public:
    explicit CardList(QWidget* parent = nullptr);
    ~CardList() override;

    void setRows(QList<CardRow> rows);
    // Replaces one card row in place (a check box toggled) without rebuilding the list.
    void updateRow(int row, CardRow card);
    int rowCount() const;
    const CardRow* rowAt(int row) const;
    // Cards without background, margins or menu (the rows of a dialog's list).
    void setFlat(bool flat);
    bool isFlat() const { return m_flat; }

    // Opens the menu of the card at `row` under its menu button; null when it has none or it is
    // disabled. The menu deletes itself once closed.
    QMenu* openMenu(int row);
    QMenu* openedMenu() const { return m_menu; }
    // The rectangle of the card's menu button, in viewport coordinates.
    QRect menuButtonRect(int row) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void installWidgets();
    void activate(int row);

    CardListModel* m_model;
    QPointer<QMenu> m_menu;
    bool m_flat = false;
};
