// Category, folder and share endpoints of ApiService: thin wrappers over the authenticated request.
#include "services/api_service.h"
#include "services/off_thread.h"

using namespace Qt::StringLiterals;

#include "models/json_text.h"
#include "services/service_error.h"

#include <QJsonArray>

namespace {

using JsonText::succeeded;

// Stands in for the server's reply when a folder request brings no object back, shaped like a
// refusal ("ok" false plus a message), so that the caller of createFolder or renameFolder reads
// one form for both kinds of failure.
QJsonObject noAnswer() {
    return {{u"ok"_s, false}, {u"error_message"_s, u"Aucune réponse du serveur."_s}};
}

// Kept at namespace scope, these strings outlive every suspended request, so a reference to one
// stays good across a co_await.
const QString kPost = u"POST"_s;
const QString kFolders = u"folders.php"_s;
const QString kShares = u"shares.php"_s;

} // namespace

// Tells three outcomes apart: nullopt when there is no answer or no list in it, an exception when
// "categories" has the wrong type, and otherwise a list, which may be empty.
QCoro::Task<std::optional<QList<ScanCategory>>> ApiService::getCategories() {
    std::optional<QJsonObject> result = co_await _request(u"GET"_s, u"categories.php"_s);
    if (!result)
        co_return std::nullopt;
    // Read on a worker, where the answer is freed too: a name of megabytes costs the UI thread nothing.
    auto read = [answer = std::move(*result)]() mutable -> std::optional<QList<ScanCategory>> {
        // Moving the capture into a local ties its release to the end of this call; left in the
        // closure, it would live as long as the closure does. The move needs the lambda to be
        // mutable.
        const QJsonObject object = std::move(answer);
        const QJsonValue categories = object.value(QLatin1String("categories"));
        if (categories.isUndefined() || categories.isNull())
            return std::nullopt;
        // Missing and null have already returned, so what throws here is a value of another type,
        // such as a string or an object.
        if (!categories.isArray())
            throw ServiceError::unreadable();
        QList<ScanCategory> list;
        // Elements that are not objects are skipped without failing the rest: [{…}, null, {…}]
        // gives two categories.
        for (const QJsonValue& element : categories.toArray()) {
            if (element.isObject())
                list.append(ScanCategory::fromJson(element.toObject()));
        }
        return list;
    };
    std::optional<QList<ScanCategory>> list = co_await onWorker(std::move(read));
    co_return list;
}

QCoro::Task<std::optional<ScanCategory>> ApiService::createCategory(QString name) {
    std::optional<JsonMembers> body = jsonMembers(u"name"_s, name);
    const std::optional<QJsonObject> result = co_await _request(kPost, u"categories.php"_s, std::move(body));
    if (!result)
        co_return std::nullopt;
    // Success is judged by the presence of a category object, not by the "ok" flag; a refusal's
    // message does not reach the caller.
    const QJsonValue category = result->value(QLatin1String("category"));
    if (!category.isObject())
        co_return std::nullopt;
    co_return ScanCategory::fromJson(category.toObject());
}

// No answer and a refusal end alike here, so a normal return does not prove that the category is
// gone.
QCoro::Task<> ApiService::deleteCategory(QString categoryId) {
    std::optional<JsonMembers> body = jsonMembers(u"id"_s, categoryId);
    const std::optional<QJsonObject> ignored =
        co_await _request(u"DELETE"_s, u"categories.php"_s, std::move(body));
    Q_UNUSED(ignored);
}

QCoro::Task<QJsonObject> ApiService::getFoldersAndShares() {
    const std::optional<QJsonObject> result = co_await _request(u"GET"_s, kFolders);
    // Without an answer the caller gets an empty object, with neither "ok" nor a message, unlike
    // the folder changes below.
    co_return result.value_or(QJsonObject());
}

QCoro::Task<QJsonObject> ApiService::createFolder(QString name) {
    std::optional<JsonMembers> body = jsonMembers(u"action"_s, u"create"_s, u"name"_s, name);
    const std::optional<QJsonObject> result = co_await _request(kPost, kFolders, std::move(body));
    // A refusal by the server passes through unchanged, its own message included.
    co_return result.value_or(noAnswer());
}

QCoro::Task<QJsonObject> ApiService::renameFolder(QString folderId, QString name) {
    std::optional<JsonMembers> body =
        jsonMembers(u"action"_s, u"rename"_s, u"id"_s, folderId, u"name"_s, name);
    const std::optional<QJsonObject> result = co_await _request(kPost, kFolders, std::move(body));
    co_return result.value_or(noAnswer());
}

// Deletion goes as a POST with an action, not as a DELETE like that of categories. The answer is
// reduced to a bool, so the reason for a failure is lost.
QCoro::Task<bool> ApiService::deleteFolder(QString folderId) {
    std::optional<JsonMembers> body = jsonMembers(u"action"_s, u"delete"_s, u"id"_s, folderId);
    const std::optional<QJsonObject> result = co_await _request(kPost, kFolders, std::move(body));
    co_return succeeded(result);
}

QCoro::Task<bool> ApiService::setFolderCategories(QString folderId, QStringList categoryIds) {
    // The ids travel as JSON strings: "3" and "7" become ["3","7"]. An empty list is still sent,
    // as [].
    std::optional<JsonMembers> body = jsonMembers(u"action"_s, u"set_categories"_s, u"id"_s, folderId,
                                                  u"category_ids"_s, QJsonArray::fromStringList(categoryIds));
    const std::optional<QJsonObject> result = co_await _request(kPost, kFolders, std::move(body));
    co_return succeeded(result);
}

QCoro::Task<std::optional<QJsonObject>> ApiService::createShare(QString folderId, QString email,
                                                                QString label, QString password) {
    std::optional<JsonMembers> body =
        jsonMembers(u"action"_s, u"create"_s, u"folder_id"_s, folderId, u"email"_s, email, u"label"_s, label,
                    u"password"_s, password);
    const std::optional<QJsonObject> result = co_await _request(kPost, kShares, std::move(body));
    // A refusal becomes nullopt too, so a caller that holds a value may read the share's details
    // without testing "ok" again.
    if (!succeeded(result))
        co_return std::nullopt;
    co_return result;
}

QCoro::Task<bool> ApiService::updateShare(QString shareId, QString email, QString label, QString password,
                                          bool removePassword) {
    // Every field is sent on each update, even an unchanged or empty one. The new password and the
    // removal flag go side by side, with no check here that they agree.
    std::optional<JsonMembers> body =
        jsonMembers(u"action"_s, u"update"_s, u"id"_s, shareId, u"email"_s, email, u"label"_s, label,
                    u"password"_s, password, u"remove_password"_s, removePassword);
    const std::optional<QJsonObject> result = co_await _request(kPost, kShares, std::move(body));
    co_return succeeded(result);
}

QCoro::Task<bool> ApiService::deleteShare(QString shareId) {
    // "id" is the share's own id, not the "folder_id" that createShare sends.
    std::optional<JsonMembers> body = jsonMembers(u"action"_s, u"delete"_s, u"id"_s, shareId);
    const std::optional<QJsonObject> result = co_await _request(kPost, kShares, std::move(body));
    co_return succeeded(result);
}
