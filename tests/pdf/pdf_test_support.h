#pragma once

#include "services/pdf_tools_service.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QString>

#include <memory>
#include <optional>

// What a service operation ended with.
template <typename T> struct PdfOutcome {
    bool finished = false;
    std::optional<T> value;
    QString error;
    bool passwordError = false;
};

template <typename T> QCoro::Task<> pdfCapture(QCoro::Task<T> task, std::shared_ptr<PdfOutcome<T>> outcome) {
    try {
        T value = co_await std::move(task);
        outcome->value = std::move(value);
    } catch (const PdfPasswordError& e) {
        outcome->error = e.message();
        outcome->passwordError = true;
    } catch (const std::exception& e) {
        outcome->error = QString::fromUtf8(e.what());
    }
    outcome->finished = true;
}

// Drives the task from the event loop until it ends or the time limit passes (then `finished`
// stays false and the test fails on it).
template <typename T> PdfOutcome<T> pdfAwait(QCoro::Task<T> task, int limitMs = 120000) {
    auto outcome = std::make_shared<PdfOutcome<T>>();
    pdfCapture(std::move(task), outcome);
    QDeadlineTimer deadline(limitMs);
    while (!outcome->finished && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return *outcome;
}

// `qpdf --check` of a written file: the reference tool's verdict (exit 0, or 3 for warnings only).
inline bool qpdfCheckPasses(const QString& path, const QString& password = {}) {
    QProcess process;
    QStringList args{QStringLiteral("--check")};
    if (!password.isEmpty())
        args << QStringLiteral("--password=") + password;
    args << path;
    process.start(QStringLiteral("qpdf"), args);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

#define PDF_AWAIT(var, expr)                                                                                 \
    auto var = pdfAwait(expr);                                                                               \
    QVERIFY2(var.finished, "the operation did not end in time")
