/*
 * Answers the requests about an account's documents: list, description, removal, upload and
 * download. An endpoint first has the session checked, except the list, which folds that check
 * into its own query. Clients name a document by its client_id, which is looked up within the
 * account and gives the row id that the file store uses. Changes run in a transaction under the
 * account's lock, and files that are no longer named are deleted after its commit. One statement
 * and one row reader build the document objects, so that the list and the single replies have the
 * same shape.
 */
#include "document_endpoints.h"

#include "api_error.h"
#include "database.h"
#include "document_files.h"
#include "http_reply.h"
#include "http_request.h"
#include "json_body.h"
#include "multipart_parser.h"
#include "service_context.h"
#include "session_manager.h"
#include "stored_file_body.h"

#include <QBuffer>
#include <QDateTime>
#include <QHash>
#include <QImageReader>
#include <QJsonArray>
#include <QUrlQuery>

#include <functional>

namespace {

constexpr int kMaxTitle = 300;
// Bounds the page count of a description, is told to clients by `uploadLimits`, and sets how many
// parts an upload may have.
constexpr int kMaxPages = 5000;

// UTC text with milliseconds, of fixed width, so that ordering the column as text orders it by
// time.
QString nowText() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// For requests with a JSON body. `upload` and `download` get the id from a form part or the query
// and repeat the same check themselves.
QString clientIdFrom(const JsonBody& body) {
    const QString id = body.string(QStringLiteral("client_id"), 400);
    if (!TextRules::isSafeClientId(id))
        throw ApiError::badRequest(QStringLiteral("invalid_client_id"),
                                   QStringLiteral("Identifiant de document invalide."));
    return id;
}

// The same answer for a document that does not exist and for one of another account, since the
// lookup sees the caller's rows alone.
ApiError documentNotFound() {
    return ApiError::notFound(QStringLiteral("Document introuvable."));
}

// A query parameter as form encoding writes it (a blank as "+").
QString formValue(const HttpRequest& request, const QString& key) {
    // The value is taken still encoded, because a typed plus (%2B) and a blank ("+") look alike
    // once decoded. "a+b%2Bc" becomes "a%20b%2Bc" and then "a b+c".
    const QString raw = request.query().queryItemValue(key, QUrl::FullyEncoded);
    return QUrl::fromPercentEncoding(raw.toUtf8().replace('+', "%20"));
}

// A page image as it was sent: the bytes are stored unchanged, the extension follows from them,
// and the size in pixels goes into the page's row.
struct PageImage {
    QByteArray data;
    QString extension;
    QSize size;
};

// Only PNG and JPEG page images are kept, recognised by their content, never by the name sent.
std::optional<PageImage> pageImage(const QByteArray& data) {
    QString extension;
    if (data.startsWith("\x89PNG\r\n\x1a\n"))
        extension = QStringLiteral("png");
    else if (data.startsWith("\xff\xd8\xff"))
        extension = QStringLiteral("jpg");
    else
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    // The size comes from the image's header, without decoding the pixels. Data with the right
    // first bytes but no readable header is refused below.
    QImageReader reader(&buffer, extension == u"png" ? QByteArrayLiteral("png") : QByteArrayLiteral("jpeg"));
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid())
        return std::nullopt;
    return PageImage{data, extension, size};
}

// The documents of one account and their pages, in one statement (one round trip): the documents
// (kind 1), newest first, each after its pages (kind 0) in their order; each kind's other columns are
// NULL. The documents come in the order of the index documents_user_created, so that only a
// document's own pages are ever sorted. `owner` is the account's id as the statement has it; `filter`
// narrows the documents; `with` begins the statement, and `more` adds rows of other kinds (anywhere
// among those).
QString documentsStatement(const QString& with, const QString& owner, const QString& filter,
                           const QString& more = {}) {
    // The halves of the UNION must keep the same 18 columns in the same places, because the reader
    // takes them by number. The order is creation time, then id, then kind, then page number: with
    // document 7 newer than 5, the rows are pages 1 and 2 of 7, document 7, the pages of 5,
    // document 5. The id keeps documents of the same instant apart. `owner` and `filter` appear
    // twice, so their placeholders must be bound twice. The single `arg` call leaves a "%1" inside
    // an argument alone.
    return QStringLiteral(
               "%1SELECT 0, p.document_id, d.created_at, p.page_number, p.extension, p.text, p.width, "
               "p.height, "
               "p.file_name, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL "
               "FROM pages p JOIN documents d ON d.id = p.document_id WHERE d.user_id = %2%3 "
               "UNION ALL "
               "SELECT 1, d.id, d.created_at, NULL, NULL, NULL, NULL, NULL, NULL, d.client_id, d.title, "
               "d.ocr_text, d.category_id, c.name, d.page_count, d.pdf_file, d.pdf_size, d.updated_at "
               "FROM documents d LEFT JOIN categories c ON c.id = d.category_id WHERE d.user_id = %2%3 "
               "%4ORDER BY 3 DESC, 2 DESC, 1, 4")
        .arg(with, owner, filter, more);
}

// The document objects of the rows of `documentsStatement`; `other` gets the rows of other kinds.
QList<QJsonObject> documentObjectsOf(Database::Rows& rows, const std::function<void(int kind)>& other = {}) {
    // Pages wait here under their document's id until the document's own row arrives. This relies
    // on the statement's order: a page row after its document would be lost.
    QHash<qint64, QJsonArray> pages;
    QList<QJsonObject> documents;
    while (rows.next()) {
        const int kind = rows.value(0).toInt();
        // Decided before another column is read, since the columns of such a row have other
        // meanings.
        if (kind > 1) {
            if (other)
                other(kind);
            continue;
        }
        const qint64 id = rows.value(1).toLongLong();
        if (kind == 0) {
            // `has_image` is true when the page's row names a file; the file itself is not looked
            // up.
            pages[id].append(QJsonObject{
                {QStringLiteral("page_number"), rows.value(3).toInt()},
                {QStringLiteral("extension"), rows.value(4).toString()},
                {QStringLiteral("text"), rows.value(5).toString()},
                {QStringLiteral("width"), rows.value(6).toInt()},
                {QStringLiteral("height"), rows.value(7).toInt()},
                {QStringLiteral("has_image"), !rows.value(8).isNull()},
            });
            continue;
        }
        // All pages of this document have been read by now. Taking them out also frees the entry,
        // and a document without pages gets an empty array.
        const QJsonArray documentPages = pages.take(id);
        // A missing category goes out as JSON null, not as an empty text.
        const auto nullableText = [&rows](int column) {
            return rows.value(column).isNull() ? QJsonValue(QJsonValue::Null)
                                               : QJsonValue(rows.value(column).toString());
        };
        // The page rows decide the page count when there are some; otherwise the stored number is
        // used. A document described with 3 pages but not yet uploaded shows 3; once 2 images are
        // uploaded, it shows 2.
        documents.append(QJsonObject{
            {QStringLiteral("id"), QString::number(id)},
            {QStringLiteral("client_id"), rows.value(9).toString()},
            {QStringLiteral("title"), rows.value(10).toString()},
            {QStringLiteral("ocr_text"), rows.value(11).toString()},
            {QStringLiteral("category_id"), nullableText(12)},
            {QStringLiteral("category_name"), nullableText(13)},
            {QStringLiteral("page_count"),
             documentPages.isEmpty() ? rows.value(14).toInt() : int(documentPages.size())},
            {QStringLiteral("has_pdf"), !rows.value(15).isNull()},
            {QStringLiteral("pdf_size"), rows.value(16).toLongLong()},
            {QStringLiteral("created_at"), rows.value(2).toString()},
            {QStringLiteral("updated_at"), rows.value(17).toString()},
            {QStringLiteral("pages"), documentPages},
        });
    }
    return documents;
}

} // namespace

DocumentEndpoints::DocumentEndpoints(ServiceContext& context) : m_context(context) {}

QList<QJsonObject> DocumentEndpoints::documentObjects(ServiceContext& context, qint64 userId,
                                                      const QString& where, const QVariantList& values) {
    // The parentheses keep an OR inside `where` from reaching past the account's condition.
    // `where` becomes part of the SQL, so it must be fixed text, with its values as placeholders.
    const QString filter = where.isEmpty() ? QString() : QStringLiteral(" AND (%1)").arg(where);
    // Both halves of the statement have the account and the filter, so the values go in twice:
    // account 7 and "d.id = ?" with 42 bind 7, 42, 7, 42.
    QVariantList bound{userId};
    bound.append(values);
    bound.append(userId);
    bound.append(values);
    Database::Rows rows =
        context.database.run(documentsStatement(QString(), QStringLiteral("?"), filter), bound);
    return documentObjectsOf(rows);
}

// Page 0 stands for the PDF, other numbers for a page's image. Nothing here checks whose document
// it is, so the caller must have settled that first, as `download` does with `documentId`. No
// value means that there is nothing to send: no row, no file named, or no bytes stored.
std::optional<HttpResponse> DocumentEndpoints::fileResponse(ServiceContext& context, qint64 documentId,
                                                            int page) {
    QString name;
    QByteArray mimeType;
    if (page == 0) {
        const QVariant pdf = context.database.scalar(
            QStringLiteral("SELECT pdf_file FROM documents WHERE id = ?"), {documentId});
        // Covers both a missing document and one without a PDF.
        if (pdf.isNull())
            return std::nullopt;
        name = pdf.toString();
        mimeType = QByteArrayLiteral("application/pdf");
    } else {
        Database::Rows row = context.database.run(
            QStringLiteral(
                "SELECT file_name, extension FROM pages WHERE document_id = ? AND page_number = ?"),
            {documentId, page});
        if (!row.next() || row.value(0).isNull())
            return std::nullopt;
        name = row.value(0).toString();
        mimeType = row.value(1).toString() == u"png" ? QByteArrayLiteral("image/png")
                                                     : QByteArrayLiteral("image/jpeg");
    }
    std::unique_ptr<DocumentFiles::Reader> reader = context.files.open(documentId, name);
    // A row may name a file that the store no longer has; that and an empty file count as
    // unavailable, before a response is begun.
    if (!reader || reader->size() == 0)
        return std::nullopt;
    // The body takes over the reader, so the file is read while the response is sent instead of
    // being loaded whole here.
    HttpResponse response =
        HttpReply::stream(mimeType, std::make_shared<StoredFileBody>(std::move(reader), context.runAside));
    // The PDF is offered as a download under a fixed name, so no text of the user's gets into the
    // header. Images go without this header.
    if (page == 0)
        response.setHeader(QByteArrayLiteral("Content-Disposition"),
                           QByteArrayLiteral("attachment; filename=\"document.pdf\""));
    return response;
}

// Looks within one account, because client ids are chosen by clients and two accounts may use the
// same one. The other methods take the row id from here, and that is their check of ownership.
std::optional<qint64> DocumentEndpoints::documentId(qint64 userId, const QString& clientId) {
    const QVariant id = m_context.database.scalar(
        QStringLiteral("SELECT id FROM documents WHERE user_id = ? AND client_id = ?"), {userId, clientId});
    if (!id.isValid())
        return std::nullopt;
    return id.toLongLong();
}

// No id or an empty one gives a null value, which clears the category when it is written. An id
// that is not a number ("12x"), is unknown or belongs to another account raises the same error.
// Call it under the account's lock, or the category may be gone before its id is written.
QVariant DocumentEndpoints::categoryFor(qint64 userId, const std::optional<QString>& categoryId) {
    if (!categoryId || categoryId->isEmpty())
        return QVariant();
    bool ok = false;
    const qint64 id = categoryId->toLongLong(&ok);
    const QVariant found =
        ok ? m_context.database.scalar(
                 QStringLiteral("SELECT id FROM categories WHERE id = ? AND user_id = ?"), {id, userId})
           : QVariant();
    if (!found.isValid())
        throw ApiError::notFound(QStringLiteral("Catégorie introuvable."));
    return found;
}

// The names of the PDF and of the page images, without the rows that name no file. It has to be
// called while the rows still exist.
QStringList DocumentEndpoints::fileNames(qint64 documentId) {
    QStringList names;
    Database::Rows rows = m_context.database.run(
        QStringLiteral("SELECT pdf_file FROM documents WHERE id = ? AND pdf_file IS NOT NULL UNION ALL "
                       "SELECT file_name FROM pages WHERE document_id = ? AND file_name IS NOT NULL"),
        {documentId, documentId});
    while (rows.next())
        names.append(rows.value(0).toString());
    return names;
}

// Uses the list's statement narrowed to one id. Inside a transaction it sees that transaction's
// own changes; a document of another account gives an empty object.
QJsonObject DocumentEndpoints::documentObject(qint64 userId, qint64 documentId) {
    const QList<QJsonObject> found =
        documentObjects(m_context, userId, QStringLiteral("d.id = ?"), {documentId});
    return found.isEmpty() ? QJsonObject() : found.first();
}

HttpResponse DocumentEndpoints::list(const HttpRequest& request) {
    // The session is checked by the statement that reads the list: one round trip for both. The
    // session's row (kind 2) comes in the columns whose types fit it.
    const SessionManager::Folded check = m_context.sessions.fold(request);
    // The account is a subquery on the session's part of the statement, not a placeholder, so the
    // session's values are the only ones to bind. A session that gives no account matches no
    // document.
    Database::Rows rows = m_context.database.run(
        documentsStatement(check.with, QStringLiteral("(SELECT user_id FROM mine)"), QString(),
                           QStringLiteral("UNION ALL SELECT 2, user_id, NULL, NULL, NULL, NULL, NULL, NULL, "
                                          "NULL, email, display_name, NULL, session_id, NULL, NULL, NULL, "
                                          "expires_at, NULL FROM me ")),
        check.values);
    // Stays empty when the statement gives no session row. That row has no creation time, and
    // NULLs sort last in descending order on SQLite but first on PostgreSQL, so it may come before
    // or after the documents.
    std::optional<SessionManager::SessionRow> session;
    const QList<QJsonObject> found = documentObjectsOf(rows, [&rows, &session](int) {
        // The columns follow the kind 2 row above: 12 is the session's id, 16 its expiry, 1 the
        // user's id, 9 the email and 10 the display name. Moving one there means moving it here.
        session = SessionManager::SessionRow{rows.value(12).toLongLong(), rows.value(16).toLongLong(),
                                             rows.value(1).toLongLong(), rows.value(9).toString(),
                                             rows.value(10).toString()};
    });
    // Called for its check alone, with the time the statement was made for. It must stay ahead of
    // the reply, since the documents have already been read.
    SessionManager::userOf(session, check.at);
    QJsonArray documents;
    for (const QJsonObject& document : found)
        documents.append(document);
    return HttpReply::json(
        QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("documents"), documents}});
}

HttpResponse DocumentEndpoints::describe(const HttpRequest& request) {
    const SessionManager::User user = m_context.sessions.authenticate(request);
    const JsonBody body(request.body(), m_context.options.maxBodyBytes);
    const QString clientId = clientIdFrom(body);
    // The category is checked and the document written under the account's lock: neither goes away
    // in between, and two processes describing one new document make one row.
    Database::Transaction transaction(m_context.database);
    transaction.lockAccount(user.id);
    // Both branches below write this value, so a null or empty category_id takes the document out
    // of its category. An upload without that part leaves the category alone.
    const QVariant category = categoryFor(user.id, body.nullableString(QStringLiteral("category_id"), 40));

    // Changes the category of an existing document and nothing else; title, text and page count in
    // the body are ignored. An unknown document raises an error here, whereas the full description
    // would create it.
    if (body.boolean(QStringLiteral("category_only"), false)) {
        const auto id = documentId(user.id, clientId);
        if (!id)
            throw documentNotFound();
        m_context.database.run(
            QStringLiteral(
                "UPDATE documents SET category_id = ?, updated_at = ? WHERE id = ? AND user_id = ?"),
            {category, nowText(), *id, user.id});
        // Read before the commit, so that the reply shows what this request wrote and not a later
        // change.
        const QJsonObject document = documentObject(user.id, *id);
        transaction.commit();
        return HttpReply::json(
            QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("document"), document}});
    }

    QString title = body.optionalString(QStringLiteral("title"), kMaxTitle).trimmed();
    if (TextRules::hasControlCharacters(title, false))
        throw ApiError::badRequest(QStringLiteral("invalid_field"),
                                   QStringLiteral("Champ invalide : title."));
    // Tested after trimming, so a title of blanks also gets the default, the one an upload gives
    // to a new document.
    if (title.isEmpty())
        title = QStringLiteral("Document");
    // A missing count is stored as 0 and replaced when page images are uploaded.
    const qint64 pageCount = body.optionalInteger(QStringLiteral("page_count")).value_or(0);
    if (pageCount < 0 || pageCount > kMaxPages)
        throw ApiError::badRequest(QStringLiteral("invalid_field"),
                                   QStringLiteral("Champ invalide : page_count."));
    const QString ocrText =
        body.optionalString(QStringLiteral("ocr_text"), int(m_context.options.maxBodyBytes));

    // The client id decides between update and insert, so a client that repeats a request changes
    // its document instead of making a second one. The status tells which it was: 200 for an
    // update, 201 for a new document. Files and page rows are untouched in both cases.
    const auto existing = documentId(user.id, clientId);
    qint64 id;
    if (existing) {
        id = *existing;
        m_context.database.run(
            QStringLiteral("UPDATE documents SET title = ?, ocr_text = ?, category_id = ?, "
                           "page_count = ?, updated_at = ? WHERE id = ? AND user_id = ?"),
            {title, ocrText, category, pageCount, nowText(), id, user.id});
    } else {
        id = m_context.database.insert(
            QStringLiteral(
                "INSERT INTO documents (user_id, client_id, title, ocr_text, category_id, page_count, "
                "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
            {user.id, clientId, title, ocrText, category, pageCount, nowText(), nowText()});
    }
    const QJsonObject document = documentObject(user.id, id);
    transaction.commit();
    return HttpReply::json(QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("document"), document}},
                           existing ? HttpReply::Status::Ok : HttpReply::Status::Created);
}

HttpResponse DocumentEndpoints::remove(const HttpRequest& request) {
    const SessionManager::User user = m_context.sessions.authenticate(request);
    const JsonBody body(request.body(), m_context.options.maxBodyBytes);
    Database::Transaction transaction(m_context.database);
    transaction.lockAccount(user.id);
    const auto id = documentId(user.id, clientIdFrom(body));
    if (!id)
        throw documentNotFound();
    // Only the files its rows name: a later document may get the same id (SQLite reuses the
    // highest one) and write its own files before these are gone.
    const QStringList names = fileNames(*id);
    m_context.database.run(QStringLiteral("DELETE FROM documents WHERE id = ? AND user_id = ?"),
                           {*id, user.id});
    transaction.commit();
    // After the commit: if the deletion were rolled back, the rows would still name these files. A
    // crash in between leaves unnamed files, which the sweep collects.
    for (const QString& name : names)
        m_context.files.remove(*id, name);
    return HttpReply::json(QJsonObject{{QStringLiteral("ok"), true}});
}

HttpResponse DocumentEndpoints::uploadLimits(const HttpRequest& request) {
    // Called for its check alone; the limits are the same for each account.
    m_context.sessions.authenticate(request);
    return HttpReply::json(QJsonObject{{QStringLiteral("ok"), true},
                                       {QStringLiteral("max_upload_bytes"), m_context.options.maxUploadBytes},
                                       {QStringLiteral("max_pages"), kMaxPages}});
}

HttpResponse DocumentEndpoints::upload(const HttpRequest& request) {
    const SessionManager::User user = m_context.sessions.authenticate(request);
    // Refused before the parser goes through the body.
    if (request.body().size() > m_context.options.maxUploadBytes)
        throw ApiError::tooLarge();
    const auto boundary = MultipartParser::boundaryOf(request.value(QByteArrayLiteral("Content-Type")));
    if (!boundary)
        throw ApiError(ApiError::Status::UnsupportedMediaType, QStringLiteral("unsupported_media_type"),
                       QStringLiteral("Envoi attendu en multipart/form-data."));
    QString parseError;
    MultipartParser::Limits limits;
    // A few parts more than the pages, for the fields and the PDF that come with them: 5008 in
    // all.
    limits.maxParts = kMaxPages + 8;
    const auto parts = MultipartParser::parse(request.body(), *boundary, limits, &parseError);
    if (!parts)
        throw ApiError::badRequest(QStringLiteral("invalid_multipart"),
                                   QStringLiteral("Envoi illisible (%1).").arg(parseError));

    QString clientId;
    // Absent and empty differ here: without the part the category stays as it is, with an empty
    // one it is cleared.
    std::optional<QString> categoryId;
    std::optional<QByteArray> pdf;
    QList<PageImage> images;
    // Fields count only without a file name, files only with one; parts with other names are
    // passed over. The last client_id wins, while a second PDF is refused. The order of the images
    // gives their page numbers.
    for (const MultipartParser::Part& part : *parts) {
        if (part.name == u"client_id" && !part.fileName)
            clientId = QString::fromUtf8(part.data);
        else if (part.name == u"category_id" && !part.fileName)
            categoryId = QString::fromUtf8(part.data).trimmed();
        else if (part.name == u"pdf" && part.fileName) {
            if (pdf || !part.data.startsWith("%PDF-"))
                throw ApiError::badRequest(QStringLiteral("invalid_pdf"),
                                           QStringLiteral("Fichier PDF invalide."));
            pdf = part.data;
        } else if (part.name == u"images[]" && part.fileName) {
            auto image = pageImage(part.data);
            if (!image)
                throw ApiError::badRequest(QStringLiteral("invalid_image"),
                                           QStringLiteral("Image de page invalide (PNG ou JPEG attendu)."));
            images.append(std::move(*image));
        }
    }
    if (!TextRules::isSafeClientId(clientId))
        throw ApiError::badRequest(QStringLiteral("invalid_client_id"),
                                   QStringLiteral("Identifiant de document invalide."));
    // Files first, under new names, then the rows that name them, all in one transaction: a crash at
    // any moment leaves either the previous document (the new files unnamed, for the start-up sweep)
    // or the new one whole, never a listed document without its files. Under the account's lock, two
    // uploads of one document replace each other's files in turn; the old files go after the commit.
    std::optional<qint64> id;
    // `written` holds the new files, to undo them on failure; `replaced` holds the old ones, to
    // delete after the commit. Both and the id live outside the `try`, since they are used after
    // the transaction has ended.
    QStringList written;
    QStringList replaced;
    try {
        Database::Transaction transaction(m_context.database);
        transaction.lockAccount(user.id);
        // Keeps the sweep out until the commit. Until then no committed row names the new files,
        // and it would take them for leftovers.
        transaction.holdFiles();
        // Before the first file is written, so that an unknown category leaves nothing to undo.
        const QVariant category = categoryId ? categoryFor(user.id, categoryId) : QVariant();
        id = documentId(user.id, clientId);
        // The files are stored under the document's id, so a new document needs its row now. The
        // title is a default until a description sets it.
        if (!id)
            id = m_context.database.insert(
                QStringLiteral("INSERT INTO documents (user_id, client_id, title, created_at, "
                               "updated_at) VALUES (?, ?, ?, ?, ?)"),
                {user.id, clientId, QStringLiteral("Document"), nowText(), nowText()});

        const QString pdfName =
            pdf ? DocumentFiles::newFileName(QStringLiteral("document"), QStringLiteral("pdf")) : QString();
        if (pdf) {
            m_context.files.write(*id, pdfName, *pdf);
            written.append(pdfName);
        }
        QStringList imageNames;
        for (int i = 0; i < images.size(); ++i) {
            // The number in the name is the page's position, filled to three digits: page-001,
            // page-002. The extension is the one found from the content.
            const QString name = DocumentFiles::newFileName(
                QStringLiteral("page-%1").arg(i + 1, 3, 10, QChar(u'0')), images.at(i).extension);
            m_context.files.write(*id, name, images.at(i).data);
            written.append(name);
            imageNames.append(name);
        }

        if (pdf) {
            // The old name has to be read before the update overwrites it, or its file could no
            // longer be found for removal.
            const QVariant old = m_context.database.scalar(
                QStringLiteral("SELECT pdf_file FROM documents WHERE id = ?"), {*id});
            if (!old.isNull())
                replaced.append(old.toString());
            m_context.database.run(
                QStringLiteral("UPDATE documents SET pdf_file = ?, pdf_size = ? WHERE id = ?"),
                {pdfName, qint64(pdf->size()), *id});
        }
        // Images replace the whole set of pages. A document of 5 pages sent again with 3 images
        // keeps the texts of pages 1 to 3 and loses pages 4 and 5. Without images, the existing
        // pages stay.
        if (!images.isEmpty()) {
            // The texts of the pages stay with their page numbers.
            QHash<int, QString> texts;
            Database::Rows old = m_context.database.run(
                QStringLiteral("SELECT page_number, text, file_name FROM pages WHERE document_id = ?"),
                {*id});
            while (old.next()) {
                texts.insert(old.value(0).toInt(), old.value(1).toString());
                if (!old.value(2).isNull())
                    replaced.append(old.value(2).toString());
            }
            // The old rows go before the new ones come, since the numbers start at 1 again. Their
            // texts and file names were collected above.
            m_context.database.run(QStringLiteral("DELETE FROM pages WHERE document_id = ?"), {*id});
            for (int i = 0; i < images.size(); ++i) {
                m_context.database.run(
                    QStringLiteral(
                        "INSERT INTO pages (document_id, page_number, extension, file_name, text, width, "
                        "height) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                    {*id, i + 1, images.at(i).extension, imageNames.at(i), texts.value(i + 1),
                     images.at(i).size.width(), images.at(i).size.height()});
            }
            // The images sent now set the count, whatever an earlier description said.
            m_context.database.run(QStringLiteral("UPDATE documents SET page_count = ? WHERE id = ?"),
                                   {int(images.size()), *id});
        }
        // Tests whether the part was sent and not its value, so that a null category is written
        // too.
        if (categoryId)
            m_context.database.run(QStringLiteral("UPDATE documents SET category_id = ? WHERE id = ?"),
                                   {category, *id});
        m_context.database.run(QStringLiteral("UPDATE documents SET updated_at = ? WHERE id = ?"),
                               {nowText(), *id});
        transaction.commit();
    } catch (...) {
        // The rollback has already happened when the handler runs, so the rows name the previous
        // files again and only the new ones are removed. `id` has a value whenever `written` is
        // not empty.
        for (const QString& name : written)
            m_context.files.remove(*id, name);
        throw;
    }
    // Only after the commit: until then the old files are the ones to fall back on.
    for (const QString& name : replaced)
        m_context.files.remove(*id, name);
    return HttpReply::json(QJsonObject{{QStringLiteral("ok"), true},
                                       {QStringLiteral("document"), documentObject(user.id, *id)}});
}

HttpResponse DocumentEndpoints::download(const HttpRequest& request) {
    const SessionManager::User user = m_context.sessions.authenticate(request);
    const QString clientId = formValue(request, QStringLiteral("client_id"));
    if (!TextRules::isSafeClientId(clientId))
        throw ApiError::badRequest(QStringLiteral("invalid_client_id"),
                                   QStringLiteral("Identifiant de document invalide."));
    const QString kind = formValue(request, QStringLiteral("kind"));
    // 0 means no page: `fileResponse` then sends the PDF, and a request for text gets the text of
    // the whole document. For a PDF the page parameter is not read.
    int page = 0;
    if (kind == u"image" || kind == u"text") {
        // A page number is a whole number from 1 that fits; without one, the text is the whole text.
        const QString pageText = formValue(request, QStringLiteral("page"));
        bool ok = false;
        page = pageText.toInt(&ok);
        // An empty page is accepted for text alone: `toInt` fails and gives 0, the value for the
        // whole text. "0", "-1", "abc" and a number too large for an int are refused for both
        // kinds.
        if ((kind == u"image" || !pageText.isEmpty()) && (!ok || page < 1))
            throw ApiError::badRequest(QStringLiteral("invalid_field"),
                                       QStringLiteral("Champ invalide : page."));
    } else if (!kind.isEmpty() && kind != u"pdf") {
        throw ApiError::badRequest(QStringLiteral("invalid_field"), QStringLiteral("Champ invalide : kind."));
    }

    // This lookup ties the request to the account; the queries after it go by the document's id
    // alone.
    const auto id = documentId(user.id, clientId);
    if (!id)
        throw documentNotFound();

    if (kind == u"text") {
        const QVariant text =
            page > 0 ? m_context.database.scalar(
                           QStringLiteral("SELECT text FROM pages WHERE document_id = ? AND page_number = ?"),
                           {*id, page})
                     : m_context.database.scalar(
                           QStringLiteral("SELECT ocr_text FROM documents WHERE id = ?"), {*id});
        // No row came back: the document has no page with that number.
        if (!text.isValid())
            throw ApiError::notFound(QStringLiteral("Page introuvable."));
        return HttpReply::bytes(QByteArrayLiteral("text/plain; charset=utf-8"), text.toString().toUtf8());
    }
    // `page` is 0 here for an empty kind or "pdf", and at least 1 for an image.
    std::optional<HttpResponse> response = fileResponse(m_context, *id, page);
    if (!response)
        throw ApiError::notFound(page == 0 ? QStringLiteral("PDF indisponible.")
                                           : QStringLiteral("Image indisponible."));
    return std::move(*response);
}
