#pragma once

#include "pdf/pdf_error.h"

// The document needs a password that was not given, or the given one is wrong: a screen catches
// this kind apart so that it can ask for the password again.
class PdfPasswordError : public PdfError {
public:
    // The text of a wrong password, as readers word it.
    static QString wrongPasswordMessage();
    // The text of a document that needs a password and was opened without one.
    static QString passwordNeededMessage();

    explicit PdfPasswordError(const QString& message) : PdfError(message) {}
};
