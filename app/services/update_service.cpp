/*
 * Fetches a JSON manifest over HTTP, compares its version with the running one and hands an offer
 * to a dialog function that the caller supplies. Control goes from check, which tests the flags
 * and swallows failures of the fetch and the dialog, to _check, which does the waiting and passes
 * the body through readManifest. An empty latestVersion means there is nothing to show, whether
 * the manifest is malformed or just not newer. The flags belong to the process, so separate
 * UpdateService objects share them.
 */
#include "services/update_service.h"

#include "models/json_text.h"
#include "services/platform.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStringDecoder>

// The threshold is critical, so the debug lines that check writes on a failure stay hidden unless
// logging rules enable this category.
Q_LOGGING_CATEGORY(lcUpdate, "plivora.update", QtCriticalMsg)

namespace {

bool g_running = false;
bool g_shown = false;

// Text after the leading digits is ignored, so "12-beta" gives 12; "beta", an empty segment and a
// number too large for qint64 all give 0.
qint64 segmentValue(const QString& segment) {
    static const QRegularExpression leadingDigits(QStringLiteral("^[0-9]+"));
    const QRegularExpressionMatch match = leadingDigits.match(segment.trimmed());
    if (!match.hasMatch())
        return 0;
    bool ok = false;
    const qint64 value = match.captured(0).toLongLong(&ok);
    return ok ? value : 0;
}

// The manifest request, built outside the coroutine (the coroutine rule: docs/architecture.md, "Coroutines
// and GCC 12").
HttpTransport::Request manifestRequest(const QUrl& manifestUrl, std::chrono::milliseconds limit) {
    QUrl url = manifestUrl;
    // Replaces any query the address already had; the changing millisecond value keeps a cache
    // from answering with an old manifest.
    url.setQuery(QStringLiteral("t=%1").arg(QDateTime::currentMSecsSinceEpoch()));
    HttpTransport::Request request;
    request.method = "GET";
    request.url = url;
    request.totalLimit = limit;
    request.maxBodyBytes = 1024 * 1024;
    return request;
}

// The offer of a manifest body, or an empty latest version when there is nothing to show.
UpdateOffer readManifest(const QByteArray& body, const QString& current) {
    UpdateOffer offer;
    offer.currentVersion = current;
    // Stateless, so a character cut off at the end of the body counts as an error. Decoding
    // happens only when the QString is built, so hasError must be asked after that.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = QString(utf8.decode(body)).trimmed();
    if (utf8.hasError() || text.isEmpty())
        return offer;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        return offer;
    const QJsonObject manifest = document.object();
    const QString latest = JsonText::of(manifest.value(QLatin1String("latest_version")), QString()).trimmed();
    if (latest.isEmpty() || !UpdateService::_isNewer(latest, current))
        return offer;
    offer.latestVersion = latest;
    offer.forced = JsonText::isTrue(manifest.value(QLatin1String("force_update")));
    offer.message = JsonText::of(manifest.value(QLatin1String("message")),
                                 QString::fromUtf8(UpdateService::kDefaultMessage));
    offer.downloadUrl =
        JsonText::of(manifest.value(QLatin1String("download_url")), Settings::websiteUrl().toString())
            .trimmed();
    return offer;
}

} // namespace

QString UpdateOffer::text() const {
    return message + QStringLiteral("\n\nVersion actuelle : ") + currentVersion +
           QStringLiteral("\nNouvelle version : ") + latestVersion;
}

QUrl UpdateOffer::openableDownloadUrl() const {
    const QUrl url(downloadUrl, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A relative address has an empty scheme and is refused here, as is a "file:" one.
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return {};
    return url;
}

UpdateService::UpdateService(QUrl manifestUrl, std::chrono::milliseconds limit)
    : m_manifestUrl(std::move(manifestUrl)), m_limit(limit) {}

bool UpdateService::_isNewer(const QString& published, const QString& current) {
    const QStringList a = published.split(QLatin1Char('.'));
    const QStringList b = current.split(QLatin1Char('.'));
    const qsizetype length = qMax(a.size(), b.size());
    for (qsizetype i = 0; i < length; ++i) {
        // A missing segment counts as 0, so "1.2" equals "1.2.0"; "1.10" beats "1.9" because 10 >
        // 9.
        const qint64 left = i < a.size() ? segmentValue(a[i]) : 0;
        const qint64 right = i < b.size() ? segmentValue(b[i]) : 0;
        if (left != right)
            return left > right;
    }
    return false;
}

QString UpdateService::currentVersion() {
    QString version = Platform::instance().versionText();
    // Without the cut, "1.2+4.5" would split into 1, 2 and 5 and rank above "1.2".
    const qsizetype plus = version.indexOf(QLatin1Char('+'));
    if (plus >= 0)
        version.truncate(plus);
    return version;
}

bool UpdateService::isRunning() {
    return g_running;
}
bool UpdateService::wasShown() {
    return g_shown;
}

void UpdateService::resetForNewRun() {
    g_running = false;
    g_shown = false;
}

QCoro::Task<> UpdateService::check(StillShown stillShown, ShowDialog showDialog) {
    if (g_running || g_shown || !stillShown || !stillShown())
        co_return;
    g_running = true;
    try {
        co_await _check(std::move(stillShown), std::move(showDialog));
    } catch (const std::exception& error) {
        qCDebug(lcUpdate) << "update check failed:" << error.what();
    } catch (...) {
        qCDebug(lcUpdate) << "update check failed";
    }
    // Reached after a failure too, since both handlers swallow it; until the dialog closes the
    // flag stays set.
    g_running = false;
}

QCoro::Task<> UpdateService::_check(StillShown stillShown, ShowDialog showDialog) {
    const QString current = currentVersion();
    HttpTransport::Request request = manifestRequest(m_manifestUrl, m_limit);
    const HttpTransport::Answer answer = co_await m_transport.send(std::move(request));
    if (answer.status != 200)
        co_return;
    const UpdateOffer offer = readManifest(answer.body, current);
    // Asked again because the screen may have closed during the download.
    if (offer.latestVersion.isEmpty() || !stillShown())
        co_return;
    // Set before the wait, so a dialog that fails still counts as shown; the early returns above
    // leave it false, and a later check may try again.
    g_shown = true;
    co_await showDialog(offer);
}
