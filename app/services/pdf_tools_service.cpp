/*
 * Runs each PDF tool as a job in a worker process and turns the way that process ended into a
 * result or an exception. The public coroutines build a JSON description and hand it to _job,
 * which adds the memory limit and a scratch folder, starts a PdfWorkerRun and suspends until its
 * ended signal. The state of the output's place is noted before the start, so that an abnormal end
 * can be cleaned up. Limits, progress handler and running jobs sit in one shared State, which each
 * job keeps alive through its own pointer.
 */
#include "services/pdf_tools_service.h"

#include "pdf/pdf_job_protocol.h"
#include "pdf/pdf_output_names.h"
#include "services/pdf_worker_run.h"

#include <QCoroSignal>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QPointer>
#include <QTemporaryDir>

#include <memory>
#include <utility>

// Held by shared_ptr, so copies of a service act on the same jobs. The pointers in `running` do
// not own the runs and turn null when a run is deleted.
struct PdfToolsService::State {
    PdfJobLimits limits;
    std::function<void(const PdfJobProgress&)> progress;
    QList<QPointer<PdfWorkerRun>> running;
};

namespace {

// The run is deleted from the event loop: it resumes its awaiting coroutine from its own signal.
struct LaterDeleter {
    void operator()(PdfWorkerRun* run) const { run->deleteLater(); }
};

// What stood at an output's place before the job, so that a job ending abnormally removes what it
// wrote there (and nothing that an earlier run left).
struct OutputBefore {
    QString path;
    bool folder = false;
    bool existed = false;
    QDateTime modified;
    qint64 size = -1;

    // Has to be called before the worker starts. A missing output is kept as an invalid date and a
    // size of -1.
    static OutputBefore of(const QString& path, bool folder) {
        const QFileInfo info(path);
        return {path, folder, info.exists(), info.exists() ? info.lastModified() : QDateTime(),
                info.exists() ? info.size() : -1};
    }

    // Removes the temporary files of the writes cut short and, for a file, the output written
    // during the job. The pages of a split stay, as after any failure of a split.
    void clean() const {
        // Jobs that only read, such as getPageCount, pass no output path and have nothing to
        // remove.
        if (path.isEmpty())
            return;
        const QFileInfo info(path);
        // Temporaries are looked for inside the output folder of a split, and beside the output
        // file otherwise.
        const QDir folderOfTemporaries(folder ? path : info.absolutePath());
        const QString pattern =
            PdfOutputNames::temporaryPattern(folder ? PdfOutputNames::splitFilePattern() : info.fileName());
        // QDir::Hidden makes the list include names starting with a dot, which entryList leaves
        // out on Unix by default.
        for (const QString& name : folderOfTemporaries.entryList({pattern}, QDir::Files | QDir::Hidden))
            QFile::remove(folderOfTemporaries.filePath(name));
        if (folder)
            return;
        const QFileInfo now(path);
        // A file that existed before with the same date and size counts as the earlier one and
        // stays. One that appeared during the job, or whose date or size changed, counts as the
        // job's and goes.
        if (now.exists() && now.isFile() &&
            (!existed || now.lastModified() != modified || now.size() != size))
            QFile::remove(path);
    }
};

// A value that is not an array gives an empty list, and an item that is not a string gives an
// empty text.
QStringList texts(const QJsonValue& value) {
    QStringList list;
    for (const QJsonValue& item : value.toArray())
        list.append(item.toString());
    return list;
}

} // namespace

PdfToolsService::PdfToolsService(PdfJobLimits limits) : m_state(std::make_shared<State>()) {
    m_state->limits = limits;
}

// The handler is looked up at each report, so a new one also serves the jobs already running, and
// an empty function ends the reports.
void PdfToolsService::setProgressHandler(std::function<void(const PdfJobProgress&)> handler) const {
    m_state->progress = std::move(handler);
}

void PdfToolsService::cancel() const {
    // Loops over a copy, because a job that ends takes its run out of the shared list. The jobs
    // themselves fail later, when their coroutines resume.
    const QList<QPointer<PdfWorkerRun>> running = m_state->running;
    for (const QPointer<PdfWorkerRun>& run : running) {
        if (run)
            run->cancel();
    }
}

QString PdfToolsService::failureMessage(const QString& reason) {
    return QStringLiteral("Le fichier PDF n’a pas pu être traité : ") + reason;
}

// The parameters are taken by value because the coroutine outlives the call that made it;
// references could dangle across the suspension. `folder` tells that `output` is the folder of a
// split, which changes both the cleaning and the list given on cancellation.
QCoro::Task<QJsonValue> PdfToolsService::_job(QJsonObject description, QStringList inputs, QString output,
                                              bool folder) const {
    // The job works on this copy from here on and not on m_state, so it can resume even if the
    // service object is gone.
    const std::shared_ptr<State> state = m_state;
    description.insert(PdfJobProtocol::memoryLimitKey, state->limits.memoryBytes);
    // inputBytes starts at 0 and is summed below. The run believes at most one page per 32 bytes:
    // 3,200 bytes of input allow 100 pages, which at the default 100 ms each add 10 s to the 30 s
    // base.
    PdfWorkerRun::Limits limits{state->limits.base, state->limits.perPage, 0, state->limits.maxPages,
                                state->limits.perRecognisedPage};
    for (const QString& input : inputs)
        limits.inputBytes += std::max<qint64>(QFileInfo(input).size(), 0);
    const OutputBefore before = OutputBefore::of(output, folder);
    // The job's temporary files go to a folder of its own, removed with everything in it when the
    // job ends here, however the worker ended (killed in the middle of a text's repaired copy, say).
    // Without one (no room), the worker uses the system's temporary folder as it is.
    const QTemporaryDir scratch(QDir::temp().filePath(QStringLiteral("plivora-pdf-XXXXXX")));
    if (scratch.isValid())
        description.insert(PdfJobProtocol::temporaryFolderKey, scratch.path());

    std::unique_ptr<PdfWorkerRun, LaterDeleter> run(new PdfWorkerRun(description, limits));
    // Captures the state rather than the service, for the same lifetime reason. The Pages phase is
    // the one that leaves both flags false.
    run->setProgressHandler([state](int done, int total, PdfWorkerRun::Phase phase) {
        if (state->progress)
            state->progress(PdfJobProgress{done, total, phase == PdfWorkerRun::Phase::Writing,
                                           phase == PdfWorkerRun::Phase::Recognising});
    });
    // Listed before the start and removed once ended, so cancel() reaches the run for as long as
    // it works.
    state->running.append(QPointer<PdfWorkerRun>(run.get()));
    run->start();
    co_await qCoro(run.get(), &PdfWorkerRun::ended);
    state->running.removeAll(QPointer<PdfWorkerRun>(run.get()));

    // Result and Error come from a worker that exited normally with code 0, so nothing is cleaned
    // for them; nor for NotStarted, where no worker ran.
    switch (run->end()) {
    case PdfWorkerRun::End::Result: {
        QJsonValue result = run->result();
        co_return result;
    }
    case PdfWorkerRun::End::Error:
        // The worker's own message is passed on without the failureMessage prefix. Password errors
        // have their own type so that callers can tell them apart.
        if (run->passwordError())
            throw PdfPasswordError(run->errorMessage());
        throw PdfError(run->errorMessage());
    case PdfWorkerRun::End::Cancelled: {
        before.clean();
        QStringList written;
        // The pages of a split survive cancellation, so their paths travel in the exception. They
        // are rebuilt from the last progress told: 3 pages done give the names of pages 1 to 3.
        if (folder) {
            for (int page = 1; page <= run->pagesDone(); ++page)
                written.append(QDir(output).filePath(PdfOutputNames::splitFileName(page)));
        }
        throw PdfCancelledError(written);
    }
    case PdfWorkerRun::End::TimedOut:
        before.clean();
        // timeLimit() is the limit as extended during the run: 100 believed pages with the default
        // limits give 30,000 + 100 × 100 = 40,000 ms, shown as 40 s.
        throw PdfError(failureMessage(QStringLiteral("le traitement a dépassé son délai de %1 s.")
                                          .arg(qRound(double(run->timeLimit().count()) / 1000))));
    case PdfWorkerRun::End::OutOfMemory:
        before.clean();
        // Shifting by 20 turns bytes into units of 1,048,576: the default of 2 << 30 bytes is
        // shown as 2048.
        throw PdfError(failureMessage(
            QStringLiteral("il demande plus de %1 Mo de mémoire.").arg(state->limits.memoryBytes >> 20)));
    case PdfWorkerRun::End::NotStarted:
        throw PdfError(failureMessage(QStringLiteral("le programme de traitement est introuvable (%1).")
                                          .arg(QFileInfo(PdfWorkerRun::program()).fileName())));
    // Also reached by a normal exit with an unexpected code, or with code 0 but neither a result
    // nor an error line.
    case PdfWorkerRun::End::Crashed:
        break;
    }
    before.clean();
    throw PdfError(failureMessage(QStringLiteral("son traitement s’est arrêté brutalement.")));
}

QCoro::Task<QString> PdfToolsService::mergePdfs(QStringList inputPaths, QString outputPath) const {
    // Checked before any worker is started. As this is a coroutine, the exception reaches the
    // caller when the task is awaited.
    if (inputPaths.isEmpty())
        throw PdfError(QStringLiteral("Aucun PDF sélectionné."));
    QCoro::Task<QJsonValue> task = _job(PdfJobProtocol::job(PdfJobProtocol::merge, inputPaths, outputPath),
                                        inputPaths, outputPath, false);
    QJsonValue result = co_await task;
    co_return result.toString();
}

QCoro::Task<QStringList> PdfToolsService::splitPdf(QString inputPath, QString outputFolder) const {
    QCoro::Task<QJsonValue> task = _job(PdfJobProtocol::job(PdfJobProtocol::split, {inputPath}, outputFolder),
                                        {inputPath}, outputFolder, true);
    QJsonValue result = co_await task;
    co_return texts(result);
}

// The password travels inside the job's JSON, which the run writes to the worker's standard input,
// and not as a program argument.
QCoro::Task<QString> PdfToolsService::protectPdf(QString inputPath, QString outputPath,
                                                 QString password) const {
    QJsonObject description = PdfJobProtocol::job(PdfJobProtocol::protect, {inputPath}, outputPath);
    description.insert(PdfJobProtocol::passwordKey, password);
    QCoro::Task<QJsonValue> task = _job(description, {inputPath}, outputPath, false);
    QJsonValue result = co_await task;
    co_return result.toString();
}

QCoro::Task<QString> PdfToolsService::removePassword(QString inputPath, QString outputPath,
                                                     QString password) const {
    QJsonObject description = PdfJobProtocol::job(PdfJobProtocol::removePassword, {inputPath}, outputPath);
    description.insert(PdfJobProtocol::passwordKey, password);
    QCoro::Task<QJsonValue> task = _job(description, {inputPath}, outputPath, false);
    QJsonValue result = co_await task;
    co_return result.toString();
}

// toInt() gives 0 when the worker's result is not a whole number.
QCoro::Task<int> PdfToolsService::getPageCount(QString path) const {
    QCoro::Task<QJsonValue> task =
        _job(PdfJobProtocol::job(PdfJobProtocol::pageCount, {path}), {path}, QString(), false);
    QJsonValue result = co_await task;
    co_return result.toInt();
}

QCoro::Task<QString> PdfToolsService::extractText(QString path) const {
    QCoro::Task<QJsonValue> task =
        _job(PdfJobProtocol::job(PdfJobProtocol::text, {path}), {path}, QString(), false);
    QJsonValue result = co_await task;
    co_return result.toString();
}

// Differs from extractText only in the verb sent to the worker.
QCoro::Task<QString> PdfToolsService::extractTextLayer(QString path) const {
    QCoro::Task<QJsonValue> task =
        _job(PdfJobProtocol::job(PdfJobProtocol::textLayer, {path}), {path}, QString(), false);
    QJsonValue result = co_await task;
    co_return result.toString();
}

QCoro::Task<QString> PdfToolsService::saveText(QString inputPath, QString outputPath) const {
    QCoro::Task<QJsonValue> task =
        _job(PdfJobProtocol::job(PdfJobProtocol::saveText, {inputPath}, outputPath), {inputPath}, outputPath,
             false);
    QJsonValue result = co_await task;
    co_return result.toString();
}

QCoro::Task<QString> PdfToolsService::saveWordCompatible(QString inputPath, QString outputPath) const {
    QCoro::Task<QJsonValue> task =
        _job(PdfJobProtocol::job(PdfJobProtocol::saveWordCompatible, {inputPath}, outputPath), {inputPath},
             outputPath, false);
    QJsonValue result = co_await task;
    co_return result.toString();
}

// Recognition lengthens the time limit: 5 pages, all to recognise, give 30 + 5 × 0.1 + 5 × 20 =
// 130.5 s by default. Fields missing from a page's object fall back to 0, false and an empty text.
QCoro::Task<QList<PdfPageText>> PdfToolsService::recognisePages(QString path) const {
    QCoro::Task<QJsonValue> task =
        _job(PdfJobProtocol::job(PdfJobProtocol::recognise, {path}), {path}, QString(), false);
    QJsonValue result = co_await task;
    QList<PdfPageText> pages;
    for (const QJsonValue& page : result.toArray()) {
        const QJsonObject object = page.toObject();
        pages.append(PdfPageText{object.value(QLatin1String("index")).toInt(),
                                 object.value(QLatin1String("recognised")).toBool(),
                                 object.value(QLatin1String("text")).toString()});
    }
    co_return pages;
}

QCoro::Task<QString> PdfToolsService::makeSearchable(QString inputPath, QString outputPath) const {
    QCoro::Task<QJsonValue> task =
        _job(PdfJobProtocol::job(PdfJobProtocol::saveSearchable, {inputPath}, outputPath), {inputPath},
             outputPath, false);
    QJsonValue result = co_await task;
    co_return result.toString();
}

QCoro::Task<QString> PdfToolsService::addWatermark(QString inputPath, QString outputPath,
                                                   QString text) const {
    QJsonObject description = PdfJobProtocol::job(PdfJobProtocol::watermark, {inputPath}, outputPath);
    description.insert(PdfJobProtocol::textKey, text);
    QCoro::Task<QJsonValue> task = _job(description, {inputPath}, outputPath, false);
    QJsonValue result = co_await task;
    co_return result.toString();
}

// The placements and the image go into the description itself, so the worker gets them with the
// job and the image is not among the inputs that are weighed.
QCoro::Task<QString> PdfToolsService::addVisualSignatures(QString inputPath, QString outputPath,
                                                          QList<PdfSignaturePlacement> placements,
                                                          QByteArray pngBytes) const {
    QJsonObject description = PdfJobProtocol::job(PdfJobProtocol::signatures, {inputPath}, outputPath);
    PdfJobProtocol::setSignatures(description, placements, pngBytes);
    QCoro::Task<QJsonValue> task = _job(description, {inputPath}, outputPath, false);
    QJsonValue result = co_await task;
    co_return result.toString();
}

// Reads the inputs and output back from the description, so that limits and cleaning apply as in
// the other jobs. The output is treated as a file, never as a split's folder.
QCoro::Task<QJsonValue> PdfToolsService::_runTestJob(QJsonObject description) const {
    const QString output = description.value(PdfJobProtocol::outputKey).toString();
    const QStringList inputs = PdfJobProtocol::inputs(description);
    QCoro::Task<QJsonValue> task = _job(description, inputs, output, false);
    QJsonValue result = co_await task;
    co_return result;
}
