#pragma once

#include "pdf/pdf_error.h"

#include <QStringList>

// The job was cancelled (PdfToolsService::cancel): its worker was ended and no output is left,
// except the pages that a split had already written, which it names.
class PdfCancelledError : public PdfError {
public:
    explicit PdfCancelledError(QStringList written = {})
        : PdfError(QStringLiteral("Traitement annulé.")), m_written(std::move(written)) {}

    const QStringList& writtenFiles() const { return m_written; }

private:
    QStringList m_written;
};
