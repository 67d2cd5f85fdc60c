#pragma once

#include "service_options.h"

#include <QHash>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class AuthEndpoints;
class Database;
class DocumentEndpoints;
class DocumentFiles;
class LibraryEndpoints;
class ServiceSettings;
class SessionManager;
class WebsitePages;
struct ServiceContext;

// The whole service: the database of the data folder, the HTTP server and the dispatch of every
// address to its handler, with JSON errors for the API (404 unknown, 405 wrong method, 413 too large,
// 500 on an internal failure) and HTML ones for the website.
class AccountService : public QObject {
    Q_OBJECT
public:
    explicit AccountService(ServiceOptions options, QObject* parent = nullptr);
    ~AccountService() override;

    // Stores the manifest values given on the command line.
    void applySettings();
    // Listens, seeds the demo when asked, and serves. False with `error` set on failure.
    bool start(QString* error);
    QString publicUrl() const;
    quint16 port() const { return m_port; }

    QHttpServerResponse handle(const QHttpServerRequest& request);

private:
    using Handler = std::function<QHttpServerResponse(const QHttpServerRequest&)>;
    struct Route {
        QList<QHttpServerRequest::Method> methods;
        Handler handler;
    };

    void addRoutes();
    QHttpServerResponse dispatchApi(const QString& name, const QHttpServerRequest& request);

    ServiceOptions m_options;
    std::unique_ptr<Database> m_database;
    std::unique_ptr<DocumentFiles> m_files;
    std::unique_ptr<SessionManager> m_sessions;
    std::unique_ptr<ServiceSettings> m_settings;
    std::unique_ptr<ServiceContext> m_context;
    std::unique_ptr<AuthEndpoints> m_auth;
    std::unique_ptr<DocumentEndpoints> m_documents;
    std::unique_ptr<LibraryEndpoints> m_library;
    std::unique_ptr<WebsitePages> m_website;
    QHttpServer m_server;
    QHash<QString, Route> m_routes;
    quint16 m_port = 0;
};
