#include "http_client.h"

#include <QEventLoop>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

QByteArray HttpAnswer::header(const QByteArray& name) const {
    for (const auto& pair : headers) {
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return pair.second;
    }
    return {};
}

HttpClient::HttpClient(QString baseUrl) : m_baseUrl(std::move(baseUrl)) {}

HttpAnswer HttpClient::wait(QNetworkReply* reply) {
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    HttpAnswer answer;
    if (!reply->isFinished()) {
        reply->abort();
        reply->deleteLater();
        return answer;
    }
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    answer.headers = reply->rawHeaderPairs();
    const QJsonDocument document = QJsonDocument::fromJson(answer.body);
    if (document.isObject())
        answer.json = document.object();
    reply->deleteLater();
    return answer;
}

HttpAnswer HttpClient::send(const QByteArray& method, const QString& path, const QByteArray& body,
                            const QString& token, const QList<QPair<QByteArray, QByteArray>>& headers) {
    QNetworkRequest request(QUrl(m_baseUrl + path));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (!token.isEmpty()) {
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        request.setRawHeader("X-Plivora-Token", token.toUtf8());
    }
    for (const auto& header : headers)
        request.setRawHeader(header.first, header.second);
    return wait(m_manager.sendCustomRequest(request, method, body));
}

HttpAnswer HttpClient::json(const QByteArray& method, const QString& path, const QJsonObject& body,
                            const QString& token) {
    return send(method, path, QJsonDocument(body).toJson(QJsonDocument::Compact), token);
}

HttpAnswer HttpClient::multipart(const QString& path, QHttpMultiPart* parts, const QString& token) {
    QNetworkRequest request(QUrl(m_baseUrl + path));
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setRawHeader("X-Plivora-Token", token.toUtf8());
    QNetworkReply* reply = m_manager.post(request, parts);
    parts->setParent(reply);
    return wait(reply);
}

QString HttpClient::signIn(const QString& email, const QString& password, bool registerFirst) {
    if (registerFirst) {
        const HttpAnswer created = json("POST", QStringLiteral("api/auth_register.php"),
                                        {{"email", email},
                                         {"password", password},
                                         {"display_name", QStringLiteral("Test")},
                                         {"captcha_a", 4},
                                         {"captcha_b", 5},
                                         {"captcha_answer", 9}});
        if (created.json.value("ok") != QJsonValue(true))
            return {};
    }
    const HttpAnswer login = json("POST", QStringLiteral("api/auth_login.php"),
                                  {{"email", email},
                                   {"password", password},
                                   {"captcha_a", 1},
                                   {"captcha_b", 2},
                                   {"captcha_answer", 3}});
    return login.json.value("ok") == QJsonValue(true) ? login.text("token") : QString();
}
