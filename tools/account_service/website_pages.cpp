/*
 * Builds the site's French HTML pages and serves shared folders by their link token. share() is
 * the one entry for a link: it looks the token up, checks a posted password or the access cookie
 * when the link has a password, then hands over to listing() or file(). A right password stores a
 * digest in share_access and gives the visitor the matching cookie, which hasAccess() checks on
 * later requests. The links made by documentCard() come back to share() with "doc" and "page"
 * parameters. Text from the database must be escaped before it reaches page() as content.
 */
#include "website_pages.h"

#include "clock.h"
#include "database.h"
#include "document_endpoints.h"
#include "http_reply.h"
#include "http_request.h"
#include "refusal_log.h"
#include "secret_hasher.h"
#include "service_context.h"
#include "service_settings.h"
#include "throttle.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>
#include <QUrlQuery>

namespace {

// Equals the Max-Age=3600 of the cookie set in share(); change the two together, or the browser
// and the database will disagree on when access ends.
constexpr qint64 kAccessLifetimeMs = 60 * 60 * 1000;
constexpr qint64 kMinute = 60 * 1000;
// Wrong passwords of a link: per visitor address, so that nobody locks the others out, and many more
// per link, against guesses from many addresses.
constexpr Throttle::Rule kVisitorFailures{10, 10 * kMinute, 10 * kMinute, 60 * kMinute};
// Per link, from any address (which anyone can make fail): answers slowed, never refused.
constexpr Throttle::Rule kLinkFailures{100, 60 * kMinute, 250, 2000};
const QByteArray kCookie = QByteArrayLiteral("plivora_share");

QString escaped(const QString& text) {
    return text.toHtmlEscaped();
}

// Escapes the title but inserts the content as it stands, so callers pass a raw title and
// ready-made HTML whose variable parts they have escaped themselves.
QString page(const QString& title, const QString& content) {
    return QStringLiteral(
               "<!DOCTYPE html>\n<html lang=\"fr\"><head><meta charset=\"utf-8\">"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>%1</title>"
               "<style>body{font-family:Roboto,Arial,sans-serif;background:#F6F8FA;color:#1b1c1e;margin:0}"
               "main{max-width:760px;margin:32px auto;padding:0 16px}"
               ".card{background:#fff;border-radius:18px;padding:16px 20px;margin:12px 0}"
               "h1{font-size:26px}a{color:#0b7a55}small{color:#5c5f62}"
               "input{padding:8px;font-size:16px}button{padding:8px 16px;font-size:16px;border-radius:12px;"
               "border:0;background:#11B981;color:#fff}.error{color:#b3261e}</style></head>"
               "<body><main>%2</main></body></html>\n")
        .arg(escaped(title), content);
}

// The date of a stored ISO time, as the program shows dates.
QString shownDate(const QString& iso) {
    const QDateTime time = QDateTime::fromString(iso, Qt::ISODateWithMs);
    // A date that does not parse gives an empty string, so the card shows a blank instead of
    // failing. The day is that of the service's own time zone.
    return time.isValid() ? time.toLocalTime().toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

QString cookieValue(const HttpRequest& request) {
    for (const QByteArray& item : request.value(QByteArrayLiteral("Cookie")).split(';')) {
        const QByteArray pair = item.trimmed();
        // The '=' is part of the comparison, so a cookie whose name merely begins with the same
        // letters does not match. The first match wins.
        if (pair.startsWith(kCookie + '='))
            return QString::fromLatin1(pair.mid(kCookie.size() + 1));
    }
    return {};
}

// One document of a shared folder: its title, category, pages and date, with its downloads.
QString documentCard(const QJsonObject& document, const QString& token) {
    const QString base =
        QStringLiteral("/s/%1?doc=%2").arg(token, document.value(QStringLiteral("id")).toString());
    QString links;
    if (document.value(QStringLiteral("has_pdf")).toBool())
        links += QStringLiteral("<a href=\"%1\">Télécharger le PDF</a>").arg(escaped(base));
    for (const QJsonValue& pageValue : document.value(QStringLiteral("pages")).toArray()) {
        const QJsonObject pageObject = pageValue.toObject();
        if (!pageObject.value(QStringLiteral("has_image")).toBool())
            continue;
        const int number = pageObject.value(QStringLiteral("page_number")).toInt();
        // The base is escaped and the added ampersand is written already escaped, so for document
        // 7 the browser follows /s/TOKEN?doc=7&page=2. Pages without an image get no link.
        links += QStringLiteral(" · <a href=\"%1&amp;page=%2\">Page %2</a>").arg(escaped(base)).arg(number);
    }
    return QStringLiteral("<div class=\"card\"><strong>%1</strong><br><small>%2 • %3 page(s) • %4</small>"
                          "<p>%5</p></div>")
        .arg(escaped(document.value(QStringLiteral("title")).toString()),
             escaped(document.value(QStringLiteral("category_name")).toString()),
             QString::number(document.value(QStringLiteral("page_count")).toInt()),
             shownDate(document.value(QStringLiteral("created_at")).toString()), links);
}

// One answer for a malformed or unknown token, a document outside the folder and a bad page
// number, so a visitor cannot tell which check turned the request away.
HttpResponse notFoundPage() {
    return HttpReply::html(
        page(QStringLiteral("Lien introuvable"),
             QStringLiteral("<h1>Lien introuvable</h1><div class=\"card\">Ce lien de partage "
                            "n’existe pas ou a été révoqué.</div>")),
        HttpReply::Status::NotFound);
}

} // namespace

WebsitePages::WebsitePages(ServiceContext& context) : m_context(context) {}

HttpResponse WebsitePages::landing(const HttpRequest&) {
    // The paths are appended directly, so publicUrl has to end with a slash.
    const QString api = escaped(m_context.publicUrl + QStringLiteral("api"));
    const QString manifest = escaped(m_context.publicUrl + QStringLiteral("app-version.json"));
    return HttpReply::html(page(
        QStringLiteral("Plivora"),
        QStringLiteral("<h1>Plivora</h1><div class=\"card\"><p>Vos documents scannés, classés par catégorie, "
                       "partagés en un lien.</p><p>Ce service de compte local sert l’application Plivora : "
                       "connexion, documents, catégories, dossiers et liens partagés.</p></div>"
                       "<div class=\"card\"><small>API : %1<br>Dernière version publiée : "
                       "<a href=\"%2\">app-version.json</a></small></div>")
            .arg(api, manifest)));
}

HttpResponse WebsitePages::manifest(const HttpRequest&) {
    return HttpReply::json(m_context.settings.manifest());
}

HttpResponse WebsitePages::share(const HttpRequest& request, const QString& token) {
    static const QRegularExpression tokenPattern(QStringLiteral("^[A-Za-z0-9_-]{16,100}$"));
    // Malformed tokens are turned away before any query is made.
    if (!tokenPattern.match(token).hasMatch())
        return notFoundPage();
    Database::Rows row = m_context.database.run(
        QStringLiteral("SELECT s.id, s.user_id, s.folder_id, f.name, s.label, s.password_hash FROM shares s "
                       "JOIN folders f ON f.id = s.folder_id WHERE s.token = ?"),
        {token});
    // The inner join means that a share whose folder no longer exists is also reported as not
    // found.
    if (!row.next())
        return notFoundPage();
    // The values are copied out because the rest of the request needs them after the statement is
    // closed.
    const Share share{row.value(0).toLongLong(), row.value(1).toLongLong(), row.value(2).toLongLong(),
                      row.value(3).toString(),   row.value(4).toString(),   row.value(5).toString()};
    // An open statement keeps its read snapshot: on SQLite, a write on this connection while another
    // one has written since would fail at once instead of waiting its turn.
    row.finish();
    const QString title = share.label.isEmpty() ? share.folderName : share.label;

    if (request.method() == HttpRequest::Method::Post) {
        // Without a password there is nothing to check, so a form posted to a public link simply
        // shows the folder.
        if (share.passwordHash.isEmpty())
            return listing(share, token);
        // The newline after the id keeps keys apart: link 1 followed by an address cannot be read
        // as link 12. The visitor key extends the link key, so the same address has a separate
        // counter for each link.
        const QString linkKey = QStringLiteral("share link\n%1").arg(share.id);
        const QString visitorKey = linkKey + u'\n' + request.remoteAddress().toString();
        // Checked before the password is verified, so a blocked visitor costs no hashing and
        // cannot learn whether this guess was right.
        if (m_context.throttle.waitFor(visitorKey) > 0) {
            m_context.refusals.note(QStringLiteral("share password throttled"));
            return passwordForm(token, title,
                                QStringLiteral("Trop d’essais. Réessayez dans quelques minutes."),
                                HttpReply::Status::TooManyRequests);
        }
        // Read before this attempt is recorded, so the delay reflects earlier failures only: the
        // 100th wrong password within the window is answered without delay, the 101st after 250
        // ms.
        const qint64 slowdown = m_context.throttle.slowdownFor(linkKey, kLinkFailures);
        // Form encoding writes a space as '+', which must be replaced before percent-decoding so
        // that an encoded plus survives: "a+b%2Bc" becomes "a b+c". Only the first 4096 bytes of
        // the body are read.
        const QUrlQuery form(QString::fromUtf8(request.body().left(4096)).replace(u'+', u' '));
        const QString password = form.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded);
        if (!SecretHasher::verifyPassword(share.passwordHash, password)) {
            // fail() also writes a blocking time for the link key, but share() asks only
            // slowdownFor() about that key. Calling waitFor() on it would let one visitor's
            // failures close the link to everybody.
            m_context.throttle.fail(linkKey, kLinkFailures);
            m_context.throttle.fail(visitorKey, kVisitorFailures);
            HttpResponse refusal = passwordForm(token, title, QStringLiteral("Mot de passe incorrect."),
                                                HttpReply::Status::Forbidden);
            refusal.setDelayMs(slowdown);
            return refusal;
        }
        // Only the visitor's counter is cleared. The link's count stays, otherwise one successful
        // visitor would lift the slowdown for everyone still guessing.
        m_context.throttle.clear(visitorKey);
        // The token itself goes only into the cookie; the table keeps its digest, so the rows
        // alone are not enough to rebuild a visitor's cookie.
        const QString key = SecretHasher::randomToken();
        // In the database, so that every service process of it lets the visitor in.
        m_context.database.run(
            QStringLiteral("INSERT INTO share_access (key_hash, share_id, password_digest, "
                           "expires_at) VALUES (?, ?, ?, ?)"),
            {SecretHasher::digest(key), share.id, SecretHasher::digest(share.passwordHash),
             m_context.clock.nowMs() + kAccessLifetimeMs});
        // See Other makes the browser load the link again with GET, so refreshing the folder does
        // not post the password a second time.
        HttpResponse response(HttpReply::Status::SeeOther);
        response.setHeader(QByteArrayLiteral("Location"), (QStringLiteral("/s/") + token).toLatin1());
        // The path limits the cookie to this link, which lets several open links use the same
        // cookie name without overwriting one another.
        response.setHeader(QByteArrayLiteral("Set-Cookie"), kCookie + '=' + key.toLatin1() + "; Path=/s/" +
                                                                token.toLatin1() +
                                                                "; Max-Age=3600; HttpOnly; SameSite=Lax");
        // A right password is held back as long as a wrong one; otherwise a quick answer would
        // reveal success before the delay had passed.
        response.setDelayMs(slowdown);
        return response;
    }

    // This test comes before the "doc" parameter is looked at, so downloads need the cookie just
    // as the listing does. A first visit gets the form with status 200 and no error text.
    if (!share.passwordHash.isEmpty() && !hasAccess(request, share))
        return passwordForm(token, title, QString(), HttpReply::Status::Ok);
    const QString document = request.query().queryItemValue(QStringLiteral("doc"));
    if (!document.isEmpty())
        return file(share, document, request.query().queryItemValue(QStringLiteral("page")));
    return listing(share, token);
}

// Access needs a cookie whose digest has an unexpired row for this very share, and a password that
// has not changed since. A cookie obtained for another link fails on share_id.
bool WebsitePages::hasAccess(const HttpRequest& request, const Share& share) {
    const QString key = cookieValue(request);
    // The length limit avoids hashing and looking up an oversized cookie value.
    if (key.isEmpty() || key.size() > 512)
        return false;
    Database::Rows access = m_context.database.run(
        QStringLiteral("SELECT password_digest FROM share_access WHERE key_hash = ? AND share_id = ? AND "
                       "expires_at > ?"),
        {SecretHasher::digest(key), share.id, m_context.clock.nowMs()});
    // A new password on the link shuts out whoever knew the old one.
    return access.next() &&
           SecretHasher::sameDigest(access.value(0).toString(), SecretHasher::digest(share.passwordHash));
}

void WebsitePages::prune() {
    // The exact opposite of the "expires_at > ?" test in hasAccess(), so pruning removes only rows
    // that already give no access.
    m_context.database.run(QStringLiteral("DELETE FROM share_access WHERE expires_at <= ?"),
                           {m_context.clock.nowMs()});
}

HttpResponse WebsitePages::passwordForm(const QString& token, const QString& title, const QString& error,
                                        HttpStatus status) {
    // An empty error leaves the paragraph out, which is how the first display differs from a
    // refusal.
    const QString message =
        error.isEmpty() ? QString() : QStringLiteral("<p class=\"error\">%1</p>").arg(escaped(error));
    return HttpReply::html(
        page(title,
             QStringLiteral("<h1>%1</h1><div class=\"card\"><p>Ce dossier partagé est protégé par un mot de "
                            "passe.</p>%2<form method=\"post\" action=\"/s/%3\"><label>Mot de passe du lien "
                            "<input type=\"password\" name=\"password\" autofocus></label> "
                            "<button type=\"submit\">Ouvrir</button></form></div>")
                 .arg(escaped(title), message, escaped(token))),
        status);
}

HttpResponse WebsitePages::listing(const Share& share, const QString& token) {
    // Fetches the folder's documents once; the loop below then distributes them among the
    // categories in memory instead of running a query for each category.
    const QList<QJsonObject> documents = DocumentEndpoints::documentObjects(
        m_context, share.userId,
        QStringLiteral("d.category_id IN (SELECT category_id FROM folder_categories WHERE folder_id = ?)"),
        {share.folderId});
    // The folder's categories in their order, each with its documents.
    Database::Rows categories = m_context.database.run(
        QStringLiteral(
            "SELECT c.id, c.name FROM folder_categories fc JOIN categories c ON c.id = fc.category_id "
            "WHERE fc.folder_id = ? AND c.user_id = ? ORDER BY fc.position, c.id"),
        {share.folderId, share.userId});
    QString items;
    while (categories.next()) {
        const QString categoryId = categories.value(0).toString();
        QString cards;
        int count = 0;
        for (const QJsonObject& document : documents) {
            // Ids are compared as text, so category_id must be a string in the JSON object:
            // toString() on a JSON number returns an empty string, and the document would be left
            // out.
            if (document.value(QStringLiteral("category_id")).toString() != categoryId)
                continue;
            ++count;
            cards += documentCard(document, token);
        }
        if (count == 0)
            cards = QStringLiteral(
                "<div class=\"card\"><small>Aucun document dans cette catégorie.</small></div>");
        items += QStringLiteral("<section><h2>%1</h2><small>%2 document(s)</small>%3</section>")
                     .arg(escaped(categories.value(1).toString()), QString::number(count), cards);
    }
    // A category without documents still adds a section, so this is empty only when the folder has
    // no categories at all.
    if (items.isEmpty())
        items = QStringLiteral(
            "<div class=\"card\">Ce dossier ne contient aucune catégorie pour le moment.</div>");
    const QString heading = share.label.isEmpty() ? share.folderName : share.label;
    // The values go in through a single arg() call, so a title containing "%1" is not mistaken for
    // a placeholder. Chained calls would substitute inside text already inserted.
    return HttpReply::html(
        page(heading, QStringLiteral("<h1>%1</h1><small>Dossier partagé : %2 • %3 document(s)</small>%4")
                          .arg(escaped(heading), escaped(share.folderName), QString::number(documents.size()),
                               items)));
}

HttpResponse WebsitePages::file(const Share& share, const QString& document, const QString& pageText) {
    bool ok = false;
    const qint64 documentId = document.toLongLong(&ok);
    // Only a document filed under one of the folder's categories, of the share's own account.
    const QVariant inFolder =
        ok ? m_context.database.scalar(
                 QStringLiteral(
                     "SELECT d.id FROM documents d WHERE d.id = ? AND d.user_id = ? AND d.category_id IN "
                     "(SELECT category_id FROM folder_categories WHERE folder_id = ?)"),
                 {documentId, share.userId, share.folderId})
           : QVariant();
    // Zero stands for no page given, as in the PDF link of documentCard(). An explicit page must
    // be a number from 1 up, so "page=0" is refused and not taken for the whole document.
    int pageNumber = 0;
    if (!pageText.isEmpty()) {
        pageNumber = pageText.toInt(&ok);
        if (!ok || pageNumber < 1)
            return notFoundPage();
    }
    std::optional<HttpResponse> response =
        inFolder.isValid() ? DocumentEndpoints::fileResponse(m_context, documentId, pageNumber)
                           : std::nullopt;
    if (!response)
        return notFoundPage();
    // Dereferencing the optional gives an lvalue, so without the move the response would be
    // copied.
    return std::move(*response);
}
