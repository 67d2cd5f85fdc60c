/*
 * Gives assistive technology a view of the toolkit's custom-drawn widgets through Qt's
 * accessibility interfaces. Once installAccessibility() has run, Qt calls factory() with a class
 * name and object, and gets back an adapter that reads the widget's state whenever it is asked.
 * The entry list and the navigation bar also create nodes for parts that have no widget of their
 * own; they make them on demand, register them with Qt and delete them by id in their destructors.
 * Progress changes go the other way: announceProgress() pushes events that the progress adapter's
 * values must agree with.
 */
#include <toolkit/accessibility.h>
#include <toolkit/card.h>
#include <toolkit/circular_progress.h>
#include <toolkit/entry_list.h>
#include <toolkit/linear_progress.h>
#include <toolkit/list_entry.h>
#include <toolkit/navigation_bar.h>
#include <toolkit/signature_pad.h>
#include <toolkit/snack_area.h>

#include "entry_delegate_p.h"
#include "entry_list_model_p.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>

namespace tk {

namespace {

// A widget whose name is the text of its labels (a clickable card holds an entry or labels).
QString textOf(const QWidget* w) {
    // A name set on the widget itself wins over anything gathered from its children.
    if (!w->accessibleName().isEmpty())
        return w->accessibleName();
    QStringList parts;
    // The search covers all descendants, not just direct children. Visibility is tested relative
    // to `w`, so the name is the same while `w` itself is hidden, and only parts hidden inside it
    // are left out.
    for (const QWidget* child : w->findChildren<QWidget*>())
        if (child->isVisibleTo(w)) {
            // A named entry stands for the whole card: its name is returned alone and any label
            // texts collected before it are dropped.
            if (auto* entry = qobject_cast<const ListEntry*>(child);
                entry && !entry->accessibleName().isEmpty())
                return entry->accessibleName();
            // Without a named entry the label texts are joined in the order they are found, so
            // labels "Contrat" and "3 pages" give "Contrat 3 pages".
            if (auto* label = qobject_cast<const QLabel*>(child); label && !label->text().isEmpty())
                parts << label->text();
        }
    return parts.join(u' ');
}

// An entry or a clickable card: a button that a screen reader presses as a click would.
class AccessibleButton : public QAccessibleWidget {
public:
    explicit AccessibleButton(QWidget* w) : QAccessibleWidget(w, QAccessible::Button) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return textOf(widget());
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        // The press action is offered only while Tab can reach the widget, and it goes first in
        // the list, ahead of the base class's actions.
        if (widget()->focusPolicy() & Qt::TabFocus)
            names.prepend(pressAction());
        return names;
    }
    // "clicked" is looked up by name at run time, which lets one class serve both entries and
    // cards without a common base. Both must therefore keep a `clicked` that can be invoked
    // without arguments; a rename would still compile but the press would do nothing. The queued
    // call is dropped if the widget is destroyed first.
    void doAction(const QString& action) override {
        // Later, from the event loop: the click may open a screen or close the sheet that holds it.
        if (action == pressAction() && widget()->isEnabled())
            QMetaObject::invokeMethod(widget(), "clicked", Qt::QueuedConnection);
        else
            QAccessibleWidget::doAction(action);
    }
};

// A page is a container: it takes the focus on a click (so that a click beside a field takes the focus
// off it) but is no stop of Tab, so a screen reader is not told of an unnamed focusable pane.
class AccessiblePage : public QAccessibleWidget {
public:
    explicit AccessiblePage(QWidget* w) : QAccessibleWidget(w, QAccessible::Pane) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (!(widget()->focusPolicy() & Qt::TabFocus))
            s.focusable = false;
        return s;
    }
};

// The drawing pad: a canvas whose description says whether something is drawn.
class AccessiblePad : public QAccessibleWidget {
public:
    explicit AccessiblePad(SignaturePad* pad) : QAccessibleWidget(pad, QAccessible::Canvas) {}
    QString text(QAccessible::Text t) const override {
        const auto* pad = static_cast<const SignaturePad*>(widget());
        // The built-in name is only a fallback for a pad without an accessible name, whereas the
        // description is always derived from the strokes.
        if (t == QAccessible::Name && pad->accessibleName().isEmpty())
            return QStringLiteral("Zone de signature");
        if (t == QAccessible::Description)
            return pad->isEmpty()
                       ? QStringLiteral("Vide : dessinez la signature avec la souris, un stylet ou le doigt")
                       : QStringLiteral("Signature dessinée (%1 trait(s))").arg(pad->strokes().size());
        return QAccessibleWidget::text(t);
    }
};

// One row of an entry list: an entry (a list item that can be pressed), a group, a heading or a notice.
class AccessibleRow : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    AccessibleRow(EntryList* list, int row) : m_list(list), m_row(row) {}
    // The row number is fixed while the list may shrink: with 5 rows left, the node for row 5
    // becomes invalid, and it is valid again once a sixth row exists. The text, state and action
    // methods check this before they touch an item.
    bool isValid() const override { return m_list && m_row < m_list->rowCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_list->window()->windowHandle(); }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_list); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    // The action interface is a second base class, so its address differs from that of the node;
    // the static_cast makes the adjustment that a plain `this` turned into void* would miss.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QString text(QAccessible::Text t) const override {
        const ListItem* item = isValid() ? m_list->itemAt(m_row) : nullptr;
        if (!item)
            return {};
        // An item without a title is named by its subtitle. It then gets no description, so the
        // same text is not read twice.
        if (t == QAccessible::Name)
            return item->title.isEmpty() ? item->subtitle : item->title;
        if (t == QAccessible::Description && !item->title.isEmpty())
            return item->subtitleMarkup ? markupText(item->subtitle) : item->subtitle;
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid())
            return {};
        // visualRect() is in viewport coordinates, so the viewport, not the list around it, has to
        // map it to the screen.
        const QRect r = m_list->visualRect(m_list->model()->index(m_row, 0));
        return QRect(m_list->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override {
        const ListItem* item = isValid() ? m_list->itemAt(m_row) : nullptr;
        if (item && item->kind == ListItem::Heading)
            return QAccessible::Heading;
        if (item && item->kind == ListItem::Notice)
            return QAccessible::StaticText;
        return QAccessible::ListItem;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        const ListItem* item = isValid() ? m_list->itemAt(m_row) : nullptr;
        if (!item) {
            s.invalid = true;
            return s;
        }
        const QModelIndex index = m_list->model()->index(m_row, 0);
        // The model's flags decide whether a row can take focus or be pressed; actionNames() uses
        // the same test, so the two must stay in step.
        const bool activatable = m_list->model()->flags(index) & Qt::ItemIsEnabled;
        s.focusable = activatable;
        // Keyboard focus stays on the list widget, so a row counts as focused only when the list
        // has the focus and the row is the current one.
        s.focused = activatable && m_list->hasFocus() && m_list->currentIndex() == index;
        s.active = s.focused;
        // Only entries and groups can be reported as disabled; a heading or a notice is not, even
        // when it cannot be activated.
        s.disabled = (item->kind == ListItem::Entry || item->kind == ListItem::Group) && !item->enabled;
        s.expandable = item->kind == ListItem::Group;
        s.expanded = s.expandable && m_list->isGroupExpanded(m_row);
        s.collapsed = s.expandable && !s.expanded;
        // A row that is partly scrolled out still intersects the viewport and counts as on screen.
        s.offscreen = !m_list->viewport()->rect().intersects(m_list->visualRect(index));
        s.invisible = !m_list->isVisible();
        return s;
    }
    QStringList actionNames() const override {
        if (!isValid() || !(m_list->model()->flags(m_list->model()->index(m_row, 0)) & Qt::ItemIsEnabled))
            return {};
        return {pressAction(), setFocusAction()};
    }
    void doAction(const QString& action) override {
        if (!isValid())
            return;
        if (action == setFocusAction()) {
            m_list->setFocus(Qt::OtherFocusReason);
            m_list->setCurrentIndex(m_list->model()->index(m_row, 0));
        } else if (action == pressAction()) {
            // Later: the row may open a screen or rebuild the list that holds it.
            QMetaObject::invokeMethod(
                m_list,
                [list = m_list, row = m_row] {
                    // The lambda holds copies of the list pointer and the row instead of `this`,
                    // because the node may be deleted before the event loop gets here.
                    if (list)
                        list->activateRow(row);
                },
                Qt::QueuedConnection);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    EntryList* list() const { return m_list; }
    int row() const { return m_row; }

private:
    // Turns null when the list is destroyed, which is what isValid() relies on.
    QPointer<EntryList> m_list;
    int m_row;
};

// An entry list as its rows: the rows drawn by the delegate as nodes of their own, the widget rows
// (a header with buttons, a card) as their widgets, so that their controls are in the tree too.
class AccessibleEntryList : public QAccessibleWidget {
public:
    explicit AccessibleEntryList(EntryList* list) : QAccessibleWidget(list, QAccessible::List) {}
    ~AccessibleEntryList() override {
        // Registration handed the nodes to Qt's cache, so they are released by id and not with
        // delete.
        for (QAccessible::Id id : std::as_const(m_rows))
            QAccessible::deleteAccessibleInterface(id);
    }
    EntryList* list() const { return static_cast<EntryList*>(widget()); }
    int childCount() const override { return list()->rowCount(); }
    QAccessibleInterface* child(int row) const override {
        if (row < 0 || row >= list()->rowCount())
            return nullptr;
        // The widget is looked up before the cache, so a row that has gained a widget is answered
        // by that widget even if a drawn node was made for it earlier.
        if (QWidget* shown = list()->indexWidget(list()->model()->index(row, 0)))
            return QAccessible::queryAccessibleInterface(shown);
        // A row's node reads its row when asked, so it stays right when the items change.
        if (!m_rows.contains(row))
            m_rows.insert(row, QAccessible::registerAccessibleInterface(new AccessibleRow(list(), row)));
        return QAccessible::accessibleInterface(m_rows.value(row));
    }
    // Asked for each child as a screen reader walks the list: no walk over all the rows.
    int indexOfChild(const QAccessibleInterface* child) const override {
        // A node knows its own list and row, so no search is needed. Nodes of another list, or of
        // a row that no longer exists, give -1.
        if (auto* row = dynamic_cast<const AccessibleRow*>(child))
            return row->list() == list() && row->isValid() ? row->row() : -1;
        if (auto* w = child ? qobject_cast<QWidget*>(child->object()) : nullptr)
            for (const int row : static_cast<EntryListModel*>(list()->model())->widgetRows())
                if (list()->indexWidget(list()->model()->index(row, 0)) == w)
                    return row;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // The point comes in screen coordinates, while indexAt() expects viewport coordinates.
        const QPoint at = list()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = list()->indexAt(at);
        return index.isValid() ? child(index.row()) : nullptr;
    }

private:
    // Ids of the nodes made so far, by row; mutable because the const child() fills it. Nodes of
    // rows that have gone stay here, invalid, until the destructor runs.
    mutable QHash<int, QAccessible::Id> m_rows;
};

// One destination of the bottom bar.
class AccessibleDestination : public QAccessibleInterface {
public:
    // The index is not checked here; AccessibleNavigationBar::child() makes nodes only for indexes
    // below the bar's count.
    AccessibleDestination(NavigationBar* bar, int index) : m_bar(bar), m_index(index) {}
    bool isValid() const override { return m_bar; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_bar->window()->windowHandle(); }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_bar); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? m_bar->label(m_index) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        const QRect r = m_bar->destinationRect(m_index);
        return QRect(m_bar->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.selectable = true;
        s.selected = m_bar->currentIndex() == m_index;
        // The current destination is reported as both selected and checked, and the two always
        // have the same value.
        s.checkable = true;
        s.checked = s.selected;
        s.disabled = !m_bar->isEnabled();
        return s;
    }

private:
    QPointer<NavigationBar> m_bar;
    int m_index;
};

// The bottom bar as a list of page tabs. Nodes are created the first time child() is asked for an
// index and reused afterwards, so a destination keeps one identity for the reader.
class AccessibleNavigationBar : public QAccessibleWidget {
public:
    explicit AccessibleNavigationBar(NavigationBar* bar)
        : QAccessibleWidget(bar, QAccessible::PageTabList, QStringLiteral("Navigation")) {}
    ~AccessibleNavigationBar() override {
        for (QAccessible::Id id : std::as_const(m_children))
            QAccessible::deleteAccessibleInterface(id);
    }
    NavigationBar* bar() const { return static_cast<NavigationBar*>(widget()); }
    int childCount() const override { return bar()->count(); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= bar()->count())
            return nullptr;
        if (!m_children.contains(index)) {
            auto* node = new AccessibleDestination(bar(), index);
            m_children.insert(index, QAccessible::registerAccessibleInterface(node));
        }
        return QAccessible::accessibleInterface(m_children.value(index));
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Only nodes already handed out by child() are searched; any other interface gives -1.
        for (auto it = m_children.cbegin(); it != m_children.cend(); ++it)
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key();
        return -1;
    }

private:
    mutable QHash<int, QAccessible::Id> m_children;
};

// Progress as a value from 0 to 100; an indeterminate one has 0 as both bounds.
template <typename Progress>
class AccessibleProgress : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit AccessibleProgress(Progress* w) : QAccessibleWidget(w, QAccessible::ProgressBar) {}
    void* interface_cast(QAccessible::InterfaceType type) override {
        // Other types go to the base class, so the interfaces that QAccessibleWidget provides
        // remain available.
        return type == QAccessible::ValueInterface ? static_cast<QAccessibleValueInterface*>(this)
                                                   : QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return determinate() ? QString::number(percent()) + QStringLiteral(" %") : QString();
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return QStringLiteral("Progression");
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.busy = !determinate();
        return s;
    }
    QVariant currentValue() const override { return determinate() ? percent() : 0; }
    // Progress is read-only to assistive technology, so a value set from there is ignored.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return determinate() ? 100 : 0; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    Progress* progress() const { return static_cast<Progress*>(widget()); }
    // A negative value marks the progress as indeterminate; 0 is already a determinate value.
    bool determinate() const { return progress()->value() >= 0; }
    // Clamped before rounding: 0.426 gives 43 and 1.3 gives 100. announceProgress() uses the same
    // formula, and the two must match or an event would carry a different number from the one read
    // back.
    int percent() const { return qRound(qBound(0.0, progress()->value(), 1.0) * 100); }
};

// The message area as an alert whose name is the message on screen at the moment of asking, and is
// empty between messages.
class AccessibleSnacks : public QAccessibleWidget {
public:
    explicit AccessibleSnacks(SnackArea* area) : QAccessibleWidget(area, QAccessible::AlertMessage) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return static_cast<SnackArea*>(widget())->currentText();
        return QAccessibleWidget::text(t);
    }
};

// Qt tries the object's own class name first and then those of its base classes, so returning null
// passes the question on and a subclass of Page is still matched as "tk::Page". The names must
// include the namespace, as the meta-object reports them. Each static_cast relies on the name
// having matched.
QAccessibleInterface* factory(const QString& className, QObject* object) {
    auto* w = qobject_cast<QWidget*>(object);
    if (!w)
        return nullptr;
    if (className == QLatin1String("tk::ListEntry"))
        return new AccessibleButton(w);
    // A card that Tab cannot reach is not presented as a button. The policy is read when the
    // interface is created, and Qt then caches it, so the focus policy should be set before that.
    if (className == QLatin1String("tk::Card") && (w->focusPolicy() & Qt::TabFocus))
        return new AccessibleButton(w);
    if (className == QLatin1String("tk::NavigationBar"))
        return new AccessibleNavigationBar(static_cast<NavigationBar*>(w));
    if (className == QLatin1String("tk::LinearProgress"))
        return new AccessibleProgress<LinearProgress>(static_cast<LinearProgress*>(w));
    if (className == QLatin1String("tk::CircularProgress"))
        return new AccessibleProgress<CircularProgress>(static_cast<CircularProgress*>(w));
    if (className == QLatin1String("tk::SnackArea"))
        return new AccessibleSnacks(static_cast<SnackArea*>(w));
    if (className == QLatin1String("tk::Page"))
        return new AccessiblePage(w);
    if (className == QLatin1String("tk::SignaturePad"))
        return new AccessiblePad(static_cast<SignaturePad*>(w));
    if (className == QLatin1String("tk::EntryList"))
        return new AccessibleEntryList(static_cast<EntryList*>(w));
    return nullptr;
}

} // namespace

// Tells assistive technology that a progress went from `before` to `now`, where a negative value
// means indeterminate. Readers may query the widget while the event is delivered, so it should
// already hold the new value. Going from -1 to 0 sends both a busy change and the value 0; going
// from 0.5 to -1 sends only the busy change.
void announceProgress(QWidget* progress, double before, double now) {
    auto percent = [](double value) { return qRound(qBound(0.0, value, 1.0) * 100); };
    if ((before < 0) != (now < 0)) {
        QAccessible::State changed;
        // The event's state is a mask of what changed, not the new state, so busy is set in both
        // directions.
        changed.busy = true;
        QAccessibleStateChangeEvent event(progress, changed);
        QAccessible::updateAccessibility(&event);
    }
    // Small steps are kept quiet: 0.421 to 0.424 stays at 42 and sends nothing, while 0.424 to
    // 0.426 moves from 42 to 43 and is announced.
    if (now >= 0 && (before < 0 || percent(before) != percent(now))) {
        QAccessibleValueChangeEvent event(progress, percent(now));
        QAccessible::updateAccessibility(&event);
    }
}

// Call it before assistive technology first asks about the widgets: Qt caches the interface it
// made for an object, so a widget queried earlier keeps the one it got. Repeated calls do nothing.
void installAccessibility() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(factory);
}

} // namespace tk
