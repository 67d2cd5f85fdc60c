#include "email_address.h"

#include "database.h"

#include <QSet>

namespace {

constexpr qsizetype kMaxEmail = 254;

// Characters that show nothing or turn the text around: an address with one looks like another.
bool isInvisible(char32_t c) {
    return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF || c == 0x061C || c == 0x00AD || c == 0x180E;
}

} // namespace

QString EmailAddress::legacy(const QString& typed) {
    return typed.trimmed().toLower();
}

QString EmailAddress::key(const QString& typed) {
    return legacy(typed).normalized(QString::NormalizationForm_C);
}

bool EmailAddress::isAcceptable(const QString& typed) {
    const QString email = key(typed);
    const qsizetype at = email.indexOf(u'@');
    if (email.size() > kMaxEmail || at <= 0 || at != email.lastIndexOf(u'@') || at == email.size() - 1)
        return false;
    const QString domain = email.mid(at + 1);
    // "name@example.org." is the same host to DNS, and ".." no host at all.
    if (domain.endsWith(u'.') || domain.startsWith(u'.') || domain.contains(QStringLiteral("..")))
        return false;
    // As typed: an invisible character is refused even where trimming would drop it.
    for (const char32_t c : typed.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Other_Format ||
            category == QChar::Other_Surrogate || category == QChar::Other_NotAssigned || isInvisible(c))
            return false;
    }
    for (const QChar c : email) {
        if (c.isSpace())
            return false;
    }
    // One script in the local part (digits and signs belong to none): "dеmo" with a Cyrillic "е" is
    // refused, "демо" is not.
    QSet<int> scripts;
    for (const char32_t c : email.left(at).toUcs4()) {
        const QChar::Script script = QChar::script(c);
        if (script != QChar::Script_Common && script != QChar::Script_Inherited &&
            script != QChar::Script_Unknown)
            scripts.insert(int(script));
    }
    return scripts.size() <= 1;
}

QVariant EmailAddress::userId(Database& database, const QString& typed) {
    return database.scalar(
        QStringLiteral("SELECT id FROM users WHERE email_key = ? OR (email_key IS NULL AND "
                       "email = ?) ORDER BY CASE WHEN email = ? THEN 0 ELSE 1 END, id "
                       "LIMIT 1"),
        {key(typed), legacy(typed), legacy(typed)});
}

void EmailAddress::fillKeys(Database& database) {
    QList<QPair<qint64, QString>> pending;
    Database::Rows rows =
        database.run(QStringLiteral("SELECT id, email FROM users WHERE email_key IS NULL ORDER BY id"));
    while (rows.next())
        pending.append({rows.value(0).toLongLong(), rows.value(1).toString()});
    rows.finish();
    for (const auto& [id, email] : pending) {
        const QString normalized = key(email);
        if (!database.scalar(QStringLiteral("SELECT id FROM users WHERE email_key = ?"), {normalized})
                 .isValid())
            database.run(QStringLiteral("UPDATE users SET email_key = ? WHERE id = ?"), {normalized, id});
    }
}
