#pragma once

#include <QByteArray>
#include <QStringList>

#include <functional>

// The text extraction module (plivora_pdf_text: Poppler and Qt Gui), loaded on first use and kept
// for the life of the process. Where it is looked for: the folder "data" beside the running
// program (where the host keeps everything it loads), then the running program's own folder (the
// PDF worker lives in data/), then the build tree's module folder, then
// the system's library path.
class PdfTextModule {
public:
    // The text of every page of the PDF in `bytes`. Throws PdfError when the module cannot be
    // loaded or the document cannot be read, PdfPasswordError when it needs a password.
    // `progress` is told of every page done, from the extracting threads one at a time.
    static QStringList pageTexts(const QByteArray& bytes, const QString& path,
                                 const std::function<void(int, int)>& progress = {});
};
