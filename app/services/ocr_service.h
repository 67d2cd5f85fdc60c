#pragma once

#include "services/pdf_tools_service.h"

#include <QCoroTask>
#include <QString>

#include <memory>

// The text recognition of the home screen: the text of a library document's PDF, each page's own text
// or, where a page has none (a scan), the text recognised on it in the PDF worker. One document at a
// time: a call waits for the ones made before it. The object lives as long as the home screen, which
// closes it when it goes: the recognition running then is ended, and every call raises a
// PdfCancelledError from then on (no result of a closed service reaches its caller).
class OcrService {
public:
    explicit OcrService(PdfJobLimits limits = {});
    ~OcrService();
    OcrService(const OcrService&) = delete;
    OcrService& operator=(const OcrService&) = delete;

    // The page texts of the PDF at `pdfPath` in page order, joined by "\r\n" (empty when no page has
    // any). Raises a PdfError when the PDF cannot be read.
    QCoro::Task<QString> recognise(QString pdfPath) const;

    // Ends the recognition under way and every one asked; further calls raise at once.
    void close();
    bool isClosed() const;
    // A recognition is under way (in the worker).
    bool isRecognising() const;
    // How many recognitions have reached the worker since the service was made.
    int startedCount() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};
