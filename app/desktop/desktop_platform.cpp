#include "desktop/desktop_platform.h"

#include <QClipboard>
#include <QCoroSignal>
#include <QFileDialog>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcPlatform, "plivora.platform", QtCriticalMsg)

namespace {

// One pending channel call: the engine's C callback becomes a signal that a coroutine can await.
class PendingAnswer : public QObject {
    Q_OBJECT
public:
    static void deliver(void* self, bool success, const char* json) {
        auto* pending = static_cast<PendingAnswer*>(self);
        emit pending->answered(success, QByteArray(json ? json : "null"));
    }
signals:
    void answered(bool success, QByteArray json);
};

// A JSON value of any kind (QJsonDocument reads only objects and arrays at the top).
QJsonValue parseValue(const QByteArray& json) {
    const QJsonDocument doc = QJsonDocument::fromJson("[" + json + "]");
    return doc.isArray() && !doc.array().isEmpty() ? doc.array().first() : QJsonValue();
}

// Messages of the channels, built outside the coroutines (the coroutine rule: docs/architecture.md,
// "Coroutines and GCC 12").
QJsonObject rasterizeArguments(const QString& pdf, double dpi, const QString& directory,
                               const QString& prefix, int digits) {
    return QJsonObject{
        {"pdf", pdf}, {"dpi", dpi}, {"directory", directory}, {"prefix", prefix}, {"digits", digits}};
}

QJsonObject shareFilesArguments(const QStringList& paths, const QString& text) {
    return QJsonObject{{"paths", QJsonArray::fromStringList(paths)}, {"text", text}};
}

QJsonObject singleArgument(const char* key, const QString& value) {
    return QJsonObject{{key, value}};
}

QJsonObject noEngineError() {
    return QJsonObject{{"code", "unavailable"}, {"message", "no engine"}};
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
                                                             QJsonObject arguments) {
    if (!m_invoke)
        co_return Answer{false, noEngineError()};
    auto* pending = new PendingAnswer;
    const QByteArray json = QJsonDocument(arguments).toJson(QJsonDocument::Compact);
    m_invoke(m_engine, channel.toUtf8().constData(), method.toUtf8().constData(), json.constData(),
             &PendingAnswer::deliver, pending);
    const auto [success, answer] = co_await qCoro(pending, &PendingAnswer::answered);
    pending->deleteLater();
    co_return Answer{success, parseValue(answer)};
}

QCoro::Task<QStringList> DesktopPlatform::rasterizePdf(QString pdfPath, double dpi, QString directory,
                                                       QString prefix, int digits) {
    const Answer answer = co_await invoke(QStringLiteral("plivora/printing"), QStringLiteral("rasterize"),
                                          rasterizeArguments(pdfPath, dpi, directory, prefix, digits));
    if (!answer.ok) {
        qCWarning(lcPlatform) << "rasterize failed:" << answer.value.toObject().value("code").toString();
        co_return QStringList();
    }
    const QJsonObject result = answer.value.toObject();
    if (!result.value("error").toString().isEmpty())
        qCInfo(lcPlatform) << "rasterize stopped:" << result.value("error").toString();
    QStringList written;
    for (const QJsonValue& path : result.value("written").toArray())
        written << path.toString();
    co_return written;
}

QCoro::Task<bool> DesktopPlatform::openUrl(QUrl url) {
    const Answer answer = co_await invoke(QStringLiteral("plivora/url_launcher"), QStringLiteral("launch"),
                                          singleArgument("url", url.toString(QUrl::FullyEncoded)));
    co_return answer.ok&& answer.value.toBool(false);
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
