#pragma once

#include "clock.h"
#include "http_request.h"
#include "http_response.h"
#include "http_server.h"
#include "refusal_log.h"
#include "service_options.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

class AuthEndpoints;
class Database;
class DocumentEndpoints;
class DocumentFiles;
class LibraryEndpoints;
class ServiceSettings;
class SessionManager;
class Throttle;
class WebsitePages;
struct ServiceContext;

// The whole service: the database of the data folder, the HTTP server and the dispatch of every
// address to its handler, with JSON errors for the API (404 unknown, 405 wrong method, 413 too large,
// 500 on an internal failure) and HTML ones for the website.
//
// Threads: the HTTP server's threads read and write the connections, admit each request from its
// head and run its handler (one per core; two per core on a database server, whose round trips they
// wait for; or a pool of --request-threads runs the handlers), except those that hash a password,
// which run on a small pool with a bounded queue (503 when it is full), so that sign-ins never hold
// up the rest.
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
    Clock& clock() { return m_clock; }

    HttpResponse handle(const HttpRequest& request);

private:
    using Method = HttpRequest::Method;
    using Handler = std::function<HttpResponse(const HttpRequest&)>;
    struct Route {
        QList<Method> methods;
        Handler handler;
        bool hashes = false;      // runs on the hashing pool
        int minimumLatencyMs = 0; // answered no sooner, so that its time tells nothing
    };

    HttpResponse handleOnce(const HttpRequest& request);
    HttpResponse health();
    void prune();
    void sweepFiles();
    void addRoutes();
    void allowNames();
    HttpResponse dispatchApi(const QString& name, const HttpRequest& request);
    HttpServer::Admission admit(const HttpRequest& head, qint64 contentLength);
    void dispatch(HttpRequest request, HttpServer::Respond respond);
    // Sends now, or once the delay that the response asks for has passed.
    void respondWhenDue(HttpResponse response, const HttpServer::Respond& respond, qint64 sinceMs);
    bool isOwnHost(const QByteArray& host) const;
    // The threads that read and write the connections (and, without --request-threads, handle the
    // requests).
    int httpThreads() const;
    // Where a download reads its parts (ServiceContext::runAside).
    std::function<void(std::function<void()>)> runAside();

    ServiceOptions m_options;
    Clock m_clock;
    RefusalLog m_refusals;
    std::unique_ptr<Database> m_database;
    std::unique_ptr<DocumentFiles> m_files;
    std::unique_ptr<SessionManager> m_sessions;
    std::unique_ptr<Throttle> m_throttle;
    std::unique_ptr<ServiceSettings> m_settings;
    std::unique_ptr<ServiceContext> m_context;
    std::unique_ptr<AuthEndpoints> m_auth;
    std::unique_ptr<DocumentEndpoints> m_documents;
    std::unique_ptr<LibraryEndpoints> m_library;
    std::unique_ptr<WebsitePages> m_website;
    QHash<QString, Route> m_routes;
    QSet<QString> m_hostNames; // lower case; IPv6 addresses in brackets
    QSet<QString> m_origins;   // lower case, as browsers send them
    QThreadPool m_hashPool;
    QThreadPool m_requestPool; // the other requests, when more than one thread handles them
    QThreadPool m_partPool;    // the parts of downloads, each read as the previous one has left
    std::atomic<int> m_hashPending{0};
    bool m_handleOnHttpThreads = false; // without --request-threads
    QTimer m_pruneTimer;
    std::unique_ptr<HttpServer> m_server; // last: stopped first
    quint16 m_port = 0;
};
