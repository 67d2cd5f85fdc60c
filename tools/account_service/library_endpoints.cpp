/*
 * Answers the requests that list and change an account's categories, folders and shares. Each
 * handler first authenticates the session; a GET then reads straight from the database, while
 * other methods parse a JSON body and do their writes in a transaction that takes the account's
 * lock. Inside it, the order is to check ownership, write, read the changed row back for the
 * answer, and commit last. Refusals are thrown as ApiError, so a failed check never reaches the
 * commit. The object builders are shared by the listings and the change answers, which gives both
 * the same JSON shape.
 */
#include "library_endpoints.h"

#include "api_error.h"
#include "clock.h"
#include "database.h"
#include "http_reply.h"
#include "http_request.h"
#include "json_body.h"
#include "secret_hasher.h"
#include "service_context.h"
#include "session_manager.h"

#include <QDateTime>
#include <QJsonArray>
#include <QSet>

namespace {

// These limits are compared with QString::size, so they count UTF-16 units rather than bytes.
constexpr int kMaxName = 80;
constexpr int kMaxLabel = 120;
constexpr int kMaxEmail = 254;
constexpr int kMaxPassword = 1024;

// Renders epoch milliseconds in UTC whatever the server's time zone: 0 becomes
// "1970-01-01T00:00:00.000Z".
QString isoTime(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

ApiError invalid(const QString& key) {
    return ApiError::badRequest(QStringLiteral("invalid_field"),
                                QStringLiteral("Champ invalide : %1.").arg(key));
}

// Ids travel as JSON strings of digits; anything else (a path, a number, a word) is refused.
std::optional<qint64> parseId(const QString& text) {
    // Eighteen digits reach at most 999999999999999999, below the qint64 maximum of about 9.22e18,
    // so the conversion at the end can't overflow. Leading zeros are accepted: "007" gives 7.
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    // Only ASCII digits pass. This also keeps out signs and surrounding spaces, which toLongLong
    // would accept.
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    return text.toLongLong();
}

QString action(const JsonBody& body) {
    return body.string(QStringLiteral("action"), 40);
}

ApiError unknownAction() {
    return ApiError::badRequest(QStringLiteral("unknown_action"), QStringLiteral("Action inconnue."));
}

// A missing or null member gives an empty text. The length limit applies to the text as sent,
// before trimming, while the control character check comes after it: a trailing line break is
// dropped, one in the middle is refused.
QString checkedText(const JsonBody& body, const QString& key, int maxLength) {
    const QString text = body.optionalString(key, maxLength).trimmed();
    if (TextRules::hasControlCharacters(text, false))
        throw invalid(key);
    return text;
}

} // namespace

LibraryEndpoints::LibraryEndpoints(ServiceContext& context) : m_context(context) {}

// The id must be a JSON string: the number 12 is refused, "12" is accepted. The 40 is only a first
// bound; a text of 19 to 40 digits passes it and is then refused by parseId, with the same
// invalid_field error.
qint64 LibraryEndpoints::parseIdField(const JsonBody& body, const QString& key) {
    const auto id = parseId(body.string(key, 40));
    if (!id)
        throw invalid(key);
    return *id;
}

// Looks up the id and its owner in one query, so another account's row gets the same not-found
// answer as one that doesn't exist. Callers run it after lockAccount, so that the row it found is
// still there for the write that follows.
qint64 LibraryEndpoints::ownId(const JsonBody& body, const QString& key, const QString& table, qint64 userId,
                               const QString& notFound) {
    const qint64 id = parseIdField(body, key);
    // `table` is one of the service's own table names, never request text.
    const QVariant found = m_context.database.scalar(
        QStringLiteral("SELECT id FROM %1 WHERE id = ? AND user_id = ?").arg(table), {id, userId});
    if (!found.isValid())
        throw ApiError::notFound(notFound);
    return id;
}

QString LibraryEndpoints::cleanName(const JsonBody& body, int maxLength, const QString& emptyMessage) {
    // The extra 64 leaves room for surrounding spaces that trimming removes. With a limit of 80,
    // 144 units may arrive, but at most 80 may remain; a name made only of spaces gets the
    // caller's message instead of the generic one.
    const QString name = body.string(QStringLiteral("name"), maxLength + 64).trimmed();
    if (name.isEmpty())
        throw ApiError::badRequest(QStringLiteral("invalid_name"), emptyMessage);
    if (name.size() > maxLength || TextRules::hasControlCharacters(name, false))
        throw invalid(QStringLiteral("name"));
    return name;
}

// Returns an empty object when the category doesn't exist or belongs to another account. Ids go
// out as strings, the form parseId takes back, which also spares clients that read JSON numbers as
// doubles from rounding large ones.
QJsonObject LibraryEndpoints::categoryObject(qint64 userId, qint64 categoryId) {
    Database::Rows row = m_context.database.run(
        QStringLiteral("SELECT c.id, c.name, (SELECT COUNT(*) FROM documents d WHERE d.category_id = c.id) "
                       "FROM categories c WHERE c.id = ? AND c.user_id = ?"),
        {categoryId, userId});
    if (!row.next())
        return {};
    return QJsonObject{{QStringLiteral("id"), row.value(0).toString()},
                       {QStringLiteral("name"), row.value(1).toString()},
                       {QStringLiteral("document_count"), row.value(2).toInt()}};
}

// GET lists, DELETE removes, and every other method that gets here creates a category.
HttpResponse LibraryEndpoints::categories(const HttpRequest& request) {
    const SessionManager::User user = m_context.sessions.authenticate(request);
    if (request.method() == HttpRequest::Method::Get) {
        QJsonArray list;
        Database::Rows rows = m_context.database.run(
            QStringLiteral(
                "SELECT c.id, c.name, (SELECT COUNT(*) FROM documents d WHERE d.category_id = c.id) "
                "FROM categories c WHERE c.user_id = ? ORDER BY c.id"),
            {user.id});
        while (rows.next())
            list.append(QJsonObject{{QStringLiteral("id"), rows.value(0).toString()},
                                    {QStringLiteral("name"), rows.value(1).toString()},
                                    {QStringLiteral("document_count"), rows.value(2).toInt()}});
        return HttpReply::json(
            QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("categories"), list}});
    }

    // Parsed before the transaction begins, so a malformed body is refused without waiting for the
    // account's lock.
    const JsonBody body(request.body(), m_context.options.maxBodyBytes);
    // Every change of an account's library holds the account's lock: what it checks stays true until
    // it commits, whichever service process answers the account's other requests.
    Database::Transaction transaction(m_context.database);
    transaction.lockAccount(user.id);
    if (request.method() == HttpRequest::Method::Delete) {
        // The DELETE below would succeed silently on an unknown id; this check is what turns that
        // case into a not-found answer.
        const qint64 id = ownId(body, QStringLiteral("id"), QStringLiteral("categories"), user.id,
                                QStringLiteral("Catégorie introuvable."));
        // Its documents stay, filed nowhere; folders simply lose it.
        m_context.database.run(QStringLiteral("DELETE FROM categories WHERE id = ? AND user_id = ?"),
                               {id, user.id});
        transaction.commit();
        return HttpReply::json(QJsonObject{{QStringLiteral("ok"), true}});
    }

    const QString name = cleanName(body, kMaxName, QStringLiteral("Indique un nom de catégorie."));
    // Two requests creating the same name at once: the second one sees the first one's.
    Database::Rows same =
        m_context.database.run(QStringLiteral("SELECT name FROM categories WHERE user_id = ?"), {user.id});
    // Qt compares the names here, ignoring case but not accents: "Physique" clashes with
    // "physique", while "Ete" and "Été" can coexist. The stored spelling is the one sent, after
    // trimming.
    while (same.next()) {
        if (same.value(0).toString().compare(name, Qt::CaseInsensitive) == 0)
            throw ApiError(ApiError::Status::Conflict, QStringLiteral("category_exists"),
                           QStringLiteral("Cette catégorie existe déjà."));
    }
    const qint64 id = m_context.database.insert(
        QStringLiteral("INSERT INTO categories (user_id, name, created_at) VALUES (?, ?, ?)"),
        {user.id, name, m_context.clock.nowMs()});
    // Read back before the commit, while the lock is still held, so the answer describes exactly
    // what this request wrote.
    const QJsonObject category = categoryObject(user.id, id);
    transaction.commit();
    return HttpReply::json(QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("category"), category}},
                           HttpReply::Status::Created);
}

// Takes two queries: one for the folder with its share count, one for its categories. The first
// also checks the owner, which is why the second can filter on the folder id alone.
QJsonObject LibraryEndpoints::folderObject(qint64 userId, qint64 folderId) {
    Database::Rows row = m_context.database.run(
        QStringLiteral(
            "SELECT f.id, f.name, f.created_at, (SELECT COUNT(*) FROM shares s WHERE s.folder_id = f.id) "
            "FROM folders f WHERE f.id = ? AND f.user_id = ?"),
        {folderId, userId});
    if (!row.next())
        return {};
    QJsonArray categoryIds;
    // Ordered by position, the rank that set_categories stored, so clients get the categories back
    // in the order they chose.
    Database::Rows members = m_context.database.run(
        QStringLiteral("SELECT category_id FROM folder_categories WHERE folder_id = ? ORDER BY position"),
        {folderId});
    while (members.next())
        categoryIds.append(members.value(0).toString());
    return QJsonObject{{QStringLiteral("id"), row.value(0).toString()},
                       {QStringLiteral("name"), row.value(1).toString()},
                       {QStringLiteral("category_ids"), categoryIds},
                       {QStringLiteral("share_count"), row.value(3).toInt()},
                       {QStringLiteral("created_at"), isoTime(row.value(2).toLongLong())}};
}

HttpResponse LibraryEndpoints::folders(const HttpRequest& request) {
    const SessionManager::User user = m_context.sessions.authenticate(request);
    // Only the ids are listed here; folderObject then loads each folder, so the number of queries
    // grows with the number of folders. The account's shares come in the same answer.
    if (request.method() == HttpRequest::Method::Get) {
        QJsonArray list;
        Database::Rows rows = m_context.database.run(
            QStringLiteral("SELECT id FROM folders WHERE user_id = ? ORDER BY id"), {user.id});
        while (rows.next())
            list.append(folderObject(user.id, rows.value(0).toLongLong()));
        return HttpReply::json(QJsonObject{{QStringLiteral("ok"), true},
                                           {QStringLiteral("folders"), list},
                                           {QStringLiteral("shares"), shareObjects(user.id)}});
    }

    const JsonBody body(request.body(), m_context.options.maxBodyBytes);
    // A missing or mistyped action is refused here, before the lock. An unknown one is only
    // discovered after all the branches below, with the transaction open but nothing written.
    const QString what = action(body);
    const QString notFound = QStringLiteral("Dossier introuvable.");
    Database::Transaction transaction(m_context.database);
    transaction.lockAccount(user.id);
    // Unlike category creation, this branch doesn't compare the name with those the account
    // already has.
    if (what == u"create") {
        const QString name = cleanName(body, kMaxName, QStringLiteral("Indique un nom de dossier."));
        const qint64 id = m_context.database.insert(
            QStringLiteral("INSERT INTO folders (user_id, name, created_at) VALUES (?, ?, ?)"),
            {user.id, name, m_context.clock.nowMs()});
        const QJsonObject folder = folderObject(user.id, id);
        transaction.commit();
        return HttpReply::json(QJsonObject{{QStringLiteral("ok"), true},
                                           {QStringLiteral("id"), folder.value(QStringLiteral("id"))},
                                           {QStringLiteral("folder"), folder}},
                               HttpReply::Status::Created);
    }
    if (what == u"rename") {
        // Ownership is checked before the name, so an unknown folder gives not found even when the
        // new name is invalid too.
        const qint64 id = ownId(body, QStringLiteral("id"), QStringLiteral("folders"), user.id, notFound);
        const QString name = cleanName(body, kMaxName, QStringLiteral("Indique un nom de dossier."));
        m_context.database.run(QStringLiteral("UPDATE folders SET name = ? WHERE id = ? AND user_id = ?"),
                               {name, id, user.id});
        const QJsonObject folder = folderObject(user.id, id);
        transaction.commit();
        return HttpReply::json(QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("folder"), folder}});
    }
    if (what == u"delete") {
        const qint64 id = ownId(body, QStringLiteral("id"), QStringLiteral("folders"), user.id, notFound);
        // Its shares are revoked with it; its categories stay.
        m_context.database.run(QStringLiteral("DELETE FROM folders WHERE id = ? AND user_id = ?"),
                               {id, user.id});
        transaction.commit();
        return HttpReply::json(QJsonObject{{QStringLiteral("ok"), true}});
    }
    if (what == u"set_categories") {
        const qint64 id = ownId(body, QStringLiteral("id"), QStringLiteral("folders"), user.id, notFound);
        // The list is the complete new selection, not an addition: an empty array removes every
        // category from the folder, whereas a missing or null member is an error.
        const QStringList wanted = body.stringArray(QStringLiteral("category_ids"), 10000, 40);
        // Only the account's own categories can be grouped; other ids are left out and reported.
        QSet<qint64> own;
        Database::Rows rows =
            m_context.database.run(QStringLiteral("SELECT id FROM categories WHERE user_id = ?"), {user.id});
        while (rows.next())
            own.insert(rows.value(0).toLongLong());
        QList<qint64> kept;
        QJsonArray ignored;
        // With own categories 3 and 5, the request ["5", "x", "3", "5", "9"] keeps 5 then 3 and
        // reports "x" and "9". The second "5" lands in neither list: a repeat is dropped without
        // being reported.
        for (const QString& text : wanted) {
            const auto categoryId = parseId(text);
            if (categoryId && own.contains(*categoryId) && !kept.contains(*categoryId))
                kept.append(*categoryId);
            else if (!categoryId || !own.contains(*categoryId))
                ignored.append(text);
        }
        // The old rows go before the new ones are inserted, all in one transaction, so no stale
        // category or position remains beside the new selection.
        m_context.database.run(QStringLiteral("DELETE FROM folder_categories WHERE folder_id = ?"), {id});
        // The index becomes the position: keeping 5 then 3 stores 5 at 0 and 3 at 1, the order in
        // which folderObject reads them.
        for (int i = 0; i < kept.size(); ++i)
            m_context.database.run(
                QStringLiteral(
                    "INSERT INTO folder_categories (folder_id, category_id, position) VALUES (?, ?, ?)"),
                {id, kept.at(i), i});
        const QJsonObject folder = folderObject(user.id, id);
        transaction.commit();
        return HttpReply::json(QJsonObject{{QStringLiteral("ok"), true},
                                           {QStringLiteral("folder"), folder},
                                           {QStringLiteral("ignored_ids"), ignored}});
    }
    throw unknownAction();
}

// Doesn't check who owns the share, so the caller must have done so: shareObjects selects by user,
// and shares passes an id it has just verified or inserted. The password hash never leaves; only
// its presence is told, through has_password.
QJsonObject LibraryEndpoints::shareObject(ServiceContext& context, qint64 shareId) {
    Database::Rows row = context.database.run(
        QStringLiteral(
            "SELECT s.id, s.folder_id, f.name, s.label, s.email, s.password_hash, s.token, s.created_at "
            "FROM shares s JOIN folders f ON f.id = s.folder_id WHERE s.id = ?"),
        {shareId});
    if (!row.next())
        return {};
    return QJsonObject{{QStringLiteral("id"), row.value(0).toString()},
                       {QStringLiteral("folder_id"), row.value(1).toString()},
                       {QStringLiteral("folder_name"), row.value(2).toString()},
                       {QStringLiteral("label"), row.value(3).toString()},
                       {QStringLiteral("email"), row.value(4).toString()},
                       {QStringLiteral("has_password"), !row.value(5).isNull()},
                       {QStringLiteral("share_url"), context.shareUrl(row.value(6).toString())},
                       {QStringLiteral("created_at"), isoTime(row.value(7).toLongLong())}};
}

// Serves both the folders and the shares listing, in ascending id order, with one more query per
// share.
QJsonArray LibraryEndpoints::shareObjects(qint64 userId) {
    QJsonArray list;
    Database::Rows rows = m_context.database.run(
        QStringLiteral("SELECT id FROM shares WHERE user_id = ? ORDER BY id"), {userId});
    while (rows.next())
        list.append(shareObject(m_context, rows.value(0).toLongLong()));
    return list;
}

HttpResponse LibraryEndpoints::shares(const HttpRequest& request) {
    const SessionManager::User user = m_context.sessions.authenticate(request);
    if (request.method() == HttpRequest::Method::Get)
        return HttpReply::json(
            QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("shares"), shareObjects(user.id)}});

    const JsonBody body(request.body(), m_context.options.maxBodyBytes);
    const QString what = action(body);
    const QString notFound = QStringLiteral("Partage introuvable.");
    // Creation and update share their input checks and their answer; they differ in which id they
    // read, in the write and in the status.
    if (what == u"create" || what == u"update") {
        const bool creating = what == u"create";
        // The id is read (and its form checked) before the password is hashed; it is looked up after.
        (void)parseIdField(body, creating ? QStringLiteral("folder_id") : QStringLiteral("id"));
        // An update writes both texts every time, so leaving out email or label stores an empty
        // one; a client that changes one must send the other along.
        const QString email = checkedText(body, QStringLiteral("email"), kMaxEmail);
        const QString label = checkedText(body, QStringLiteral("label"), kMaxLabel);
        // Taken exactly as sent, with no trimming: leading and trailing spaces are part of the
        // password.
        const QString password = body.optionalString(QStringLiteral("password"), kMaxPassword);
        const bool removePassword = !creating && body.boolean(QStringLiteral("remove_password"), false);
        // Without a password this stays a null QVariant, which the insert stores as NULL and
        // shareObject then shows as has_password false.
        const QVariant passwordHash =
            password.isEmpty() ? QVariant() : QVariant(SecretHasher::hashPassword(password));

        // Hashed first (it takes a tenth of a second), then checked and written under the account's lock.
        Database::Transaction transaction(m_context.database);
        transaction.lockAccount(user.id);
        // The two cases look in different tables: a new share needs a folder of the account, an
        // update needs one of its shares.
        const qint64 id =
            creating ? ownId(body, QStringLiteral("folder_id"), QStringLiteral("folders"), user.id,
                             QStringLiteral("Dossier introuvable."))
                     : ownId(body, QStringLiteral("id"), QStringLiteral("shares"), user.id, notFound);
        // When creating, `id` is the folder's and the insert below replaces `shareId` with the new
        // row's; when updating, both are the share's own id.
        qint64 shareId = id;
        if (creating) {
            // The token is drawn only here. An update doesn't touch it, so the share's link stays
            // the same when its label, email or password changes.
            shareId = m_context.database.insert(
                QStringLiteral("INSERT INTO shares (user_id, folder_id, token, label, email, password_hash, "
                               "created_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                {user.id, id, SecretHasher::randomToken(24), label, email, passwordHash,
                 m_context.clock.nowMs()});
        } else {
            m_context.database.run(
                QStringLiteral("UPDATE shares SET label = ?, email = ? WHERE id = ? AND user_id = ?"),
                {label, email, id, user.id});
            // An empty password keeps the current one; removing it wins over a new one.
            if (removePassword)
                m_context.database.run(
                    QStringLiteral("UPDATE shares SET password_hash = NULL WHERE id = ? AND user_id = ?"),
                    {id, user.id});
            else if (!password.isEmpty())
                m_context.database.run(
                    QStringLiteral("UPDATE shares SET password_hash = ? WHERE id = ? AND user_id = ?"),
                    {passwordHash, id, user.id});
        }
        const QJsonObject share = shareObject(m_context, shareId);
        transaction.commit();
        QJsonObject answer{{QStringLiteral("ok"), true}, {QStringLiteral("share"), share}};
        // Repeats these members at the top level beside the nested share, copied from the same
        // object so that the two can't disagree.
        for (const QString& key : {QStringLiteral("id"), QStringLiteral("share_url"), QStringLiteral("email"),
                                   QStringLiteral("label"), QStringLiteral("has_password")})
            answer.insert(key, share.value(key));
        return HttpReply::json(answer, creating ? HttpReply::Status::Created : HttpReply::Status::Ok);
    }
    if (what == u"delete") {
        Database::Transaction transaction(m_context.database);
        transaction.lockAccount(user.id);
        // Deleting the same share twice gives not found the second time, since the row is gone by
        // then.
        const qint64 id = ownId(body, QStringLiteral("id"), QStringLiteral("shares"), user.id, notFound);
        m_context.database.run(QStringLiteral("DELETE FROM shares WHERE id = ? AND user_id = ?"),
                               {id, user.id});
        transaction.commit();
        return HttpReply::json(QJsonObject{{QStringLiteral("ok"), true}});
    }
    throw unknownAction();
}
