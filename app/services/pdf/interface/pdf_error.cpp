/*
 * Stores the message as UTF-8 bytes, so accented letters survive the round trip.
 */
#include "pdf/pdf_error.h"

PdfError::PdfError(const QString& message) : std::runtime_error(message.toStdString()) {}

QString PdfError::message() const {
    return QString::fromUtf8(what());
}
