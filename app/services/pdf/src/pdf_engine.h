#pragma once

#include "pdf/pdf_signature_placement.h"
#include "pdf_recognition.h"
#include "pdf_text_layer.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The PDF work of PdfToolsService, synchronous, run by plivora-pdf-worker (never in the application:
// this header is the engine's own, outside the interface "pdf/..."). Every failure is a PdfError
// (PdfPasswordError for passwords) with a French message; nothing of the libraries escapes.
class PdfEngine {
public:
    // What the running operation has done, for the worker process that shows it: pages walked of
    // all of them (`total` 0 when not known), then the output written in percent. Called on the
    // working thread; nothing is told unless a worker sets it.
    struct Progress {
        std::function<void(int done, int total)> pages;
        std::function<void(int percent)> writing;
    };
    static void setProgress(Progress progress);

    static QString merge(const QStringList& inputPaths, const QString& outputPath);
    static QStringList split(const QString& inputPath, const QString& outputFolder);
    static QString protect(const QString& inputPath, const QString& outputPath, const QString& password);
    static QString removePassword(const QString& inputPath, const QString& outputPath,
                                  const QString& password);
    static int pageCount(const QString& path);
    // The pages that the inputs' page tree roots claim (cheap: no page is read), from 0 to `cap`
    // however many pages or inputs there are (what the fuzzing asks of every input). Neither a
    // merge's progress nor the time limit takes it: they count the pages of the walked trees.
    static long long claimedPages(const QStringList& inputPaths, long long cap);
    static QString text(const QString& path, bool recognise = true);
    static QString saveText(const QString& inputPath, const QString& outputPath);
    static QString saveWordCompatible(const QString& inputPath, const QString& outputPath);
    // Each page's text, recognised where the page has none of its own (PdfTextJobs::recognisedPages).
    static QList<PdfRecognition::Page> recognisedPages(const QString& path);
    // A copy of the input at `outputPath` with an invisible layer of the recognised text over each
    // page without text of its own (addTextLayer); returns the path.
    static QString saveSearchable(const QString& inputPath, const QString& outputPath);
    static QString watermark(const QString& inputPath, const QString& outputPath, const QString& text);
    static QString signatures(const QString& inputPath, const QString& outputPath,
                              const QList<PdfSignaturePlacement>& placements, const QByteArray& pngBytes);
    // The input with an invisible text layer (PdfTextLayer) over each listed page; the other pages,
    // the page images and the input's objects are written as they are, the encryption kept.
    static QString addTextLayer(const QString& inputPath, const QString& outputPath,
                                const QList<PdfTextLayerPage>& pages);

    // The watermark's content for a page of the given visible size (upright, y-up "visual"
    // coordinates); empty when nothing is left to draw.
    static std::string watermarkMark(const QString& text, double width, double height);
};
