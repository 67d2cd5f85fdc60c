/*
 * Keeps the process-wide Platform pointer that install() sets and instance() dereferences, and
 * emits RenderProgress signals only when something changed.
 */
#include "services/platform.h"

#include <QtGlobal>

namespace {
Platform* g_platform = nullptr;
}

Platform& Platform::instance() {
    Q_ASSERT_X(g_platform, "Platform::instance", "no platform installed");
    return *g_platform;
}

void Platform::install(Platform* platform) {
    g_platform = platform;
}

void RenderProgress::stop() {
    // Repeated calls emit nothing, so listeners hear of a stop once.
    if (m_stopped)
        return;
    m_stopped = true;
    emit stopRequested();
}

void RenderProgress::report(int written, int pageCount) {
    if (written == m_written && pageCount == m_pageCount)
        return;
    m_written = written;
    m_pageCount = pageCount;
    emit pageWritten(written, pageCount);
}
