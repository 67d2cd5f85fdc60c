#pragma once

#include <QString>

#include <stdexcept>

// A failure of a PDF tool. what() is a French sentence that a screen shows as it stands
// (after "Détail : "); it never carries a password.
class PdfError : public std::runtime_error {
public:
    explicit PdfError(const QString& message);

    QString message() const;
};
