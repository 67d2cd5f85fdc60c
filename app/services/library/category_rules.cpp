/*
 * Indexes a list of categories by id and by normalised name, so that matching a document or
 * checking the default needs no scan. Both hashes hold positions in the object's own list, which
 * none of its methods changes after construction.
 */
#include "services/library/category_rules.h"

#include "models/stored_limits.h"

CategoryRules::CategoryRules(QList<ScanCategory> categories) : m_categories(std::move(categories)) {
    m_byId.reserve(m_categories.size());
    m_byName.reserve(m_categories.size());
    for (qsizetype i = 0; i < m_categories.size(); ++i) {
        // Inserting overwrites, so the position already held is written back: for ids A, B, A the
        // third step stores 0 again, not 2.
        m_byId.insert(m_categories[i].id(), m_byId.value(m_categories[i].id(), i));
        const QString key = nameKey(m_categories[i].name());
        m_byName.insert(key, m_byName.value(key, i));
    }
}

QString CategoryRules::nameKey(const QString& name) {
    // Names are kept to their first characters on the device; only those count, so that a name of
    // megabytes costs no more than a long one.
    const QStringView trimmed = QStringView(name).trimmed();
    // The cut can leave white space at the new end, hence the second trim.
    return StoredLimits::name(trimmed.left(StoredLimits::kMaxNameChars + 1).toString()).trimmed().toLower();
}

qsizetype CategoryRules::indexOf(const std::optional<QString>& id, const std::optional<QString>& name) const {
    if (id && !id->isEmpty()) {
        const auto found = m_byId.constFind(*id);
        if (found != m_byId.cend())
            return *found;
    }
    if (name) {
        const QString key = nameKey(*name);
        if (!key.isEmpty())
            return m_byName.value(key, -1);
    }
    return -1;
}

const ScanCategory* CategoryRules::find(const std::optional<QString>& id,
                                        const std::optional<QString>& name) const {
    const qsizetype index = indexOf(id, name);
    // Points into this object's own list, so the result must not outlive the rules.
    return index < 0 ? nullptr : &m_categories[index];
}

CategoryRules::DefaultChoice CategoryRules::defaultFor(const std::optional<QString>& stored) const {
    if (stored && m_byId.contains(*stored))
        return {stored, false};
    if (m_categories.isEmpty())
        return {std::nullopt, true};
    return {m_categories.first().id(), true};
}
