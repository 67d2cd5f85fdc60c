#pragma once

#include "models/scan_category.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// The rules that tie documents and the default category to a list of categories, kept in this one
// place for the library load, the home screen and the category screen:
// - a document's category is the first category with its id, else the first whose name matches its
//   name once both are trimmed and in lower case;
// - the default category is the stored one while a category of the list has exactly its id; otherwise
//   the first category of the list becomes the default (none for an empty list) and is stored.
class CategoryRules {
public:
    explicit CategoryRules(QList<ScanCategory> categories);

    const QList<ScanCategory>& categories() const { return m_categories; }

    // The position of the category of a document whose category id is `id` and category name is `name`:
    // the first category whose id is exactly `id` (when it is present and not empty), else the first
    // whose name key equals that of `name` (when that is not empty); -1 when none.
    qsizetype indexOf(const std::optional<QString>& id, const std::optional<QString>& name) const;
    // The same category itself, or nothing.
    const ScanCategory* find(const std::optional<QString>& id, const std::optional<QString>& name) const;
    // How names compare: white space removed at both ends, in lower case, the first 1,000 characters
    // (as names are stored).
    static QString nameKey(const QString& name);

    struct DefaultChoice {
        std::optional<QString> id;
        // The stored id names no category of the list: `id` replaces it in the store.
        bool replacesStored = false;
    };
    // The default category once the list is this one, for the stored default `stored`.
    DefaultChoice defaultFor(const std::optional<QString>& stored) const;

private:
    QList<ScanCategory> m_categories;
    QHash<QString, qsizetype> m_byId;   // the first category of each id
    QHash<QString, qsizetype> m_byName; // the first category of each name key
};
