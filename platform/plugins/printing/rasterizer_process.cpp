/*
 * Runs the rasteriser program as a child process: one JSON job goes in on its standard input, and
 * the JSON lines it prints come back as a RasterizerRun. runRasterizer finds the program through
 * rasterizerProgram, which looks first beside the library that libraryFolder locates. The calling
 * thread polls the child itself, so output, cancellation, silence and exit are all noticed in one
 * loop. How the run ended is decided only after the child has stopped and its last lines are read.
 */
#include "rasterizer_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace plivora {
namespace {

#ifdef Q_OS_WIN
const QString kProgramName = QStringLiteral("plivora-rasterizer.exe");
#else
const QString kProgramName = QStringLiteral("plivora-rasterizer");
#endif
// Must stay equal to the constant of the same name in rasterizer_main.cpp: the exit code is the
// only sign that the memory limit was passed, since _exit there prints no line.
constexpr int kMemoryExitCode = 3;

// The folder of the library that holds this code (the plug-in's, in data/).
QString libraryFolder() {
#ifdef Q_OS_WIN
    // The function's own address identifies the module it was loaded from; the reference count is
    // left unchanged, so no FreeLibrary is owed.
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&libraryFolder), &module))
        return {};
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    return length ? QFileInfo(QString::fromWCharArray(path, int(length))).absolutePath() : QString();
#else
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&libraryFolder), &info) || !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
#endif
}

} // namespace

QString rasterizerProgram() {
    QStringList candidates;
    const QString here = libraryFolder();
    if (!here.isEmpty())
        candidates << QDir(here).filePath(kProgramName);
    // applicationDirPath needs an application object, so these places are skipped without one.
    if (QCoreApplication::instance()) {
        const QDir app(QCoreApplication::applicationDirPath());
        candidates << app.filePath(QStringLiteral("data/") + kProgramName) << app.filePath(kProgramName);
    }
#ifdef PLIVORA_RASTERIZER_BUILD_PATH
    candidates << QStringLiteral(PLIVORA_RASTERIZER_BUILD_PATH);
#endif
    for (const QString& candidate : candidates) {
        if (QFileInfo(candidate).isExecutable())
            return candidate;
    }
    // With nothing executable found, the first candidate is still returned: starting it fails, and
    // runRasterizer reports that as an error.
    return candidates.value(0, kProgramName);
}

RasterizerRun runRasterizer(QJsonObject job, const std::function<void(const QJsonObject&)>& onLine,
                            const std::atomic<bool>& cancelled, const RasterizerLimits& limits) {
    RasterizerRun run;
    job.insert(QStringLiteral("memoryLimit"), limits.memory);
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start(rasterizerProgram(), {});
    if (!child.waitForStarted(10000)) {
        run.error = QStringLiteral("Le moteur de rendu des pages n’a pas pu démarrer.");
        return run;
    }
    // The input stays open: a later "cancel" stops the run, and its end (this process gone) as well.
    child.write(QJsonDocument(job).toJson(QJsonDocument::Compact) + '\n');

    bool hasResult = false;
    bool stalled = false;
    bool cancelSent = false;
    QElapsedTimer sinceLine;
    sinceLine.start();
    QElapsedTimer sinceCancel;
    // Takes complete lines only; a half-received one stays in the buffer for the next call. Lines
    // that are not JSON objects neither reach the caller nor reset the stall clock.
    const auto readLines = [&] {
        while (child.canReadLine()) {
            const QJsonDocument line = QJsonDocument::fromJson(child.readLine());
            if (!line.isObject())
                continue;
            sinceLine.restart();
            const QJsonObject object = line.object();
            if (object.contains(QLatin1String("result"))) {
                run.result = object.value(QLatin1String("result")).toObject();
                hasResult = true;
            } else if (object.contains(QLatin1String("error"))) {
                run.error = object.value(QLatin1String("error")).toString();
                hasResult = true;
            }
            if (onLine)
                onLine(object);
        }
    };
    while (child.state() != QProcess::NotRunning) {
        child.waitForReadyRead(50);
        readLines();
        if (cancelled && !cancelSent) {
            cancelSent = true;
            run.cancelled = true;
            sinceCancel.start();
            if (limits.killOnCancel)
                child.kill();
            else
                child.write("cancel\n");
        }
        if (child.state() == QProcess::NotRunning)
            break;
        // After a cancel the child has 10 seconds to finish its page. Otherwise silence decides:
        // with the default 60000 ms, a last line at 5 s means a kill just after 65 s.
        if ((cancelSent && sinceCancel.elapsed() > 10000) || sinceLine.elapsed() > limits.stall.count()) {
            stalled = !cancelSent;
            child.kill();
        }
        // No event loop runs here, so pending input is pushed on at each turn, without waiting.
        child.waitForBytesWritten(0);
    }
    child.waitForFinished(10000);
    readLines();
    // An "error" line followed by exit code 0 also counts as ended, and run.error then keeps the
    // child's own text.
    if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 && hasResult) {
        run.ended = true;
        return run;
    }
    if (run.cancelled && limits.killOnCancel)
        run.error = QStringLiteral("Rendu arrêté.");
    else if (stalled)
        run.error = QStringLiteral("Le rendu des pages ne répondait plus : il a été arrêté.");
    else if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == kMemoryExitCode)
        run.error = QStringLiteral("Le rendu des pages demandait trop de mémoire : il a été arrêté.");
    else
        run.error = QStringLiteral("Le rendu des pages s’est interrompu (PDF illisible ou endommagé).");
    return run;
}

} // namespace plivora
