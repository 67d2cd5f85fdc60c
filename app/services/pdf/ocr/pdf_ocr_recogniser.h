#pragma once

#include <QList>
#include <QRect>
#include <QString>

// The text of a page image, recognised with Tesseract (its LSTM engine, French then English, the page
// segmented automatically, as the `tesseract` command does by default). It lives in the module
// plivora_pdf_ocr, loaded on first use (PdfOcrModule), so that no other work loads Tesseract and its
// models. Each calling thread has a Tesseract of its own, made on its first page and kept for the
// thread's life: loading the two models is most of a page's cost when done for each.
class PdfOcrRecogniser {
public:
    enum Status { Ok = 0, NoFrenchData = 1, NoEnglishData = 2, BadImage = 3, OutOfMemory = 4, Failed = 5 };

    // An 8-bit grey image (0 black, 255 white), rows `stride` bytes apart, drawn at `dpi`.
    struct Image {
        const unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        int stride = 0;
        int dpi = 300;
    };

    struct Word {
        QString text;
        QRect box;            // in the image's pixels, y down
        float confidence = 0; // 0 to 100
        bool lineStart = false;
        bool paragraphStart = false; // the first word of a paragraph (or of a block)
    };

    struct Result {
        // The words in reading order, a space between two words of a line, a line feed between two
        // lines and a blank line between two paragraphs.
        QString text;
        QList<Word> words;
        // How long this thread's Tesseract took to load its models for this page (0 when it was
        // already loaded).
        double initialisationSeconds = 0;
    };

    // The language data's folder when none is given: the system's (found at build time), or on Windows
    // the folder "tessdata" beside the module.
    static QString defaultDataFolder();
    // Whether the language data of both languages is in `folder` (the default when empty).
    static Status check(const QString& folder);
    static Status recognise(const QString& folder, const Image& image, Result* result);
};

// The module's entry points, resolved by name; nothing is thrown through them.
extern "C" Q_DECL_EXPORT int plivoraPdfOcrCheck(const QString* folder);
extern "C" Q_DECL_EXPORT int plivoraPdfOcrRecognise(const QString* folder,
                                                    const PdfOcrRecogniser::Image* image,
                                                    PdfOcrRecogniser::Result* result);
