#include "account_service.h"

#include "api_error.h"
#include "auth_endpoints.h"
#include "database.h"
#include "database_files.h"
#include "demo_seeder.h"
#include "document_endpoints.h"
#include "document_files.h"
#include "folder_files.h"
#include "http_reply.h"
#include "library_endpoints.h"
#include "secret_hasher.h"
#include "service_context.h"
#include "service_settings.h"
#include "session_manager.h"
#include "throttle.h"
#include "website_pages.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMutex>
#include <QNetworkInterface>
#include <QTextStream>
#include <QUrl>

#include <cstdio>

Q_LOGGING_CATEGORY(lcHttp, "plivora.service.http", QtWarningMsg)

namespace {

using Method = HttpRequest::Method;

// The website's only body is the share password form.
constexpr qint64 kMaxWebsiteBody = 16 * 1024;
constexpr int kForgotPasswordLatencyMs = 50;
constexpr int kPruneIntervalMs = 10 * 60 * 1000;
constexpr int kTransientAttempts = 3;
constexpr int kServerThreads = 8;
constexpr int kPartThreads = 4;
constexpr int kMaxServerThreads = 64;

HttpResponse methodNotAllowed(const QList<Method>& allowed, bool json) {
    QStringList names;
    for (const Method method : allowed)
        names.append(QString::fromLatin1(HttpRequest::methodName(method)));
    HttpResponse response =
        json ? HttpReply::error(HttpReply::Status::MethodNotAllowed, QStringLiteral("method_not_allowed"),
                                QStringLiteral("Méthode non autorisée."))
             : HttpReply::html(QStringLiteral("<!DOCTYPE html><p>Méthode non autorisée.</p>"),
                               HttpReply::Status::MethodNotAllowed);
    response.setHeader(QByteArrayLiteral("Allow"), names.join(QStringLiteral(", ")).toLatin1());
    return response;
}

void print(const QString& line) {
    // Hashing threads announce too.
    static QMutex mutex;
    const QMutexLocker lock(&mutex);
    QTextStream out(stdout);
    out << line << Qt::endl;
}

// Owner only, also for what an older version left readable by others.
void restrictToOwner(const QString& dataDir) {
    const auto fileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const auto folderMode = fileMode | QFileDevice::ExeOwner;
    QFile::setPermissions(dataDir, folderMode);
    QDirIterator entries(dataDir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        QFile::setPermissions(path, entries.fileInfo().isDir() ? folderMode : fileMode);
    }
}

bool isJsonType(const QByteArray& contentType) {
    const QByteArray type = contentType.split(';').first().trimmed();
    return type.compare("application/json", Qt::CaseInsensitive) == 0;
}

QString hostName(const QHostAddress& address) {
    return address.protocol() == QAbstractSocket::IPv6Protocol
               ? QStringLiteral("[%1]").arg(address.toString().toLower())
               : address.toString();
}

// The database is down for now (a server restarting): the client may try again shortly.
HttpResponse unavailable() {
    HttpResponse response = HttpReply::error(
        HttpStatus::ServiceUnavailable, QStringLiteral("database_unavailable"),
        QStringLiteral("Service momentanément indisponible. Réessayez dans quelques secondes."));
    response.setHeader("Retry-After", "5");
    return response;
}

HttpServer::Admission refused(HttpStatus status, const QString& code, const QString& message) {
    HttpServer::Admission admission;
    admission.refusal = HttpReply::error(status, code, message);
    return admission;
}

} // namespace

AccountService::AccountService(ServiceOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)) {
    if (!QDir().mkpath(m_options.dataDir))
        throw std::runtime_error("cannot create the data folder");
    // The folder holds password hashes and the account's documents: its owner only.
    QFile::setPermissions(m_options.dataDir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    restrictToOwner(m_options.dataDir);
    const QByteArray key = SecretHasher::loadOrCreateKey(m_options.dataDir + QStringLiteral("/service.key"));
    if (key.isEmpty())
        throw std::runtime_error("cannot read or create the service key");
    SecretHasher::setServiceKey(key);
    m_database = std::make_unique<Database>(m_options.database);
    if (m_options.filesInDatabase)
        m_files = std::make_unique<DatabaseFiles>(*m_database);
    else
        m_files = std::make_unique<FolderFiles>(m_options.filesDir);
    m_sessions =
        std::make_unique<SessionManager>(*m_database,
                                         SessionManager::Lifetimes{m_options.tokenLifetimeSeconds * 1000,
                                                                   m_options.refreshLifetimeSeconds * 1000,
                                                                   m_options.refreshGraceSeconds * 1000,
                                                                   m_options.sessionLifetimeSeconds * 1000},
                                         m_clock);
    m_throttle = std::make_unique<Throttle>(*m_database, m_clock);
    m_hashPool.setMaxThreadCount(int(m_options.hashThreads));
    // Requests on every core, each thread with its own connection (SQLite in WAL mode: readers in
    // parallel, one writer at a time), handled by the HTTP threads themselves: no hop to another
    // thread and back for each request. With --request-threads, a pool of that many handles them.
    m_handleOnHttpThreads = m_options.requestThreads == 0;
    m_requestPool.setMaxThreadCount(int(qMax<qint64>(1, m_options.requestThreads)));
    m_requestPool.setExpiryTimeout(-1);
    m_partPool.setMaxThreadCount(kPartThreads);
}

AccountService::~AccountService() = default;

int AccountService::httpThreads() const {
    if (m_options.httpThreads > 0)
        return int(m_options.httpThreads);
    // SQLite answers from memory and the page cache: one thread per core. A database server answers
    // each statement after a round trip, during which the thread waits: two per core there (at
    // least 8, at most 64), so that one core's threads keep it busy between their waits.
    const int cores = qMin(ServiceOptions::availableCores(), 32);
    return m_options.database.engine == SqlDialect::Engine::Postgresql
               ? qBound(kServerThreads, 2 * cores, kMaxServerThreads)
               : cores;
}

void AccountService::applySettings() {
    ServiceSettings settings(*m_database, QString());
    if (m_options.latestVersion)
        settings.setValue(QStringLiteral("latest_version"), *m_options.latestVersion);
    if (m_options.forceUpdate)
        settings.setValue(QStringLiteral("force_update"),
                          *m_options.forceUpdate ? QStringLiteral("true") : QStringLiteral("false"));
    if (m_options.updateMessage)
        settings.setValue(QStringLiteral("update_message"), *m_options.updateMessage);
    if (m_options.downloadUrl)
        settings.setValue(QStringLiteral("download_url"), *m_options.downloadUrl);
}

QString AccountService::publicUrl() const {
    return m_context ? m_context->publicUrl : QString();
}

bool AccountService::start(QString* error) {
    // Processes started together on one database wait for each other's start-up (seeding, sweep).
    const Database::LongLockWait startUp(*m_database);
    applySettings();
    HttpServer::Limits limits;
    limits.headerTimeoutMs = int(m_options.headerTimeoutSeconds * 1000);
    limits.minBodyBytesPerSecond = m_options.minBodyRateBytes;
    limits.maxConnections = int(m_options.maxConnections);
    limits.maxConnectionsPerAddress = int(m_options.maxConnectionsPerAddress);
    limits.threads = httpThreads();
    limits.maxUploadBytesInFlight = qMax(limits.maxUploadBytesInFlight, 2 * m_options.maxUploadBytes);
    limits.maxBodyBytesInFlight = qMax(limits.maxBodyBytesInFlight, 4 * m_options.maxBodyBytes);
    m_server = std::make_unique<HttpServer>(
        limits, [this](const HttpRequest& head, qint64 length) { return admit(head, length); },
        [this](HttpRequest request, HttpServer::Respond respond) {
            dispatch(std::move(request), std::move(respond));
        });
    QString listenError;
    if (!m_server->listen(m_options.host, m_options.port, m_options.reusePort, &listenError)) {
        *error = QStringLiteral("cannot listen on %1:%2: %3")
                     .arg(m_options.host.toString())
                     .arg(m_options.port)
                     .arg(listenError);
        return false;
    }
    m_port = m_server->port();

    QString url = m_options.publicUrl;
    if (url.isEmpty())
        url = QStringLiteral("http://%1:%2/").arg(hostName(m_options.host)).arg(m_port);
    m_settings = std::make_unique<ServiceSettings>(*m_database, url);
    m_context = std::make_unique<ServiceContext>(ServiceContext{
        m_options, *m_database, *m_sessions, *m_files, *m_settings, *m_throttle, m_clock, m_refusals, url,
        print, m_options.dataDir + QStringLiteral("/reset-codes.log"), runAside()});
    m_auth = std::make_unique<AuthEndpoints>(*m_context);
    m_documents = std::make_unique<DocumentEndpoints>(*m_context);
    m_library = std::make_unique<LibraryEndpoints>(*m_context);
    m_website = std::make_unique<WebsitePages>(*m_context);
    addRoutes();
    allowNames();

    if (m_options.seedDemo) {
        try {
            if (!DemoSeeder(*m_context).seed())
                print(QStringLiteral("Compte de démonstration déjà présent : %1").arg(m_options.demoEmail));
        } catch (const std::exception& e) {
            *error = QStringLiteral("demo seeding failed: %1").arg(QString::fromUtf8(e.what()));
            return false;
        }
    }

    sweepFiles();
    prune();
    m_pruneTimer.setInterval(kPruneIntervalMs);
    connect(&m_pruneTimer, &QTimer::timeout, this, [this] {
        try {
            prune();
        } catch (const std::exception& e) {
            qCWarning(lcHttp) << "pruning the counters failed:" << e.what();
        }
    });
    m_pruneTimer.start();
    m_server->start();
    return true;
}

// Stored files that no row names: those of an upload that a crash stopped before its commit, or replaced
// ones whose removal it stopped after. While the sweep runs, no upload writes files.
void AccountService::sweepFiles() {
    Database::Transaction transaction(*m_database);
    transaction.holdFiles(true);
    QSet<QString> named;
    Database::Rows rows = m_database->run(
        QStringLiteral("SELECT id, pdf_file FROM documents WHERE pdf_file IS NOT NULL UNION ALL "
                       "SELECT document_id, file_name FROM pages WHERE file_name IS NOT NULL"));
    while (rows.next())
        named.insert(rows.value(0).toString() + u'/' + rows.value(1).toString());
    rows.finish();
    if (const int removed = m_files->sweep(named); removed > 0)
        print(QStringLiteral("Fichiers sans document supprimés : %1").arg(removed));
    transaction.commit();
}

// What is past its use: counters, sessions past their refresh window, visitors' grants.
void AccountService::prune() {
    m_throttle->prune();
    m_sessions->prune();
    m_website->prune();
}

// The names a request's Host may carry and the origins a browser may send from: the service's own.
void AccountService::allowNames() {
    m_hostNames = {QStringLiteral("127.0.0.1"), QStringLiteral("localhost"), QStringLiteral("[::1]")};
    if (m_options.host == QHostAddress::Any || m_options.host == QHostAddress::AnyIPv4 ||
        m_options.host == QHostAddress::AnyIPv6) {
        for (const QHostAddress& address : QNetworkInterface::allAddresses())
            m_hostNames.insert(hostName(QHostAddress(address.toString().section(u'%', 0, 0))));
    } else {
        m_hostNames.insert(hostName(m_options.host));
    }
    for (const QString& name : m_options.publicNames)
        m_hostNames.insert(name);
    const QUrl publicUrl(m_context->publicUrl);
    const QString publicHost = publicUrl.host().toLower();
    m_hostNames.insert(publicHost.contains(u':') ? QStringLiteral("[%1]").arg(publicHost) : publicHost);

    m_origins.clear();
    for (const QString& name : std::as_const(m_hostNames)) {
        m_origins.insert(QStringLiteral("http://%1:%2").arg(name).arg(m_port));
        if (m_port == 80)
            m_origins.insert(QStringLiteral("http://%1").arg(name));
    }
    const int defaultPort = publicUrl.scheme() == u"https" ? 443 : 80;
    const int publicPort = publicUrl.port(defaultPort);
    const QString publicName =
        publicHost.contains(u':') ? QStringLiteral("[%1]").arg(publicHost) : publicHost;
    m_origins.insert(publicPort == defaultPort
                         ? QStringLiteral("%1://%2").arg(publicUrl.scheme(), publicName)
                         : QStringLiteral("%1://%2:%3").arg(publicUrl.scheme(), publicName).arg(publicPort));
}

bool AccountService::isOwnHost(const QByteArray& host) const {
    QString name = QString::fromLatin1(host.trimmed()).toLower();
    if (name.startsWith(u'[')) {
        const qsizetype end = name.indexOf(u']');
        if (end < 0)
            return false;
        name = name.left(end + 1);
    } else if (const qsizetype colon = name.lastIndexOf(u':'); colon >= 0) {
        name = name.left(colon);
    }
    return m_hostNames.contains(name);
}

// On the HTTP server's thread, from the head alone: whose body is read, and how much of it.
HttpServer::Admission AccountService::admit(const HttpRequest& head, qint64 contentLength) {
    // Another name than the service's own is a page of another site that reached it by its DNS.
    if (head.hasHeader("Host") && !isOwnHost(head.value("Host")))
        return refused(HttpStatus::MisdirectedRequest, QStringLiteral("unknown_host"),
                       QStringLiteral("Nom d’hôte inconnu de ce service."));
    const QString path = head.url().path();
    HttpServer::Admission admission;
    if (!path.startsWith(QStringLiteral("/api/"))) {
        admission.maxBodyBytes = kMaxWebsiteBody;
        return admission;
    }
    // A browser tells where a page's request comes from; only the service's own pages may use the API.
    const QByteArray origin = head.value("Origin").trimmed().toLower();
    if (!origin.isEmpty() && !m_origins.contains(QString::fromLatin1(origin)))
        return refused(HttpStatus::Forbidden, QStringLiteral("forbidden_origin"),
                       QStringLiteral("Requête refusée : elle vient d’un autre site."));
    if (path == u"/api/upload_document.php" && head.method() == Method::Post) {
        // The upload limit only for a signed-in user, checked before a byte of the body is kept.
        try {
            m_sessions->authenticate(head);
        } catch (const ApiError& refusal) {
            return refused(refusal.status(), refusal.code(), refusal.message());
        } catch (const Database::Unavailable&) {
            HttpServer::Admission admission;
            admission.refusal = unavailable();
            return admission;
        }
        admission.maxBodyBytes = m_options.maxUploadBytes;
        admission.signedIn = true;
        return admission;
    }
    // A form or text/plain body is what a page of another site can send without asking.
    if (contentLength > 0 && !isJsonType(head.value("Content-Type")))
        return refused(HttpStatus::UnsupportedMediaType, QStringLiteral("unsupported_media_type"),
                       QStringLiteral("Corps attendu en JSON (Content-Type: application/json)."));
    admission.maxBodyBytes = m_options.maxBodyBytes;
    return admission;
}

// On the HTTP server's thread: hands the request to the thread that runs its handler.
void AccountService::dispatch(HttpRequest request, HttpServer::Respond respond) {
    const QString path = request.url().path();
    const Route* route = nullptr;
    if (path.startsWith(QStringLiteral("/api/"))) {
        const auto found = m_routes.constFind(path.mid(5));
        if (found != m_routes.constEnd() && found->methods.contains(request.method()))
            route = &*found;
    }
    const bool hashes = (route && route->hashes) ||
                        (path.startsWith(QStringLiteral("/s/")) && request.method() == Method::Post);
    if (hashes) {
        if (m_hashPending.fetch_add(1) >= m_options.hashThreads + m_options.hashQueue) {
            m_hashPending.fetch_sub(1);
            HttpResponse busy =
                HttpReply::error(HttpStatus::ServiceUnavailable, QStringLiteral("busy"),
                                 QStringLiteral("Service occupé. Réessayez dans quelques secondes."));
            busy.setHeader("Retry-After", "2");
            respond(std::move(busy));
            return;
        }
        QElapsedTimer since;
        since.start();
        m_hashPool.start([this, request = std::move(request), respond = std::move(respond), since] {
            HttpResponse response = handle(request);
            m_hashPending.fetch_sub(1);
            respondWhenDue(std::move(response), respond, since.elapsed());
        });
        return;
    }
    QElapsedTimer since;
    since.start();
    const int minimumLatencyMs = route ? route->minimumLatencyMs : 0;
    auto work = [this, request = std::move(request), respond = std::move(respond), since, minimumLatencyMs] {
        HttpResponse response = handle(request);
        response.setDelayMs(qMax<qint64>(response.delayMs(), minimumLatencyMs));
        respondWhenDue(std::move(response), respond, since.elapsed());
    };
    // The HTTP threads handle the requests themselves, with no hop to another thread (a database
    // server's round trips hold them, which their number allows for: httpThreads).
    if (m_handleOnHttpThreads)
        work();
    else if (m_requestPool.maxThreadCount() > 1)
        m_requestPool.start(std::move(work));
    else
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

std::function<void(std::function<void()>)> AccountService::runAside() {
    // A few threads read the parts of the downloads, not the many HTTP threads: a part of a megabyte
    // stays in the heap of the thread that read it once it is freed (glibc keeps a heap per thread),
    // which with parts spread over every HTTP thread grew a download's process by 40 MiB. They also
    // keep the HTTP threads from waiting on a database server's round trip for each part.
    return [this](std::function<void()> work) { m_partPool.start(std::move(work)); };
}

void AccountService::respondWhenDue(HttpResponse response, const HttpServer::Respond& respond,
                                    qint64 sinceMs) {
    const qint64 left = response.delayMs() - sinceMs;
    if (left <= 0)
        return respond(std::move(response));
    // The timer runs on this object's thread, whichever thread handled the request.
    QMetaObject::invokeMethod(
        this,
        [this, left, respond, response] {
            QTimer::singleShot(int(left), this, [respond, response] { respond(response); });
        },
        Qt::QueuedConnection);
}

void AccountService::addRoutes() {
    const auto bind = [](auto* target, auto method) {
        return [target, method](const HttpRequest& request) { return (target->*method)(request); };
    };
    AuthEndpoints* auth = m_auth.get();
    DocumentEndpoints* documents = m_documents.get();
    LibraryEndpoints* library = m_library.get();
    m_routes = {
        {QStringLiteral("auth_login.php"), {{Method::Post}, bind(auth, &AuthEndpoints::login), true}},
        {QStringLiteral("auth_register.php"),
         {{Method::Post}, bind(auth, &AuthEndpoints::registerAccount), true}},
        {QStringLiteral("auth_me.php"), {{Method::Get}, bind(auth, &AuthEndpoints::me)}},
        {QStringLiteral("auth_refresh.php"), {{Method::Post}, bind(auth, &AuthEndpoints::refresh)}},
        {QStringLiteral("auth_logout.php"), {{Method::Post}, bind(auth, &AuthEndpoints::logout)}},
        {QStringLiteral("auth_change_password.php"),
         {{Method::Post}, bind(auth, &AuthEndpoints::changePassword), true}},
        {QStringLiteral("auth_forgot_password.php"),
         {{Method::Post}, bind(auth, &AuthEndpoints::forgotPassword), false, kForgotPasswordLatencyMs}},
        {QStringLiteral("auth_reset_password.php"),
         {{Method::Post}, bind(auth, &AuthEndpoints::resetPassword), true}},
        {QStringLiteral("documents.php"),
         {{Method::Get, Method::Post},
          [documents](const HttpRequest& request) {
              return request.method() == Method::Get ? documents->list(request)
                                                     : documents->describe(request);
          }}},
        {QStringLiteral("document_delete.php"),
         {{Method::Delete}, bind(documents, &DocumentEndpoints::remove)}},
        {QStringLiteral("upload_document.php"),
         {{Method::Get, Method::Post},
          [documents](const HttpRequest& request) {
              return request.method() == Method::Get ? documents->uploadLimits(request)
                                                     : documents->upload(request);
          }}},
        {QStringLiteral("document_download.php"),
         {{Method::Get}, bind(documents, &DocumentEndpoints::download)}},
        {QStringLiteral("categories.php"),
         {{Method::Get, Method::Post, Method::Delete}, bind(library, &LibraryEndpoints::categories)}},
        {QStringLiteral("folders.php"),
         {{Method::Get, Method::Post}, bind(library, &LibraryEndpoints::folders)}},
        {QStringLiteral("shares.php"),
         {{Method::Get, Method::Post}, bind(library, &LibraryEndpoints::shares)}},
    };
}

HttpResponse AccountService::dispatchApi(const QString& name, const HttpRequest& request) {
    const auto route = m_routes.constFind(name);
    if (route == m_routes.constEnd())
        return HttpReply::error(HttpReply::Status::NotFound, QStringLiteral("unknown_endpoint"),
                                QStringLiteral("Adresse inconnue."));
    if (!route->methods.contains(request.method()))
        return methodNotAllowed(route->methods, true);
    return route->handler(request);
}

HttpResponse AccountService::handle(const HttpRequest& request) {
    // A transaction that the database gave up (a deadlock between two processes, say) is tried again
    // from the start; nothing of it was kept.
    bool reconnected = false;
    for (int attempt = 1;; ++attempt) {
        try {
            return handleOnce(request);
        } catch (const Database::Unavailable& failure) {
            // Once more on a fresh connection (a server that restarted drops every old one); then the
            // database is down for now, which the client is told to wait out.
            if (!reconnected) {
                reconnected = true;
                qCInfo(lcHttp) << "trying again on a new connection after:" << failure.what();
                continue;
            }
            m_refusals.note(QStringLiteral("database unavailable"));
            return unavailable();
        } catch (const Database::Transient& failure) {
            qCInfo(lcHttp) << "trying again after:" << failure.what();
            if (attempt == kTransientAttempts) {
                qCWarning(lcHttp) << "internal failure on" << request.url().path() << ":" << failure.what();
                return HttpReply::error(HttpReply::Status::InternalServerError,
                                        QStringLiteral("internal_error"),
                                        QStringLiteral("Erreur interne du service."));
            }
        }
    }
}

HttpResponse AccountService::health() {
    const bool reachable = m_database->ping();
    HttpResponse response =
        HttpReply::json(QJsonObject{{QStringLiteral("ok"), reachable},
                                    {QStringLiteral("database"), reachable ? QStringLiteral("reachable")
                                                                           : QStringLiteral("unreachable")}},
                        reachable ? HttpReply::Status::Ok : HttpReply::Status::ServiceUnavailable);
    if (!reachable)
        response.setHeader("Retry-After", "5");
    return response;
}

HttpResponse AccountService::handleOnce(const HttpRequest& request) {
    const QString path = request.url().path();
    const bool api = path.startsWith(QStringLiteral("/api/"));
    // Method and path only: bodies, queries and headers may carry secrets.
    qCDebug(lcHttp) << HttpRequest::methodName(request.method()) << path;
    try {
        if (api)
            return dispatchApi(path.mid(5), request);
        if (path == u"/" || path == u"/index.html") {
            if (request.method() != Method::Get)
                return methodNotAllowed({Method::Get}, false);
            return m_website->landing(request);
        }
        if (path == u"/healthz") {
            if (request.method() != Method::Get)
                return methodNotAllowed({Method::Get}, true);
            return health();
        }
        if (path == u"/app-version.json") {
            if (request.method() != Method::Get)
                return methodNotAllowed({Method::Get}, true);
            return m_website->manifest(request);
        }
        if (path.startsWith(QStringLiteral("/s/"))) {
            if (request.method() != Method::Get && request.method() != Method::Post)
                return methodNotAllowed({Method::Get, Method::Post}, false);
            return m_website->share(request, path.mid(3));
        }
        return HttpReply::html(QStringLiteral("<!DOCTYPE html><p>Page introuvable.</p>"),
                               HttpReply::Status::NotFound);
    } catch (const ApiError& refusal) {
        return HttpReply::error(refusal.status(), refusal.code(), refusal.message());
    } catch (const Database::Transient&) {
        throw;
    } catch (const Database::Unavailable&) {
        throw;
    } catch (const std::exception& failure) {
        qCWarning(lcHttp) << "internal failure on" << path << ":" << failure.what();
        return HttpReply::error(HttpReply::Status::InternalServerError, QStringLiteral("internal_error"),
                                QStringLiteral("Erreur interne du service."));
    }
}
