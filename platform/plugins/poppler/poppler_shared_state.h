#pragma once

#include <QByteArray>

#include <functional>

// Poppler keeps a process-wide colour profile that the first drawing state of the process creates,
// without a lock: two threads drawing their first page at once may both create it and free one twice.
// Drawing one blank page on one thread first creates it before any parallel work. Shared by the
// printing plug-in's rasteriser and the PDF engine's text module, each of which draws with its own
// Poppler layer.
class PopplerSharedState {
public:
    // Calls `drawPage` with the bytes of a PDF of one blank page (1 x 1 pt) the first time it is called
    // in the process, and never again; a call made while the first runs waits for it.
    static void create(const std::function<void(const QByteArray& pdf)>& drawPage);
    static QByteArray blankPagePdf();
};
