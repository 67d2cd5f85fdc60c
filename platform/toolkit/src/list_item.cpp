/*
 * Builds the kinds of list item, each function setting the kind and the fields that kind uses; the
 * others keep their defaults.
 */
#include <toolkit/list_item.h>

namespace tk {

ListItem ListItem::heading(const QString& title) {
    ListItem item;
    item.kind = Heading;
    item.title = title;
    return item;
}

ListItem ListItem::entry(const QString& icon, const QString& title, const QString& subtitle,
                         const QVariant& data, bool arrow) {
    ListItem item;
    item.kind = Entry;
    item.icon = icon;
    item.title = title;
    item.subtitle = subtitle;
    item.data = data;
    item.arrow = arrow;
    return item;
}

ListItem ListItem::group(const QString& title, const QString& subtitle, QList<ListItem> children,
                         const QVariant& data) {
    ListItem item;
    item.kind = Group;
    item.title = title;
    item.subtitle = subtitle;
    // The list is taken by value and moved in, so a caller passing a temporary avoids a copy of
    // the children.
    item.children = std::move(children);
    item.data = data;
    return item;
}

ListItem ListItem::notice(const QString& icon, const QString& text) {
    ListItem item;
    item.kind = Notice;
    item.icon = icon;
    // A notice has no text field of its own: its text is carried in the title.
    item.title = text;
    return item;
}

ListItem ListItem::custom(QWidget* widget) {
    ListItem item;
    item.kind = Widget;
    // Stores the widget as given, without setting a parent for it here.
    item.widget = widget;
    return item;
}

} // namespace tk
