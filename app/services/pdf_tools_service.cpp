#include "services/pdf_tools_service.h"

#include "pdf/pdf_engine.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <utility>

namespace {

template <typename T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

// Runs `work` on the Qt thread pool and completes with its value, or rethrows its error here,
// on the awaiting side (an exception must not die inside the pool).
// The lambda is named before the co_await (the coroutine rule: docs/architecture.md, "Coroutines and GCC
// 12").
template <typename T, typename F> QCoro::Task<T> onPool(F work) {
    QFuture<Outcome<T>> future = QtConcurrent::run([work = std::move(work)]() {
        Outcome<T> result;
        try {
            result.value.emplace(work());
        } catch (const PdfError&) {
            result.error = std::current_exception();
        } catch (const std::bad_alloc&) {
            result.error = std::make_exception_ptr(
                PdfError(QStringLiteral("Mémoire insuffisante pour traiter ce PDF.")));
        } catch (...) {
            result.error =
                std::make_exception_ptr(PdfError(QStringLiteral("Le traitement du PDF a échoué.")));
        }
        return result;
    });
    Outcome<T> outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.value);
}

} // namespace

QCoro::Task<QString> PdfToolsService::mergePdfs(QStringList inputPaths, QString outputPath) const {
    auto work = [inputPaths, outputPath] { return PdfEngine::merge(inputPaths, outputPath); };
    QCoro::Task<QString> task = onPool<QString>(std::move(work));
    QString result = co_await task;
    co_return result;
}

QCoro::Task<QStringList> PdfToolsService::splitPdf(QString inputPath, QString outputFolder) const {
    auto work = [inputPath, outputFolder] { return PdfEngine::split(inputPath, outputFolder); };
    QCoro::Task<QStringList> task = onPool<QStringList>(std::move(work));
    QStringList result = co_await task;
    co_return result;
}

QCoro::Task<QString> PdfToolsService::protectPdf(QString inputPath, QString outputPath,
                                                 QString password) const {
    auto work = [inputPath, outputPath, password] {
        return PdfEngine::protect(inputPath, outputPath, password);
    };
    QCoro::Task<QString> task = onPool<QString>(std::move(work));
    QString result = co_await task;
    co_return result;
}

QCoro::Task<QString> PdfToolsService::removePassword(QString inputPath, QString outputPath,
                                                     QString password) const {
    auto work = [inputPath, outputPath, password] {
        return PdfEngine::removePassword(inputPath, outputPath, password);
    };
    QCoro::Task<QString> task = onPool<QString>(std::move(work));
    QString result = co_await task;
    co_return result;
}

QCoro::Task<int> PdfToolsService::getPageCount(QString path) const {
    auto work = [path] { return PdfEngine::pageCount(path); };
    QCoro::Task<int> task = onPool<int>(std::move(work));
    int result = co_await task;
    co_return result;
}

QCoro::Task<QString> PdfToolsService::extractText(QString path) const {
    auto work = [path] { return PdfEngine::text(path); };
    QCoro::Task<QString> task = onPool<QString>(std::move(work));
    QString result = co_await task;
    co_return result;
}

QCoro::Task<QString> PdfToolsService::saveText(QString inputPath, QString outputPath) const {
    auto work = [inputPath, outputPath] { return PdfEngine::saveText(inputPath, outputPath); };
    QCoro::Task<QString> task = onPool<QString>(std::move(work));
    QString result = co_await task;
    co_return result;
}

QCoro::Task<QString> PdfToolsService::saveWordCompatible(QString inputPath, QString outputPath) const {
    auto work = [inputPath, outputPath] { return PdfEngine::saveWordCompatible(inputPath, outputPath); };
    QCoro::Task<QString> task = onPool<QString>(std::move(work));
    QString result = co_await task;
    co_return result;
}

QString PdfToolsService::_escapeXml(const QString& line) {
    return PdfEngine::escapeXml(line);
}

QCoro::Task<QString> PdfToolsService::addWatermark(QString inputPath, QString outputPath,
                                                   QString text) const {
    auto work = [inputPath, outputPath, text] { return PdfEngine::watermark(inputPath, outputPath, text); };
    QCoro::Task<QString> task = onPool<QString>(std::move(work));
    QString result = co_await task;
    co_return result;
}

QCoro::Task<QString> PdfToolsService::addVisualSignatures(QString inputPath, QString outputPath,
                                                          QList<PdfSignaturePlacement> placements,
                                                          QByteArray pngBytes) const {
    auto work = [inputPath, outputPath, placements, pngBytes] {
        return PdfEngine::signatures(inputPath, outputPath, placements, pngBytes);
    };
    QCoro::Task<QString> task = onPool<QString>(std::move(work));
    QString result = co_await task;
    co_return result;
}
