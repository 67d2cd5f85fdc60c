#pragma once

#include <QJsonObject>
#include <QtGlobal>

// Runs the job (any verb of PdfJobProtocol) with the whole engine, saying its lines as PdfWorkerJob
// does, and returns the worker's exit code. The jobs module's one entry.
extern "C" Q_DECL_EXPORT int plivoraPdfRunEngineJob(const QJsonObject* job);
