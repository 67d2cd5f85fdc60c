#pragma once

#include "services/net/http_transport.h"
#include "services/settings.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

// What the update dialog shows: the published version against the running one.
struct UpdateOffer {
    QString currentVersion;
    QString latestVersion;
    bool forced = false;
    QString message;
    QString downloadUrl;

    // The dialog's text: the message, then the current and the new version on lines of their own.
    QString text() const;
    // The address that "Mettre à jour" may open: an http or https address, else an invalid URL.
    QUrl openableDownloadUrl() const;
};

// Tells the user when a newer version of the program has been published. Two process-wide flags keep
// one check at a time and the dialog to at most one per run; every failure is silent.
class UpdateService {
public:
    // True while the screen that asked for the check is still open.
    using StillShown = std::function<bool()>;
    // Shows the update dialog and completes when it is closed (a forced one never is).
    using ShowDialog = std::function<QCoro::Task<>(UpdateOffer)>;

    static constexpr auto kDefaultMessage = "Une nouvelle version de Plivora est disponible.";

    explicit UpdateService(QUrl manifestUrl = Settings::updateManifestUrl(),
                           std::chrono::milliseconds limit = std::chrono::seconds(10));

    // Fetches the manifest and, when it publishes a newer version, shows the dialog through
    // `showDialog`. Returns once the dialog is closed, or at once when nothing is shown; never raises.
    QCoro::Task<> check(StillShown stillShown, ShowDialog showDialog);

    // True when `published` is newer than `current`, segment by segment as numbers.
    static bool _isNewer(const QString& published, const QString& current);
    // The running program's version, cut before a first "+".
    static QString currentVersion();

    static bool isRunning();
    static bool wasShown();
    // Clears both flags, as a new run of the program would (the tests' several runs in one process).
    static void resetForNewRun();

private:
    // Takes its functions by value: it calls them after its waits.
    QCoro::Task<> _check(StillShown stillShown, ShowDialog showDialog);

    QUrl m_manifestUrl;
    std::chrono::milliseconds m_limit;
    HttpTransport m_transport;
};
