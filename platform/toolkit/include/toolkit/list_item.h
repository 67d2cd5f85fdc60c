#pragma once

#include <QList>
#include <QString>
#include <QVariant>

class QWidget;

namespace tk {

// One row of an EntryList: a heading, an entry card, an expandable group of entries, a centred
// notice (empty states) or a widget of the screen's own (a header row with buttons).
struct ListItem {
    enum Kind { Heading, Entry, Group, Notice, Widget };

    Kind kind = Entry;
    QString icon;
    QString title;
    QString subtitle;
    // The subtitle is rich text: HTML-escaped, with <b>…</b> around the words drawn in bold (the
    // matches of a search).
    bool subtitleMarkup = false;
    bool arrow = false;
    // A disabled entry is drawn dimmed and does nothing when activated (its screen is not there yet,
    // or its action is not possible now).
    bool enabled = true;
    // What the screen needs when the row is activated (an index, an id).
    QVariant data;
    // Entries of a group; shown while it is expanded (groups start collapsed).
    QList<ListItem> children;
    // The widget of a Widget row; the list takes ownership.
    QWidget* widget = nullptr;

    static ListItem heading(const QString& title);
    static ListItem entry(const QString& icon, const QString& title, const QString& subtitle,
                          const QVariant& data = {}, bool arrow = true);
    static ListItem group(const QString& title, const QString& subtitle, QList<ListItem> children,
                          const QVariant& data = {});
    static ListItem notice(const QString& icon, const QString& text);
    static ListItem custom(QWidget* widget);
};

} // namespace tk
