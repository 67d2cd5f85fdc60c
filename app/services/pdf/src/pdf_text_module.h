#pragma once

#include <QByteArray>
#include <QStringList>

// The text extraction module (plivora_pdf_text: Poppler and Qt Gui), loaded on first use and kept
// for the life of the process. Where it is looked for: the folder "data" beside the running
// program (where the host keeps everything it loads), then the build tree's module folder, then
// the system's library path.
class PdfTextModule {
public:
    // The text of every page of the PDF in `bytes`. Throws PdfError when the module cannot be
    // loaded or the document cannot be read, PdfPasswordError when it needs a password.
    static QStringList pageTexts(const QByteArray& bytes, const QString& path);
};
