#pragma once

#include "pdf_ocr_recogniser.h"

#include <QString>

// The text recognition module (plivora_pdf_ocr: Tesseract), loaded on first use and kept for the life
// of the process (PdfModule). Its failures become PdfError with a French message.
class PdfOcrModule {
public:
    // The language data's folder: PLIVORA_TESSDATA when set, else empty (the module's default: the
    // system's, or data/tessdata on Windows).
    static QString dataFolder();
    // Throws PdfError when the module cannot be loaded or the language data of `folder` is missing.
    static void check(const QString& folder);
    // The words and text of an image, recognised by this thread's Tesseract. Throws PdfError.
    static PdfOcrRecogniser::Result recognise(const QString& folder, const PdfOcrRecogniser::Image& image);
};
