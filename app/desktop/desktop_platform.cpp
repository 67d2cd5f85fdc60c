#include "desktop/desktop_platform.h"

#include <QClipboard>
#include <QCoroSignal>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QUuid>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcPlatform, "plivora.platform", QtCriticalMsg)

namespace {

// One pending channel call: the engine's C callback becomes a signal that a coroutine can await.
// It lives until both its caller has released it and the engine has answered (the engine may answer
// after its caller stopped waiting, and answers every call at the latest when it goes away). It must
// not go before its caller resumes: QCoro resumes an awaited signal through an event queued to the
// sender, which would be dropped with it.
class PendingAnswer : public QObject {
    Q_OBJECT
public:
    static void deliver(void* self, bool success, const char* json) {
        auto* pending = static_cast<PendingAnswer*>(self);
        pending->m_answered = true;
        emit pending->answered(success, QByteArray(json ? json : "null"));
        if (pending->m_released)
            pending->deleteLater();
    }
    // The caller is done with it: freed now when answered, else once the answer comes.
    void release() {
        m_released = true;
        if (m_answered)
            deleteLater();
    }
signals:
    void answered(bool success, QByteArray json);

private:
    bool m_answered = false;
    bool m_released = false;
};

// A JSON value of any kind (QJsonDocument reads only objects and arrays at the top).
QJsonValue parseValue(const QByteArray& json) {
    const QJsonDocument doc = QJsonDocument::fromJson("[" + json + "]");
    return doc.isArray() && !doc.array().isEmpty() ? doc.array().first() : QJsonValue();
}

// Messages of the channels, built outside the coroutines (the coroutine rule: docs/architecture.md,
// "Coroutines and GCC 12").
QJsonObject rasterizeArguments(const QString& pdf, double dpi, const QString& directory,
                               const QString& prefix, int digits, const QString& job, int firstPage) {
    return QJsonObject{{"pdf", pdf},       {"dpi", dpi}, {"directory", directory}, {"prefix", prefix},
                       {"digits", digits}, {"job", job}, {"firstPage", firstPage}};
}

QStringList writtenPaths(const QJsonObject& result) {
    QStringList written;
    for (const QJsonValue& path : result.value("written").toArray())
        written << path.toString();
    return written;
}

// The path of page `number` as the rasteriser names it.
QString pagePath(const QString& directory, const QString& prefix, int digits, int number) {
    return QDir(directory).filePath(prefix + QString::number(number).rightJustified(qMax(digits, 1), '0') +
                                    QStringLiteral(".png"));
}

QJsonObject renderPageArguments(const QString& pdf, int page, int width, const QString& output,
                                const QString& job) {
    return QJsonObject{{"pdf", pdf}, {"page", page}, {"width", width}, {"output", output}, {"job", job}};
}

QString unavailable() {
    return QStringLiteral("Rendu des pages indisponible.");
}

constexpr std::chrono::milliseconds kProgressPoll{100};
// The drawing of one page is given up after this long (the plug-in ends its process sooner).
constexpr std::chrono::milliseconds kPageLimit{90000};
constexpr std::chrono::milliseconds kShortCallLimit{5000};
// A rasterisation that writes no page for this long is given up (its pages so far are kept).
constexpr std::chrono::milliseconds kRasterizeStallLimit{120000};

QJsonObject shareFilesArguments(const QStringList& paths, const QString& text) {
    return QJsonObject{{"paths", QJsonArray::fromStringList(paths)}, {"text", text}};
}

QJsonObject singleArgument(const char* key, const QString& value) {
    return QJsonObject{{key, value}};
}

QJsonObject timeoutError() {
    return QJsonObject{{"code", "timeout"}, {"message", "no answer in time"}};
}

QJsonObject noEngineError() {
    return QJsonObject{{"code", "unavailable"}, {"message", "no engine"}};
}

FileOpenResult notOpened(const QString& reason) {
    return FileOpenResult{false, reason};
}

FileOpenResult opened() {
    return FileOpenResult{true, QString()};
}

std::runtime_error shareError(const QJsonValue& error) {
    return std::runtime_error(QStringLiteral("Partage impossible : %1")
                                  .arg(error.toObject().value("message").toString())
                                  .toStdString());
}

} // namespace

DesktopPlatform::DesktopPlatform(const PlivoraAppContext& context, QWidget* window)
    : QObject(window), m_engine(context.engine), m_invoke(context.invoke_method), m_window(window) {}

DesktopPlatform::~DesktopPlatform() {
    // The process-wide instance must never outlive the window that installed it.
    Platform::install(nullptr);
}

QCoro::Task<DesktopPlatform::Answer> DesktopPlatform::invoke(QString channel, QString method,
                                                             QJsonObject arguments,
                                                             std::chrono::milliseconds limit) {
    if (!m_invoke)
        co_return Answer{false, noEngineError()};
    auto* pending = new PendingAnswer;
    const QByteArray json = QJsonDocument(arguments).toJson(QJsonDocument::Compact);
    m_invoke(m_engine, channel.toUtf8().constData(), method.toUtf8().constData(), json.constData(),
             &PendingAnswer::deliver, pending);
    if (limit.count() > 0) {
        const auto answered = co_await qCoro(pending, &PendingAnswer::answered, limit);
        pending->release();
        if (!answered)
            co_return Answer{false, timeoutError()};
        co_return Answer{std::get<0>(*answered), parseValue(std::get<1>(*answered))};
    }
    const auto [success, answer] = co_await qCoro(pending, &PendingAnswer::answered);
    pending->release();
    co_return Answer{success, parseValue(answer)};
}

QCoro::Task<QStringList> DesktopPlatform::rasterizePdf(QString pdfPath, double dpi, QString directory,
                                                       QString prefix, int digits, RenderProgress* progress,
                                                       int firstPage) {
    if (!m_invoke)
        co_return QStringList();
    const QPointer<DesktopPlatform> alive(this);
    const QPointer<RenderProgress> follower(progress);
    const QString job = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The answer of the run arrives on `pending`; meanwhile its progress is asked for, and a stop is
    // passed on as a cancel.
    auto* pending = new PendingAnswer;
    bool done = false;
    bool success = false;
    QByteArray answerJson;
    QObject::connect(pending, &PendingAnswer::answered, pending, [&](bool ok, const QByteArray& json) {
        done = true;
        success = ok;
        answerJson = json;
    });
    const QByteArray json =
        QJsonDocument(rasterizeArguments(pdfPath, dpi, directory, prefix, digits, job, firstPage))
            .toJson(QJsonDocument::Compact);
    m_invoke(m_engine, "plivora/printing", "rasterize", json.constData(), &PendingAnswer::deliver, pending);

    bool cancelSent = false;
    int written = 0;
    QElapsedTimer sinceLastPage;
    sinceLastPage.start();
    while (!done) {
        const QPointer<PendingAnswer> waiting(pending);
        const auto answered = co_await qCoro(waiting.data(), &PendingAnswer::answered, kProgressPoll);
        Q_UNUSED(answered);
        if (done || !alive)
            break;
        const bool stall = sinceLastPage.elapsed() > kRasterizeStallLimit.count();
        const bool unwanted = progress && (!follower || follower->isStopped());
        if (!cancelSent && (stall || unwanted)) {
            cancelSent = true;
            const Answer cancelled =
                co_await invoke(QStringLiteral("plivora/printing"), QStringLiteral("cancel"),
                                singleArgument("job", job), kShortCallLimit);
            Q_UNUSED(cancelled);
            if (!alive)
                break;
            if (stall && !done) // a stuck run: keep what it wrote and stop waiting
                break;
            continue;
        }
        const Answer status = co_await invoke(QStringLiteral("plivora/printing"), QStringLiteral("progress"),
                                              singleArgument("job", job), kShortCallLimit);
        if (done || !alive)
            break;
        const QJsonObject state = status.value.toObject();
        if (status.ok && state.value("written").toInt() > written) {
            written = state.value("written").toInt();
            sinceLastPage.restart();
            if (follower)
                follower->report(written, state.value("pageCount").toInt());
        }
    }
    // Given up or answered, this run no longer hears of `pending` (its handler points into this frame).
    QObject::disconnect(pending, nullptr, pending, nullptr);
    pending->release();
    if (!done) {
        // Given up: the pages written so far are the result (those of this run).
        QStringList pages;
        for (int number = firstPage; number <= written; ++number)
            pages << pagePath(directory, prefix, digits, number);
        co_return pages;
    }
    const QJsonValue value = parseValue(answerJson);
    if (!success) {
        qCWarning(lcPlatform) << "rasterize failed:" << value.toObject().value("code").toString();
        co_return QStringList();
    }
    const QJsonObject result = value.toObject();
    if (!result.value("error").toString().isEmpty())
        qCInfo(lcPlatform) << "rasterize stopped:" << result.value("error").toString();
    const QStringList pages = writtenPaths(result);
    if (follower)
        follower->report(firstPage - 1 + int(pages.size()), result.value("pageCount").toInt());
    co_return pages;
}

QCoro::Task<QString> DesktopPlatform::renderPage(QString pdfPath, int page, int width, QString imagePath,
                                                 RenderProgress* control) {
    if (!m_invoke)
        co_return unavailable();
    const QPointer<DesktopPlatform> alive(this);
    const QPointer<RenderProgress> follower(control);
    const QString job = QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto* pending = new PendingAnswer;
    bool done = false;
    bool success = false;
    QByteArray answerJson;
    QObject::connect(pending, &PendingAnswer::answered, pending, [&](bool ok, const QByteArray& json) {
        done = true;
        success = ok;
        answerJson = json;
    });
    const QByteArray json = QJsonDocument(renderPageArguments(pdfPath, page, width, imagePath, job))
                                .toJson(QJsonDocument::Compact);
    m_invoke(m_engine, "plivora/printing", "renderPage", json.constData(), &PendingAnswer::deliver, pending);

    bool cancelSent = false;
    QElapsedTimer waited;
    waited.start();
    while (!done && alive && waited.elapsed() < kPageLimit.count()) {
        const QPointer<PendingAnswer> waiting(pending);
        const auto answered = co_await qCoro(waiting.data(), &PendingAnswer::answered, kProgressPoll);
        Q_UNUSED(answered);
        if (done || !alive)
            break;
        if (!cancelSent && control && (!follower || follower->isStopped())) {
            cancelSent = true;
            const Answer cancelled =
                co_await invoke(QStringLiteral("plivora/printing"), QStringLiteral("cancel"),
                                singleArgument("job", job), kShortCallLimit);
            Q_UNUSED(cancelled);
        }
    }
    QObject::disconnect(pending, nullptr, pending, nullptr);
    pending->release();
    if (!done)
        co_return QStringLiteral("Le rendu de la page n’a pas répondu.");
    const QJsonValue value = parseValue(answerJson);
    if (!success)
        co_return unavailable();
    co_return value.toObject().value("error").toString();
}

QCoro::Task<bool> DesktopPlatform::openUrl(QUrl url) {
    const Answer answer = co_await invoke(QStringLiteral("plivora/url_launcher"), QStringLiteral("launch"),
                                          singleArgument("url", url.toString(QUrl::FullyEncoded)));
    co_return answer.ok&& answer.value.toBool(false);
}

QCoro::Task<FileOpenResult> DesktopPlatform::openFile(QString path, QString contentType) {
    Q_UNUSED(contentType); // the desktop picks the program from the file's type
    const QFileInfo file(path);
    if (!file.isFile())
        co_return notOpened(QStringLiteral("le fichier est introuvable."));
    if (!file.isReadable())
        co_return notOpened(QStringLiteral("le fichier n’est pas lisible."));
    const Answer answer = co_await invoke(
        QStringLiteral("plivora/url_launcher"), QStringLiteral("launch"),
        singleArgument("url", QUrl::fromLocalFile(file.absoluteFilePath()).toString(QUrl::FullyEncoded)));
    if (!answer.ok)
        co_return notOpened(QStringLiteral("le lanceur de fichiers ne répond pas."));
    if (!answer.value.toBool(false))
        co_return notOpened(QStringLiteral("aucune application n’a pu ouvrir ce type de fichier."));
    co_return opened();
}

QCoro::Task<> DesktopPlatform::shareFiles(QStringList paths, QString text) {
    const Answer answer = co_await invoke(QStringLiteral("plivora/share"), QStringLiteral("shareFiles"),
                                          shareFilesArguments(paths, text));
    if (!answer.ok)
        throw shareError(answer.value);
}

QCoro::Task<> DesktopPlatform::shareText(QString text) {
    const Answer answer = co_await invoke(QStringLiteral("plivora/share"), QStringLiteral("shareText"),
                                          singleArgument("text", text));
    if (!answer.ok)
        throw shareError(answer.value);
}

QCoro::Task<QStringList> DesktopPlatform::pickFiles(QString title, QString extension, bool multiple) {
    if (extension.startsWith('.'))
        extension.remove(0, 1);
    QPointer<QFileDialog> dialog =
        new QFileDialog(m_window ? m_window->window() : nullptr, title,
                        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    dialog->setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog->setNameFilter(
        QStringLiteral("%1 (*.%2 *.%3)").arg(extension.toUpper(), extension.toLower(), extension.toUpper()));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open(); // no nested event loop: the answer is awaited
    const int result = co_await qCoro(dialog.data(), &QFileDialog::finished);
    // The picker's window is gone: the program's own takes the keyboard back.
    if (m_window && m_window->window()->isVisible())
        m_window->window()->activateWindow();
    if (!dialog)
        co_return QStringList();
    const QStringList files = result == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
    dialog->deleteLater();
    co_return files;
}

void DesktopPlatform::setClipboardText(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

QString DesktopPlatform::versionText() const {
    return QStringLiteral(PLIVORA_VERSION_TEXT);
}

#include "desktop_platform.moc"
