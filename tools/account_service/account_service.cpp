#include "account_service.h"

#include "api_error.h"
#include "auth_endpoints.h"
#include "database.h"
#include "demo_seeder.h"
#include "document_endpoints.h"
#include "document_files.h"
#include "http_reply.h"
#include "library_endpoints.h"
#include "service_context.h"
#include "service_settings.h"
#include "session_manager.h"
#include "size_guarded_tcp_server.h"
#include "website_pages.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTextStream>

#include <cstdio>

Q_LOGGING_CATEGORY(lcHttp, "plivora.service.http", QtWarningMsg)

namespace {

using Method = QHttpServerRequest::Method;

QString methodName(Method method) {
    switch (method) {
    case Method::Get:
        return QStringLiteral("GET");
    case Method::Post:
        return QStringLiteral("POST");
    case Method::Delete:
        return QStringLiteral("DELETE");
    case Method::Put:
        return QStringLiteral("PUT");
    case Method::Head:
        return QStringLiteral("HEAD");
    case Method::Options:
        return QStringLiteral("OPTIONS");
    case Method::Patch:
        return QStringLiteral("PATCH");
    default:
        return QStringLiteral("OTHER");
    }
}

QHttpServerResponse methodNotAllowed(const QList<Method>& allowed, bool json) {
    QStringList names;
    for (const Method method : allowed)
        names.append(methodName(method));
    QHttpServerResponse response =
        json ? HttpReply::error(HttpReply::Status::MethodNotAllowed, QStringLiteral("method_not_allowed"),
                                QStringLiteral("Méthode non autorisée."))
             : HttpReply::html(QStringLiteral("<!DOCTYPE html><p>Méthode non autorisée.</p>"),
                               HttpReply::Status::MethodNotAllowed);
    response.setHeader(QByteArrayLiteral("Allow"), names.join(QStringLiteral(", ")).toLatin1());
    return response;
}

void print(const QString& line) {
    QTextStream out(stdout);
    out << line << Qt::endl;
}

} // namespace

AccountService::AccountService(ServiceOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)) {
    if (!QDir().mkpath(m_options.dataDir))
        throw std::runtime_error("cannot create the data folder");
    // The folder holds password hashes and the account's documents: its owner only.
    QFile::setPermissions(m_options.dataDir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_database = std::make_unique<Database>(m_options.dataDir + QStringLiteral("/service.sqlite"));
    m_files = std::make_unique<DocumentFiles>(m_options.dataDir + QStringLiteral("/files"));
    m_sessions = std::make_unique<SessionManager>(*m_database, m_options.tokenLifetimeSeconds * 1000,
                                                  m_options.refreshLifetimeSeconds * 1000);
}

AccountService::~AccountService() = default;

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
    applySettings();
    // The guard's limit is the largest request any endpoint takes, head included.
    auto* tcp = new SizeGuardedTcpServer(qMax(m_options.maxUploadBytes, m_options.maxBodyBytes) + 64 * 1024);
    if (!tcp->listen(m_options.host, m_options.port)) {
        *error = QStringLiteral("cannot listen on %1:%2: %3")
                     .arg(m_options.host.toString())
                     .arg(m_options.port)
                     .arg(tcp->errorString());
        delete tcp;
        return false;
    }
    m_server.bind(tcp);
    m_port = tcp->serverPort();

    QString url = m_options.publicUrl;
    if (url.isEmpty()) {
        const QString host = m_options.host.protocol() == QAbstractSocket::IPv6Protocol
                                 ? QStringLiteral("[%1]").arg(m_options.host.toString())
                                 : m_options.host.toString();
        url = QStringLiteral("http://%1:%2/").arg(host).arg(m_port);
    }
    m_settings = std::make_unique<ServiceSettings>(*m_database, url);
    m_context = std::make_unique<ServiceContext>(
        ServiceContext{m_options, *m_database, *m_sessions, *m_files, *m_settings, url, print,
                       m_options.dataDir + QStringLiteral("/reset-codes.log")});
    m_auth = std::make_unique<AuthEndpoints>(*m_context);
    m_documents = std::make_unique<DocumentEndpoints>(*m_context);
    m_library = std::make_unique<LibraryEndpoints>(*m_context);
    m_website = std::make_unique<WebsitePages>(*m_context);
    addRoutes();

    if (m_options.seedDemo) {
        try {
            if (!DemoSeeder(*m_context).seed())
                print(QStringLiteral("Compte de démonstration déjà présent : %1").arg(m_options.demoEmail));
        } catch (const std::exception& e) {
            *error = QStringLiteral("demo seeding failed: %1").arg(QString::fromUtf8(e.what()));
            return false;
        }
    }

    m_server.setMissingHandler([this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        handle(request).write(std::move(responder));
    });
    return true;
}

void AccountService::addRoutes() {
    const auto bind = [](auto* target, auto method) {
        return [target, method](const QHttpServerRequest& request) { return (target->*method)(request); };
    };
    AuthEndpoints* auth = m_auth.get();
    DocumentEndpoints* documents = m_documents.get();
    LibraryEndpoints* library = m_library.get();
    m_routes = {
        {QStringLiteral("auth_login.php"), {{Method::Post}, bind(auth, &AuthEndpoints::login)}},
        {QStringLiteral("auth_register.php"), {{Method::Post}, bind(auth, &AuthEndpoints::registerAccount)}},
        {QStringLiteral("auth_me.php"), {{Method::Get}, bind(auth, &AuthEndpoints::me)}},
        {QStringLiteral("auth_refresh.php"), {{Method::Post}, bind(auth, &AuthEndpoints::refresh)}},
        {QStringLiteral("auth_logout.php"), {{Method::Post}, bind(auth, &AuthEndpoints::logout)}},
        {QStringLiteral("auth_change_password.php"),
         {{Method::Post}, bind(auth, &AuthEndpoints::changePassword)}},
        {QStringLiteral("auth_forgot_password.php"),
         {{Method::Post}, bind(auth, &AuthEndpoints::forgotPassword)}},
        {QStringLiteral("auth_reset_password.php"),
         {{Method::Post}, bind(auth, &AuthEndpoints::resetPassword)}},
        {QStringLiteral("documents.php"),
         {{Method::Get, Method::Post},
          [documents](const QHttpServerRequest& request) {
              return request.method() == Method::Get ? documents->list(request)
                                                     : documents->describe(request);
          }}},
        {QStringLiteral("document_delete.php"),
         {{Method::Delete}, bind(documents, &DocumentEndpoints::remove)}},
        {QStringLiteral("upload_document.php"),
         {{Method::Post}, bind(documents, &DocumentEndpoints::upload)}},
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

QHttpServerResponse AccountService::dispatchApi(const QString& name, const QHttpServerRequest& request) {
    const auto route = m_routes.constFind(name);
    if (route == m_routes.constEnd())
        return HttpReply::error(HttpReply::Status::NotFound, QStringLiteral("unknown_endpoint"),
                                QStringLiteral("Adresse inconnue."));
    if (!route->methods.contains(request.method()))
        return methodNotAllowed(route->methods, true);
    return route->handler(request);
}

QHttpServerResponse AccountService::handle(const QHttpServerRequest& request) {
    const QString path = request.url().path();
    const bool api = path.startsWith(QStringLiteral("/api/"));
    // Method and path only: bodies, queries and headers may carry secrets.
    qCDebug(lcHttp) << methodName(request.method()) << path;
    try {
        if (api)
            return dispatchApi(path.mid(5), request);
        if (path == u"/" || path == u"/index.html") {
            if (request.method() != Method::Get)
                return methodNotAllowed({Method::Get}, false);
            return m_website->landing(request);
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
    } catch (const std::exception& failure) {
        qCWarning(lcHttp) << "internal failure on" << path << ":" << failure.what();
        return HttpReply::error(HttpReply::Status::InternalServerError, QStringLiteral("internal_error"),
                                QStringLiteral("Erreur interne du service."));
    }
}
