/*
 * Declares the command-line options, reads the arguments against them and returns either complete,
 * range-checked options or none, with a text in `error`. The first bad value ends the work, so the
 * caller never sees a half-filled result. The order matters in places: the data folder is settled
 * before the database and the files folder, whose defaults lie in it, and the database engine
 * before the choice to keep files inside it. A request for help also comes back as none, with the
 * help text in `error`, which is why main looks for the flag again to choose the stream and the
 * exit code.
 */
#include "service_options.h"

#include <QCommandLineParser>
#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <sched.h>

namespace {

// Accepts a whole number above zero and nothing else: "12x", an empty text and a number beyond 64
// bits fail in the conversion, 0 and -5 in the comparison. A count option therefore cannot be set
// to 0 to ask for its default; it has to be left out.
std::optional<qint64> positive(const QString& text) {
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value <= 0)
        return std::nullopt;
    return value;
}

} // namespace

// Counts the cores the calling thread may run on, not those of the machine: a service pinned to 2
// cores of 16 gets 2.
int ServiceOptions::availableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The call can fail, for instance on a machine with more processors than cpu_set_t has room
    // for; Qt's own count is used then. Both returns are held at 1 or more, so the result can
    // serve as a number of threads.
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return qMax(1, QThread::idealThreadCount());
    return qMax(1, CPU_COUNT(&set));
}

std::optional<ServiceOptions> ServiceOptions::parse(const QStringList& arguments, QString* error) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Local Plivora account service: the API under /api, the update manifest, the landing page "
        "and the pages of shared links."));
    parser.addHelpOption();
    // Each option is kept as a local object and looked up through it later, so its name is spelled
    // in one place. The third argument makes an option take a value; those without it, such as
    // --seed-demo, are plain switches.
    const QCommandLineOption listen(
        QStringLiteral("listen"),
        QStringLiteral("Address and port to listen on (default 127.0.0.1:8765; port 0 "
                       "picks a free one)."),
        QStringLiteral("HOST:PORT"));
    const QCommandLineOption data(QStringLiteral("data"),
                                  QStringLiteral("Folder of the database and the stored files."),
                                  QStringLiteral("DIR"));
    const QCommandLineOption database(
        QStringLiteral("database"),
        QStringLiteral("The database: sqlite:PATH (default: service.sqlite in the data folder) or "
                       "postgresql://USER@HOST:PORT/NAME (password from PLIVORA_DATABASE_PASSWORD or "
                       "--database-password-file)."),
        QStringLiteral("DATABASE"));
    const QCommandLineOption databasePasswordFile(
        QStringLiteral("database-password-file"),
        QStringLiteral("File holding the database password (mode 600)."), QStringLiteral("FILE"));
    const QCommandLineOption files(
        QStringLiteral("files"),
        QStringLiteral("Folder of the stored PDFs and page images, shared by every process of one "
                       "database (default: files/ in the data folder), or postgresql to keep them in the "
                       "PostgreSQL database itself."),
        QStringLiteral("DIR"));
    const QCommandLineOption reusePort(
        QStringLiteral("reuse-port"),
        QStringLiteral("Let other service processes listen on the same address (SO_REUSEPORT)."));
    const QCommandLineOption publicUrl(QStringLiteral("public-url"),
                                       QStringLiteral("Website address used in share links (default "
                                                      "http://HOST:PORT/)."),
                                       QStringLiteral("URL"));
    const QCommandLineOption publicName(
        QStringLiteral("public-name"),
        QStringLiteral("Another host name the service answers to (repeatable; 127.0.0.1, localhost and "
                       "the host of --public-url always are)."),
        QStringLiteral("NAME"));
    const QCommandLineOption seed(
        QStringLiteral("seed-demo"),
        QStringLiteral("Create the demo account and its documents (once per data folder)."));
    const QCommandLineOption demoEmail(QStringLiteral("demo-email"),
                                       QStringLiteral("Address of the demo account."),
                                       QStringLiteral("EMAIL"));
    const QCommandLineOption demoPassword(QStringLiteral("demo-password"),
                                          QStringLiteral("Password of the demo account."),
                                          QStringLiteral("PASSWORD"));
    const QCommandLineOption demoSharePassword(QStringLiteral("demo-share-password"),
                                               QStringLiteral("Password of the demo's protected share."),
                                               QStringLiteral("PASSWORD"));
    const QCommandLineOption tokenLifetime(
        QStringLiteral("token-lifetime"),
        QStringLiteral("Seconds a session token is accepted (default 3600)."), QStringLiteral("SECONDS"));
    const QCommandLineOption refreshLifetime(
        QStringLiteral("refresh-lifetime"),
        QStringLiteral("Seconds a token can still be exchanged for a new one "
                       "(default 2592000)."),
        QStringLiteral("SECONDS"));
    const QCommandLineOption refreshGrace(
        QStringLiteral("refresh-grace"),
        QStringLiteral("Seconds an exchanged token keeps working and gives the same new token (default 60)."),
        QStringLiteral("SECONDS"));
    const QCommandLineOption sessionLifetime(
        QStringLiteral("session-lifetime"),
        QStringLiteral("Seconds from sign-in after which no refresh is possible (default 7776000)."),
        QStringLiteral("SECONDS"));
    const QCommandLineOption headerTimeout(
        QStringLiteral("header-timeout"),
        QStringLiteral("Seconds for the headers of a request to arrive (default 10)."),
        QStringLiteral("SECONDS"));
    const QCommandLineOption minBodyRate(
        QStringLiteral("min-body-rate-kb"),
        QStringLiteral(
            "Slowest accepted body, in KiB per second, after the first header timeout (default 64)."),
        QStringLiteral("KIB"));
    const QCommandLineOption maxConnections(QStringLiteral("max-connections"),
                                            QStringLiteral("Open connections at most (default 1024)."),
                                            QStringLiteral("COUNT"));
    const QCommandLineOption maxPerAddress(
        QStringLiteral("max-connections-per-address"),
        QStringLiteral("Open connections at most from one client address (default 256)."),
        QStringLiteral("COUNT"));
    const QCommandLineOption hashThreads(
        QStringLiteral("hash-threads"),
        QStringLiteral("Threads that hash passwords, 64 MiB each (default 2)."), QStringLiteral("COUNT"));
    const QCommandLineOption requestThreads(
        QStringLiteral("request-threads"),
        QStringLiteral("Threads that handle the other requests, each with its own database connection "
                       "(default none: the HTTP threads handle them)."),
        QStringLiteral("COUNT"));
    const QCommandLineOption httpThreads(
        QStringLiteral("http-threads"),
        QStringLiteral("Threads that read and write the connections and handle the requests, each with "
                       "its own database connection (default one per core; on PostgreSQL two per "
                       "core, from 8 to 64)."),
        QStringLiteral("COUNT"));
    const QCommandLineOption hashQueue(
        QStringLiteral("hash-queue"),
        QStringLiteral("Requests that may wait for a hashing thread; beyond, 503 (default 32)."),
        QStringLiteral("COUNT"));
    const QCommandLineOption resetLifetime(
        QStringLiteral("reset-code-lifetime"),
        QStringLiteral("Seconds a password reset code is valid (default 900)."), QStringLiteral("SECONDS"));
    const QCommandLineOption maxBody(QStringLiteral("max-body-kb"),
                                     QStringLiteral("Largest JSON body, in KiB (default 1024)."),
                                     QStringLiteral("KIB"));
    const QCommandLineOption maxUpload(QStringLiteral("max-upload-mb"),
                                       QStringLiteral("Largest upload, in MiB (default 256)."),
                                       QStringLiteral("MIB"));
    const QCommandLineOption latest(QStringLiteral("latest-version"),
                                    QStringLiteral("Publish this version in the update manifest."),
                                    QStringLiteral("VERSION"));
    const QCommandLineOption force(QStringLiteral("force-update"),
                                   QStringLiteral("Mark the published update as forced (true or false)."),
                                   QStringLiteral("BOOL"));
    const QCommandLineOption message(QStringLiteral("update-message"),
                                     QStringLiteral("Text of the update announcement."),
                                     QStringLiteral("TEXT"));
    const QCommandLineOption download(QStringLiteral("download-url"),
                                      QStringLiteral("Download page of the published version."),
                                      QStringLiteral("URL"));
    // main acts on this one before the service starts: it stores the settings and returns without
    // listening. The remaining options are still checked as for a normal run, so a bad --listen
    // value stops this run too.
    const QCommandLineOption settingsOnly(
        QStringLiteral("settings-only"),
        QStringLiteral("Store the manifest options in the data folder and exit "
                       "(a running service serves them at once)."));
    const QCommandLineOption stdinEof(
        QStringLiteral("stop-on-stdin-eof"),
        QStringLiteral("Stop when standard input closes (when a test or a script runs "
                       "the service as its child and may die without stopping it)."));
    const QCommandLineOption movableClock(
        QStringLiteral("movable-clock"),
        QStringLiteral("Let \"advance MS\" lines on standard input move the service's clock forward "
                       "(for tests of expiry)."));
    // An option declared above works only if it is in one of these two lists. If it is left out,
    // its name on the command line counts as unknown and ends the parse with an error.
    parser.addOptions(
        {database, databasePasswordFile, files, reusePort, requestThreads, httpThreads, movableClock});
    parser.addOptions({listen,        data,
                       publicUrl,     publicName,
                       seed,          demoEmail,
                       demoPassword,  demoSharePassword,
                       tokenLifetime, refreshLifetime,
                       refreshGrace,  sessionLifetime,
                       resetLifetime, maxBody,
                       maxUpload,     headerTimeout,
                       minBodyRate,   maxConnections,
                       maxPerAddress, hashThreads,
                       hashQueue,     latest,
                       force,         message,
                       download,      settingsOnly,
                       stdinEof});
    // parse is used rather than process, which would end the program itself on an error or on
    // --help. This way both come back to main, which picks the exit code.
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return std::nullopt;
    }
    // Tested before any value is looked at, so --help still answers next to a bad --listen or
    // --database value. The short form -h is the same option and is covered by this name.
    if (parser.isSet(QStringLiteral("help"))) {
        *error = parser.helpText();
        return std::nullopt;
    }
    // The service takes no bare arguments, so a word left over, such as an option typed without
    // its dashes, is refused rather than ignored.
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first());
        return std::nullopt;
    }

    ServiceOptions options;
    if (parser.isSet(listen)) {
        const QString value = parser.value(listen);
        // The last colon is the one before the port, since an IPv6 address has colons of its own:
        // [::1]:8765 splits into [::1] and 8765, and the brackets are taken off below. A value
        // with no colon, or with nothing before it, leaves `ok` false and is refused with the same
        // message.
        const qsizetype colon = value.lastIndexOf(u':');
        bool ok = false;
        const uint port = colon > 0 ? value.mid(colon + 1).toUInt(&ok) : 0;
        QString host = colon > 0 ? value.left(colon) : QString();
        if (host.startsWith(u'[') && host.endsWith(u']'))
            host = host.mid(1, host.size() - 2);
        // The range is tested while the port is still a wide integer: cast to 16 bits, 65536 would
        // become 0, which asks for any free port. setAddress reads numeric addresses only and
        // looks nothing up, so "localhost" is refused here. It also stores the host, so only the
        // port is left to assign.
        if (!ok || port > 65535 || !options.host.setAddress(host)) {
            *error = QStringLiteral("--listen wants HOST:PORT with a numeric address, e.g. 127.0.0.1:8765");
            return std::nullopt;
        }
        options.port = quint16(port);
    }
    options.dataDir = parser.isSet(data)
                          ? parser.value(data)
                          : QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                QStringLiteral("/plivora-account-service");
    // A relative folder is resolved against the current directory once, here. The default files
    // folder built from it below is then absolute as well.
    options.dataDir = QDir(options.dataDir).absolutePath();
    // An option that was not given has an empty value, so that is what arrives here without
    // --database. The callee is handed `error` itself, so a failure is passed on without another
    // message.
    const auto location = Database::Location::parse(parser.value(database), options.dataDir,
                                                    parser.value(databasePasswordFile), error);
    if (!location)
        return std::nullopt;
    options.database = *location;
    // The exact word postgresql is a choice of storage and not a folder name. A folder that is
    // really called that can still be given as ./postgresql.
    options.filesInDatabase = parser.value(files) == u"postgresql";
    if (options.filesInDatabase && options.database.engine != SqlDialect::Engine::Postgresql) {
        *error = QStringLiteral("--files postgresql keeps the files in a PostgreSQL database: give one with "
                                "--database postgresql://…");
        return std::nullopt;
    }
    // When the files are kept in the database, the value of --files is not a path, so the folder
    // takes its default under the data folder instead.
    options.filesDir =
        QDir(parser.isSet(files) && !options.filesInDatabase ? parser.value(files)
                                                             : options.dataDir + QStringLiteral("/files"))
            .absolutePath();
    options.reusePort = parser.isSet(reusePort);
    if (parser.isSet(publicUrl)) {
        options.publicUrl = parser.value(publicUrl);
        const QUrl url(options.publicUrl);
        // A bare host name without a scheme is stopped here, as is an address with a scheme but no
        // host.
        if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https") || url.host().isEmpty()) {
            *error = QStringLiteral("--public-url wants an http or https address");
            return std::nullopt;
        }
        // Share links are made by putting "s/" and the token straight after this address, so it
        // must end with a slash. Without one, a site under /app would get links under /apps/
        // instead of /app/s/.
        if (!options.publicUrl.endsWith(u'/'))
            options.publicUrl.append(u'/');
    }
    for (const QString& name : parser.values(publicName)) {
        // The pattern below knows only lower case, and host names do not depend on case, so the
        // name is folded before the match and stored that way.
        const QString host = name.trimmed().toLower();
        // Built once for all names. It takes a host name or IPv4 address, or an IPv6 address in
        // brackets, each without a port: "documents:8080" fails on the colon. Each alternative
        // needs its own ^ and $, because | separates the whole expression.
        static const QRegularExpression hostPattern(
            QStringLiteral("^[a-z0-9.-]{1,253}$|^\\[[0-9a-f:.]+\\]$"));
        if (!hostPattern.match(host).hasMatch()) {
            *error = QStringLiteral("--public-name wants a host name, e.g. documents.example.org");
            return std::nullopt;
        }
        options.publicNames.append(host);
    }
    options.seedDemo = parser.isSet(seed);
    // The address is trimmed and folded to lower case, whereas the two demo passwords are taken
    // exactly as typed, since case and blanks count in them.
    if (parser.isSet(demoEmail))
        options.demoEmail = parser.value(demoEmail).trimmed().toLower();
    if (parser.isSet(demoPassword))
        options.demoPassword = parser.value(demoPassword);
    if (parser.isSet(demoSharePassword))
        options.demoSharePassword = parser.value(demoSharePassword);
    // Runs with or without --seed-demo, so a short --demo-password is refused even when no demo
    // account is asked for. The length is in UTF-16 units, so a character outside the basic plane
    // counts as two.
    if (options.demoPassword.size() < 8 || !options.demoEmail.contains(u'@')) {
        *error =
            QStringLiteral("the demo account needs an address with @ and a password of 8 characters or more");
        return std::nullopt;
    }

    // One row ties an option to its field and to the factor between their units: --max-body-kb
    // 1024 with scale 1024 stores 1048576 bytes. A new numeric option needs a row here and a place
    // in addOptions above. The rows hold references and pointers to locals of this call, so the
    // table must not outlive it.
    const struct {
        const QCommandLineOption& option;
        qint64* target;
        qint64 scale;
    } numbers[] = {{tokenLifetime, &options.tokenLifetimeSeconds, 1},
                   {refreshLifetime, &options.refreshLifetimeSeconds, 1},
                   {refreshGrace, &options.refreshGraceSeconds, 1},
                   {sessionLifetime, &options.sessionLifetimeSeconds, 1},
                   {resetLifetime, &options.resetCodeLifetimeSeconds, 1},
                   {maxBody, &options.maxBodyBytes, 1024},
                   {maxUpload, &options.maxUploadBytes, 1024 * 1024},
                   {headerTimeout, &options.headerTimeoutSeconds, 1},
                   {minBodyRate, &options.minBodyRateBytes, 1024},
                   {maxConnections, &options.maxConnections, 1},
                   {maxPerAddress, &options.maxConnectionsPerAddress, 1},
                   {hashThreads, &options.hashThreads, 1},
                   {requestThreads, &options.requestThreads, 1},
                   {httpThreads, &options.httpThreads, 1},
                   {hashQueue, &options.hashQueue, 1}};
    for (const auto& number : numbers) {
        // Without the option, the field keeps the default it was given in ServiceOptions.
        if (!parser.isSet(number.option))
            continue;
        const auto value = positive(parser.value(number.option));
        // The limit is divided by the scale before the comparison, so the later multiplication
        // cannot overflow. No stored value goes beyond 2^40: for --max-upload-mb, 1048576 is the
        // last number that passes.
        if (!value || *value > (qint64(1) << 40) / number.scale) {
            *error = QStringLiteral("--%1 wants a positive whole number").arg(number.option.names().first());
            return std::nullopt;
        }
        *number.target = *value * number.scale;
    }

    // These fields need tighter limits than the common one in the loop. With 64 MiB for each
    // hashing thread, the 64 allowed here already come to 4 GiB. The test runs after the loop, so
    // it sees the final values, whether they were given or are defaults.
    if (options.headerTimeoutSeconds > 3600 || options.hashThreads > 64 || options.requestThreads > 64 ||
        options.httpThreads > 64 || options.hashQueue > 100000 || options.maxConnections > 1000000 ||
        options.maxConnectionsPerAddress > 1000000) {
        *error = QStringLiteral(
            "--header-timeout is at most 3600, --hash-threads, --request-threads and --http-threads at "
            "most 64, --hash-queue at "
            "most 100000, the connection counts at most 1000000");
        return std::nullopt;
    }

    if (parser.isSet(latest))
        options.latestVersion = parser.value(latest).trimmed();
    if (parser.isSet(force)) {
        const QString value = parser.value(force).trimmed().toLower();
        // Only the two words pass, in upper or lower case. "yes" or "1" is an error, so a misspelt
        // value is not quietly read as false.
        if (value != u"true" && value != u"false") {
            *error = QStringLiteral("--force-update wants true or false");
            return std::nullopt;
        }
        options.forceUpdate = value == u"true";
    }
    // Kept as typed, with its blanks and line breaks, unlike the version and the download address,
    // which are trimmed.
    if (parser.isSet(message))
        options.updateMessage = parser.value(message);
    if (parser.isSet(download))
        options.downloadUrl = parser.value(download).trimmed();
    // The three switches are stored without checking them against each other. In a settings-only
    // run main returns before it sets up the reading of standard input, so the other two have no
    // effect there.
    options.settingsOnly = parser.isSet(settingsOnly);
    options.stopOnStdinEof = parser.isSet(stdinEof);
    options.movableClock = parser.isSet(movableClock);
    return options;
}
