#pragma once

#include "models/json_writer.h"
#include "models/scan_category.h"
#include "models/scanned_document.h"
#include "services/net/http_transport.h"
#include "services/settings.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class PreferencesStore;
class QIODevice;
class RenderProgress;

// The client of the account service's HTTP API. It keeps no session of its own: the token lives in the
// credential store and the other session keys in the preferences store, so every ApiService sees the
// same session. Every server operation gives a JSON-object-shaped result map, or nothing when no token
// is stored; server refusals travel in the map, while transport failures, time-outs and unreadable 2xx
// answers are raised as ServiceError.
class ApiService {
public:
    static constexpr auto kTokenKey = "plivora_api_token_v2";
    static constexpr auto kEmailKey = "plivora_user_email_v2";
    static constexpr auto kNameKey = "plivora_user_name_v2";
    static constexpr auto kSessionActiveKey = "plivora_session_active_v2";

    explicit ApiService(QUrl baseUrl = Settings::serviceBaseUrl(),
                        std::chrono::milliseconds requestLimit = std::chrono::seconds(15),
                        std::chrono::milliseconds sessionCheckLimit = std::chrono::seconds(8),
                        std::chrono::milliseconds refreshLimit = std::chrono::seconds(10),
                        std::chrono::milliseconds uploadLimit = std::chrono::seconds(60),
                        std::chrono::milliseconds downloadLimit = std::chrono::seconds(60));

    // The preferences store used for the session keys (the process-wide one unless set).
    void setPreferencesStore(PreferencesStore* store) { m_preferences = store; }
    // How long a body may stop flowing before the exchange ends with a time-out.
    void setStallLimit(std::chrono::milliseconds limit) { m_transport.setStallLimit(limit); }
    const QUrl& baseUrl() const { return m_baseUrl; }

    // Session (request core).
    QCoro::Task<std::optional<QString>> _token();
    QCoro::Task<bool> isAuthenticated();
    QCoro::Task<std::optional<bool>> checkSession();
    QCoro::Task<std::optional<QJsonObject>> _request(QString method, QString path,
                                                     std::optional<JsonMembers> body = std::nullopt);
    QCoro::Task<std::optional<QJsonObject>> _publicRequest(QString path, JsonMembers body);
    QCoro::Task<bool> _refreshSession();
    QCoro::Task<> logout();
    QCoro::Task<std::optional<QString>> userEmail();

    // Account.
    QCoro::Task<std::optional<QJsonObject>> login(QString email, QString password, int captchaA, int captchaB,
                                                  int captchaAnswer);
    // The account creation ("register" is a keyword of the language).
    QCoro::Task<std::optional<QJsonObject>> registerAccount(QString displayName, QString email,
                                                            QString password, int captchaA, int captchaB,
                                                            int captchaAnswer);
    QCoro::Task<bool> changePassword(QString currentPassword, QString newPassword);

    // Documents.
    QCoro::Task<std::optional<QJsonObject>> serverDocuments();
    QCoro::Task<std::optional<QJsonObject>> syncDocumentDetailed(ScannedDocument document);
    QCoro::Task<std::optional<QJsonObject>> uploadDocumentFiles(ScannedDocument document);
    QCoro::Task<bool> saveDocument(ScannedDocument document);
    // saveDocument's two steps, with why it failed: nothing when both succeed, else the text that a
    // synchronisation reports (the answer's "error_message", else its "error", else its own text).
    QCoro::Task<std::optional<QString>> sendDocument(ScannedDocument document);
    // What an upload may hold, as the service tells it: its bytes in all (PDF and page images
    // together) and its pages. Nothing when it does not say (an older service) or no token is stored;
    // `pages` is 0 when only the bytes are told.
    struct UploadLimits {
        qint64 bytes = 0;
        int pages = 0;
    };
    QCoro::Task<std::optional<UploadLimits>> uploadLimits();
    QCoro::Task<QJsonObject> syncDocuments(QList<ScannedDocument> documents);
    QCoro::Task<bool> updateDocumentCategory(std::optional<QString> categoryId, QString documentId);
    QCoro::Task<> deleteDocument(QString documentId);
    // `progress` (optional) follows the rendering of the pages and can stop it (Platform::rasterizePdf);
    // it is also told why the pages are fewer than the PDF's (RenderProgress::failure). A body that is
    // not a PDF is refused (any earlier document.pdf stays). A rendering that ended short keeps the
    // PDF's pages as `remotePages`, so that the next opening draws the missing ones (renderPages).
    QCoro::Task<std::optional<ScannedDocument>> downloadServerDocument(QJsonObject serverDocument,
                                                                       RenderProgress* progress = nullptr);
    QCoro::Task<std::optional<QByteArray>> _downloadAuthorized(QUrl url);
    // Draws the page images of `document` again from its PDF on the disk, without a download: the
    // document with the images written and, when they are fewer than the PDF's pages, those pages as
    // `remotePages`. Nothing when the PDF cannot be read (no page and no page count): it is to be
    // downloaded again.
    static QCoro::Task<std::optional<ScannedDocument>> renderPages(ScannedDocument document,
                                                                   RenderProgress* progress = nullptr);
    // Whether `document` has fewer page images than its PDF on the disk has pages.
    static bool hasMissingPages(const ScannedDocument& document);

    // Categories, folders, shares.
    QCoro::Task<std::optional<QList<ScanCategory>>> getCategories();
    QCoro::Task<std::optional<ScanCategory>> createCategory(QString name);
    QCoro::Task<> deleteCategory(QString categoryId);
    QCoro::Task<QJsonObject> getFoldersAndShares();
    QCoro::Task<QJsonObject> createFolder(QString name);
    QCoro::Task<QJsonObject> renameFolder(QString folderId, QString name);
    QCoro::Task<bool> deleteFolder(QString folderId);
    QCoro::Task<bool> setFolderCategories(QString folderId, QStringList categoryIds);
    QCoro::Task<std::optional<QJsonObject>> createShare(QString folderId, QString email, QString label,
                                                        QString password);
    QCoro::Task<bool> updateShare(QString shareId, QString email, QString label, QString password,
                                  bool removePassword);
    QCoro::Task<bool> deleteShare(QString shareId);

    // The result map of a final non-2xx answer (the 401 form differs in its defaults and key order).
    static QJsonObject _failureMap(int status, const QByteArray& contentType, const QByteArray& body);
    // The same from the answer's JSON object (empty when the body is not one).
    static QJsonObject failureMapOf(int status, const QJsonObject& object);

    // What a request made with the session does with a 401 answer.
    enum class On401 { RefreshAndRetry, Keep };
    // The one path of every request made with the session. Reads the stored token (nothing when none
    // is stored: nothing is sent); sends the request that `build` makes with the two token headers
    // ("Authorization: Bearer" and "X-Plivora-Token") before its own; on a 401, with RefreshAndRetry,
    // refreshes the session once and, when a new non-empty token is then stored, sends a request made
    // anew by `build` with it, whose answer replaces the first. Transport failures are raised.
    QCoro::Task<std::optional<HttpTransport::Answer>>
    _authorizedSend(std::function<HttpTransport::Request()> build, On401 on401 = On401::RefreshAndRetry);

private:
    PreferencesStore& preferences() const;
    QUrl _url(const QString& path) const;
    QCoro::Task<HttpTransport::Answer> _sendWithToken(HttpTransport::Request request, const QString& token);
    // _downloadAuthorized with the body written to `sink` as it arrives: true for a 2xx answer.
    QCoro::Task<bool> _downloadAuthorizedTo(QUrl url, QIODevice* sink);

    QUrl m_baseUrl;
    std::chrono::milliseconds m_requestLimit;
    std::chrono::milliseconds m_sessionCheckLimit;
    std::chrono::milliseconds m_refreshLimit;
    std::chrono::milliseconds m_uploadLimit;
    std::chrono::milliseconds m_downloadLimit;
    PreferencesStore* m_preferences = nullptr;
    HttpTransport m_transport;
};
