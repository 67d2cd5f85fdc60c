#pragma once

#include <QJsonObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>

namespace plivora {

// How one run of the rasteriser process ended.
struct RasterizerRun {
    bool ended = false;     // it gave its result (or its own error) and exited normally
    QJsonObject result;     // its "result" line
    QString error;          // its "error" line, or why the run ended abnormally (French)
    bool cancelled = false; // the caller asked for a stop
};

struct RasterizerLimits {
    std::chrono::milliseconds stall{60000}; // ended when it says nothing for this long
    qint64 memory = 2ll * 1024 * 1024 * 1024;
    bool killOnCancel = false; // a stop ends it at once, instead of at its next page
};

// The rasteriser program: beside this plug-in's library, in data/ beside the program, or in the
// build tree.
QString rasterizerProgram();

// Runs `job` in a new rasteriser process and waits for its end (blocking: callers are off the UI
// thread). `onLine` hears each line it says; `cancelled` is looked at between lines. A process that
// crashes, passes its memory limit or stalls is ended and its run reported with a French error.
RasterizerRun runRasterizer(QJsonObject job, const std::function<void(const QJsonObject&)>& onLine,
                            const std::atomic<bool>& cancelled, const RasterizerLimits& limits = {});

} // namespace plivora
