#pragma once

#include <QtGlobal>

// The engine's modules: libraries loaded on first use and kept for the life of the process, so that
// a process that never needs one never loads it, nor what it brings: plivora_pdf_text (Poppler) for
// the text, plivora_pdf_zip (libzip) for the Word-compatible package. Where a module is looked for:
// the folder "data" beside the running program (where the host keeps everything it loads), then
// the running program's own folder (the PDF worker lives in data/), then the build tree's module
// folder, then the system's library path.
class PdfModule {
public:
    // The function `symbol` of the module `name` (e.g. "plivora_pdf_text"); null when no module of
    // that name is found or it has no such function.
    static QFunctionPointer resolve(const char* name, const char* symbol);
};
