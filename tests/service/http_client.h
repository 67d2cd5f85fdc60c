#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QString>

class QHttpMultiPart;

// What came back from the service: status 0 means no answer within the time limit.
struct HttpAnswer {
    int status = 0;
    QByteArray body;
    QJsonObject json; // the body when it is a JSON object
    QList<QPair<QByteArray, QByteArray>> headers;

    QByteArray header(const QByteArray& name) const;
    QString text(const QString& key) const { return json.value(key).toString(); }
};

// Plain HTTP to the service with QNetworkAccessManager, waiting (20 s at most) for each answer.
class HttpClient {
public:
    explicit HttpClient(QString baseUrl);

    HttpAnswer send(const QByteArray& method, const QString& path, const QByteArray& body = {},
                    const QString& token = {}, const QList<QPair<QByteArray, QByteArray>>& headers = {});
    HttpAnswer json(const QByteArray& method, const QString& path, const QJsonObject& body,
                    const QString& token = {});
    HttpAnswer multipart(const QString& path, QHttpMultiPart* parts, const QString& token);

    // Registers (when asked) and signs in with a correct addition; gives the token, empty on failure.
    QString signIn(const QString& email, const QString& password, bool registerFirst);

private:
    HttpAnswer wait(class QNetworkReply* reply);

    QNetworkAccessManager m_manager;
    QString m_baseUrl;
};
