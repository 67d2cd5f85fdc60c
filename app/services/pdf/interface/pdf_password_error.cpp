/*
 * Holds the fixed texts for a wrong password and for a document whose password must be removed
 * first.
 */
#include "pdf/pdf_password_error.h"

QString PdfPasswordError::wrongPasswordMessage() {
    return QStringLiteral("Cannot open an encrypted document. The password is invalid.");
}

QString PdfPasswordError::passwordNeededMessage() {
    return QStringLiteral("Ce PDF est protégé par un mot de passe : retirez-le d’abord avec l’outil "
                          "« Déverrouiller le PDF ».");
}
