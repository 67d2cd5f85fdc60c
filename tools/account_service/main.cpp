// plivora-account-service: the local account service of Plivora (API, update manifest, share pages).

#include "account_service.h"
#include "secret_hasher.h"
#include "service_options.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char* argv[]) {
    // Everything the service writes (database, keys, logs, documents) is its owner's alone.
    ::umask(077);
    // The demo documents are drawn with QPainter; no display is needed for that.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("plivora-account-service"));
    QGuiApplication::setApplicationVersion(QStringLiteral(PLIVORA_VERSION));
    QTextStream out(stdout);
    QTextStream err(stderr);

    QString error;
    const auto options = ServiceOptions::parse(QGuiApplication::arguments(), &error);
    if (!options) {
        const bool help = QGuiApplication::arguments().contains(QStringLiteral("--help")) ||
                          QGuiApplication::arguments().contains(QStringLiteral("-h"));
        (help ? out : err) << error << Qt::endl;
        return help ? 0 : 2;
    }
    if (!SecretHasher::initialize()) {
        err << "libsodium could not be initialised" << Qt::endl;
        return 1;
    }

    try {
        AccountService service(*options);
        if (options->settingsOnly) {
            service.applySettings();
            out << "Réglages enregistrés dans " << options->dataDir << Qt::endl;
            return 0;
        }
        if (!service.start(&error)) {
            err << error << Qt::endl;
            return 1;
        }
        QSocketNotifier stdinWatch(STDIN_FILENO, QSocketNotifier::Read);
        stdinWatch.setEnabled(options->stopOnStdinEof);
        QObject::connect(&stdinWatch, &QSocketNotifier::activated, &app, [&stdinWatch] {
            char buffer[256];
            if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
                stdinWatch.setEnabled(false);
                QGuiApplication::quit();
            }
        });
        out << "Service de compte Plivora à l’écoute sur " << service.publicUrl()
            << " (API : " << service.publicUrl() << "api, données : " << options->dataDir << ")" << Qt::endl;
        return QGuiApplication::exec();
    } catch (const std::exception& e) {
        err << "plivora-account-service: " << e.what() << Qt::endl;
        return 1;
    }
}
