#include "services/pdf_worker_run.h"

#include "pdf/pdf_job_protocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

namespace {

#ifdef Q_OS_WIN
const QString programName = QStringLiteral("plivora-pdf-worker.exe");
#else
const QString programName = QStringLiteral("plivora-pdf-worker");
#endif

#ifdef __GLIBC__
// glibc's allocator keeps 7 freed blocks of each small size for immediate reuse; the others go
// through its sorting of free memory. A merge frees the parsed objects of each source once its
// pages are copied, and what comes next (the next source, the writer) then gets its small blocks
// that slow way, scattered over the freed ones: a merge of two 1,000-page text files took 15 %
// longer. The worker of a merge keeps up to 65,535 blocks of each size instead (a setting that the
// allocator reads when the process starts: only its environment can give it).
QProcessEnvironment mergeEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString name = QStringLiteral("GLIBC_TUNABLES");
    const QString tcache = QStringLiteral("glibc.malloc.tcache_count=65535");
    const QString tunables = environment.value(name);
    environment.insert(name, tunables.isEmpty() ? tcache : tunables + QLatin1Char(':') + tcache);
    return environment;
}
#endif

} // namespace

PdfWorkerRun::PdfWorkerRun(QJsonObject job, Limits limits, QObject* parent)
    : QObject(parent), m_job(std::move(job)), m_limits(limits), m_process(new QProcess(this)),
      m_deadline(new QTimer(this)), m_limit(limits.base) {
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->setStandardErrorFile(QProcess::nullDevice());
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, [this] {
        m_timedOut = true;
        m_process->kill();
    });
    connect(m_process, &QProcess::readyReadStandardOutput, this, &PdfWorkerRun::readLines);
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(End::NotStarted);
    });
    connect(m_process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        readLines();
        if (m_cancelled)
            finish(End::Cancelled);
        else if (m_timedOut)
            finish(End::TimedOut);
        else if (status == QProcess::NormalExit && exitCode == PdfJobProtocol::memoryExitCode)
            finish(End::OutOfMemory);
        else if (status == QProcess::NormalExit && exitCode == 0 && m_hasResult)
            finish(End::Result);
        else if (status == QProcess::NormalExit && exitCode == 0 && m_hasError)
            finish(End::Error);
        else
            finish(End::Crashed);
    });
}

PdfWorkerRun::~PdfWorkerRun() {
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(1000);
    }
}

QString PdfWorkerRun::program() {
    QStringList candidates;
    if (QCoreApplication::instance()) {
        const QDir here(QCoreApplication::applicationDirPath());
        candidates << here.filePath(QStringLiteral("data/") + programName) << here.filePath(programName);
    }
#ifdef PLIVORA_PDF_WORKER_BUILD_PATH
    candidates << QStringLiteral(PLIVORA_PDF_WORKER_BUILD_PATH);
#endif
    for (const QString& candidate : candidates) {
        if (QFileInfo(candidate).isExecutable())
            return candidate;
    }
    return candidates.value(0, programName);
}

void PdfWorkerRun::start() {
    m_started = std::chrono::steady_clock::now();
    restartDeadline();
#ifdef __GLIBC__
    if (PdfJobProtocol::verb(m_job) == PdfJobProtocol::merge)
        m_process->setProcessEnvironment(mergeEnvironment());
#endif
    m_process->start(program(), {});
    m_process->write(QJsonDocument(m_job).toJson(QJsonDocument::Compact));
    m_process->closeWriteChannel();
}

void PdfWorkerRun::cancel() {
    if (m_finished || m_cancelled)
        return;
    m_cancelled = true;
    if (m_process->state() == QProcess::NotRunning)
        QTimer::singleShot(0, this, [this] { finish(End::Cancelled); });
    else
        m_process->kill();
}

void PdfWorkerRun::updateLimit() {
    m_limit = m_limits.base + m_limits.perPage * m_pages + m_limits.perRecognisedPage * m_recognising;
    restartDeadline();
}

void PdfWorkerRun::restartDeadline() {
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_started);
    m_deadline->start(std::max(std::chrono::milliseconds(0), m_limit - spent));
}

void PdfWorkerRun::readLines() {
    while (m_process->canReadLine()) {
        const QByteArray line = m_process->readLine();
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (document.isObject())
            handle(document.object());
    }
}

void PdfWorkerRun::handle(const QJsonObject& line) {
    using Kind = PdfJobProtocol::Line::Kind;
    const PdfJobProtocol::Line read = PdfJobProtocol::read(line);
    switch (read.kind) {
    case Kind::Pages: {
        // The time limit grows with the pages (those of the walked page trees), as far as the inputs'
        // size makes that count believable (a page takes some tens of bytes at the very least), and
        // never beyond the cap.
        m_pages = std::max<qint64>(std::min({read.number, m_limits.inputBytes / 32, m_limits.maxPages}), 0);
        updateLimit();
        break;
    }
    case Kind::Progress:
        m_done = int(read.number);
        if (m_progress)
            m_progress(m_done, read.total, Phase::Pages);
        break;
    case Kind::Writing:
        if (m_progress)
            m_progress(int(read.number), 100, Phase::Writing);
        break;
    case Kind::Recognising:
        // Each page to recognise (a scan: seconds of work) adds to the time limit, no more of them
        // than the pages believed.
        if (read.total != m_recognising) {
            m_recognising = std::clamp<qint64>(read.total, 0, m_pages);
            updateLimit();
        }
        if (m_progress)
            m_progress(int(read.number), read.total, Phase::Recognising);
        break;
    case Kind::Result:
        m_result = read.result;
        m_hasResult = true;
        break;
    case Kind::Error:
        m_error = read.error;
        m_password = read.password;
        m_hasError = true;
        break;
    case Kind::Unknown:
        break;
    }
}

void PdfWorkerRun::finish(End end) {
    if (m_finished)
        return;
    m_finished = true;
    m_deadline->stop();
    m_end = end;
    emit ended();
}
