#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// An error raised to the screens by the services. Its message is French text for the user, shown after
// "Détail : ".
class ServiceError : public std::exception {
public:
    enum class Kind {
        Timeout,     // no answer within the time limit
        Network,     // no connection, refused, host not found, TLS, connection dropped
        BadResponse, // an answer that cannot be read (charset, JSON, shape, size)
        Server,      // the server refused, with its own message
        Storage,     // the preferences or credential store failed
        File,        // a local file or directory could not be read or written
        Config,      // a setting that the service may not use (plain http to another host)
    };

    ServiceError(Kind kind, QString message)
        : m_kind(kind), m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

    Kind kind() const { return m_kind; }
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

    static ServiceError timeout() { return {Kind::Timeout, QStringLiteral("Délai d'attente dépassé")}; }
    static ServiceError unreadable() {
        return {Kind::BadResponse, QStringLiteral("Réponse du serveur illisible")};
    }

private:
    Kind m_kind;
    QString m_message;
    QByteArray m_utf8;
};
