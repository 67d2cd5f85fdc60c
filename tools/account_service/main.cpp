// plivora-account-service: the local account service of Plivora (API, update manifest, share pages).
// Everything but the process's own set-up is in the plivora_account_service library.

#include "account_service.h"
#include "secret_hasher.h"
#include "service_options.h"
#include "stdin_control.h"

#include <QGuiApplication>
#include <QTextStream>

#include <sys/stat.h>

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
        StdinControl control(options->stopOnStdinEof, options->movableClock ? &service.clock() : nullptr);
        QObject::connect(&control, &StdinControl::endOfInput, &app, &QGuiApplication::quit);
        out << "Service de compte Plivora à l’écoute sur " << service.publicUrl()
            << " (API : " << service.publicUrl() << "api, données : " << options->dataDir << ")" << Qt::endl;
        return QGuiApplication::exec();
    } catch (const std::exception& e) {
        err << "plivora-account-service: " << e.what() << Qt::endl;
        return 1;
    }
}
