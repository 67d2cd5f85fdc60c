// Category, folder and share endpoints of ApiService: thin wrappers over the authenticated request.
#include "api_service.h"

#include "models/json_text.h"
#include "service_error.h"

#include <QJsonArray>

namespace {

bool succeeded(const std::optional<QJsonObject>& result) {
    return result && JsonText::isTrue(result->value(QLatin1String("ok")));
}

QJsonObject noAnswer() {
    return {{QStringLiteral("ok"), false},
            {QStringLiteral("error_message"), QStringLiteral("Aucune réponse du serveur.")}};
}

const QString kPost = QStringLiteral("POST");
const QString kFolders = QStringLiteral("folders.php");
const QString kShares = QStringLiteral("shares.php");

} // namespace

QCoro::Task<std::optional<QList<ScanCategory>>> ApiService::getCategories() {
    const std::optional<QJsonObject> result =
        co_await _request(QStringLiteral("GET"), QStringLiteral("categories.php"));
    if (!result)
        co_return std::nullopt;
    const QJsonValue categories = result->value(QLatin1String("categories"));
    if (categories.isUndefined() || categories.isNull())
        co_return std::nullopt;
    if (!categories.isArray())
        throw ServiceError::unreadable();
    QList<ScanCategory> list;
    for (const QJsonValue& element : categories.toArray()) {
        if (element.isObject())
            list.append(ScanCategory::fromJson(element.toObject()));
    }
    co_return list;
}

QCoro::Task<std::optional<ScanCategory>> ApiService::createCategory(QString name) {
    const std::optional<QJsonObject> result = co_await _request(kPost, QStringLiteral("categories.php"),
                                                                JsonMembers{{QStringLiteral("name"), name}});
    if (!result)
        co_return std::nullopt;
    const QJsonValue category = result->value(QLatin1String("category"));
    if (!category.isObject())
        co_return std::nullopt;
    co_return ScanCategory::fromJson(category.toObject());
}

QCoro::Task<> ApiService::deleteCategory(QString categoryId) {
    co_await _request(QStringLiteral("DELETE"), QStringLiteral("categories.php"),
                      JsonMembers{{QStringLiteral("id"), categoryId}});
}

QCoro::Task<QJsonObject> ApiService::getFoldersAndShares() {
    co_return (co_await _request(QStringLiteral("GET"), kFolders)).value_or(QJsonObject());
}

QCoro::Task<QJsonObject> ApiService::createFolder(QString name) {
    const std::optional<QJsonObject> result = co_await _request(
        kPost, kFolders,
        JsonMembers{{QStringLiteral("action"), QStringLiteral("create")}, {QStringLiteral("name"), name}});
    co_return result.value_or(noAnswer());
}

QCoro::Task<QJsonObject> ApiService::renameFolder(QString folderId, QString name) {
    const std::optional<QJsonObject> result =
        co_await _request(kPost, kFolders,
                          JsonMembers{{QStringLiteral("action"), QStringLiteral("rename")},
                                      {QStringLiteral("id"), folderId},
                                      {QStringLiteral("name"), name}});
    co_return result.value_or(noAnswer());
}

QCoro::Task<bool> ApiService::deleteFolder(QString folderId) {
    co_return succeeded(co_await _request(
        kPost, kFolders,
        JsonMembers{{QStringLiteral("action"), QStringLiteral("delete")}, {QStringLiteral("id"), folderId}}));
}

QCoro::Task<bool> ApiService::setFolderCategories(QString folderId, QStringList categoryIds) {
    co_return succeeded(co_await _request(
        kPost, kFolders,
        JsonMembers{{QStringLiteral("action"), QStringLiteral("set_categories")},
                    {QStringLiteral("id"), folderId},
                    {QStringLiteral("category_ids"), QJsonArray::fromStringList(categoryIds)}}));
}

QCoro::Task<std::optional<QJsonObject>> ApiService::createShare(QString folderId, QString email,
                                                                QString label, QString password) {
    const std::optional<QJsonObject> result =
        co_await _request(kPost, kShares,
                          JsonMembers{{QStringLiteral("action"), QStringLiteral("create")},
                                      {QStringLiteral("folder_id"), folderId},
                                      {QStringLiteral("email"), email},
                                      {QStringLiteral("label"), label},
                                      {QStringLiteral("password"), password}});
    if (!succeeded(result))
        co_return std::nullopt;
    co_return result;
}

QCoro::Task<bool> ApiService::updateShare(QString shareId, QString email, QString label, QString password,
                                          bool removePassword) {
    co_return succeeded(co_await _request(kPost, kShares,
                                          JsonMembers{{QStringLiteral("action"), QStringLiteral("update")},
                                                      {QStringLiteral("id"), shareId},
                                                      {QStringLiteral("email"), email},
                                                      {QStringLiteral("label"), label},
                                                      {QStringLiteral("password"), password},
                                                      {QStringLiteral("remove_password"), removePassword}}));
}

QCoro::Task<bool> ApiService::deleteShare(QString shareId) {
    co_return succeeded(co_await _request(
        kPost, kShares,
        JsonMembers{{QStringLiteral("action"), QStringLiteral("delete")}, {QStringLiteral("id"), shareId}}));
}
