/*
 * Opens a PDF with qpdf, either from bytes loaded in full or straight from the file, and reports
 * failures in the application's own error types. Both public ways in share one private open, which
 * checks for the PDF marker before qpdf sees anything. The password, if one is given, is tried
 * first, and the document is then tried without it. The returned object keeps the loaded bytes
 * next to the QPDF that reads from them.
 */
#include "services/pdf_source.h"

#include "services/pdf_error.h"
#include "services/pdf_files.h"
#include "services/pdf_password_error.h"

#include <QFile>

#include <qpdf/QPDFExc.hh>

bool PdfSource::looksLikePdf(const QByteArray& bytes) {
    // The marker need not come first: up to 1024 bytes are searched, which is also how much the
    // file route reads for this check.
    return bytes.left(1024).contains("%PDF-");
}

QString PdfSource::damagedMessage(const QString& path) {
    return QStringLiteral("Le PDF %1 est endommagé et n’a pas pu être lu.").arg(PdfFiles::quoted(path));
}

std::unique_ptr<PdfSource> PdfSource::open(const QString& path, const std::optional<QString>& password) {
    return open(path, password, false);
}

std::unique_ptr<PdfSource> PdfSource::openFromFile(const QString& path) {
    return open(path, std::nullopt, true);
}

std::unique_ptr<PdfSource> PdfSource::open(const QString& path, const std::optional<QString>& password,
                                           bool fromFile) {
    std::unique_ptr<PdfSource> source(new PdfSource);
    source->m_path = path;
    const QByteArray start = fromFile ? PdfFiles::readStart(path, 1024) : QByteArray();
    // qpdf reads this buffer in place rather than copying it, so the bytes have to stay in the
    // source, unchanged, as long as m_pdf is in use.
    if (!fromFile)
        source->m_bytes = PdfFiles::readWhole(path);
    if (!looksLikePdf(fromFile ? start : source->m_bytes))
        throw PdfError(QStringLiteral("Le fichier %1 n’est pas un PDF.").arg(PdfFiles::quoted(path)));
    const QByteArray fileName = QFile::encodeName(path);

    auto tryOpen = [&](const char* secret) {
        // Each attempt starts on a new QPDF, so nothing of a refused one carries over to the
        // retry.
        auto pdf = std::make_unique<QPDF>();
        // Repairable damage is repaired silently; what cannot be repaired throws below.
        pdf->setSuppressWarnings(true);
        if (fromFile)
            pdf->processFile(fileName.constData(), secret);
        else
            pdf->processMemoryFile("input.pdf", source->m_bytes.constData(), size_t(source->m_bytes.size()),
                                   secret);
        // Reading the page tree here turns a broken one into an opening error.
        pdf->getAllPages();
        return pdf;
    };
    try {
        if (password) {
            const QByteArray secret = password->toUtf8();
            try {
                source->m_pdf = tryOpen(secret.constData());
            } catch (const QPDFExc& e) {
                // Other errors go on to the outer handlers; the retry is for a refused password
                // alone. If the retry is refused too, the document does need a password and the
                // one given was wrong.
                if (e.getErrorCode() != qpdf_e_password)
                    throw;
                // A document that opens without any password (restrictions only) has no password
                // to check: the given one is ignored, as for a document that is not encrypted.
                source->m_pdf = tryOpen(nullptr);
            }
        } else {
            source->m_pdf = tryOpen(nullptr);
        }
    } catch (const QPDFExc& e) {
        // What counts is whether a password was passed: an empty one still gives the
        // wrong-password message, none at all the password-needed one.
        if (e.getErrorCode() == qpdf_e_password)
            throw PdfPasswordError(password ? PdfPasswordError::wrongPasswordMessage()
                                            : PdfPasswordError::passwordNeededMessage());
        throw PdfError(damagedMessage(path));
    } catch (const PdfError&) {
        throw;
    } catch (const std::bad_alloc&) {
        // Kept apart from the handler below, which would otherwise report a lack of memory as a
        // damaged file.
        throw;
    } catch (const std::exception&) {
        throw PdfError(damagedMessage(path));
    }
    return source;
}
