#include "pdf_source.h"

#include "pdf/pdf_error.h"
#include "pdf/pdf_password_error.h"
#include "pdf_files.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cctype>

#include <qpdf/QPDFExc.hh>
#include <qpdf/QUtil.hh>

bool PdfSource::looksLikePdf(const QByteArray& bytes) {
    return bytes.left(1024).contains("%PDF-");
}

QString PdfSource::damagedMessage(const QString& path) {
    return QStringLiteral("Le PDF %1 est endommagé et n’a pas pu être lu.").arg(PdfFiles::quoted(path));
}

namespace {

// The largest N of the "N G obj" headers in the bytes.
long long highestObjectNumber(const QByteArray& bytes) {
    auto space = [&](qsizetype i) { return i >= 0 && std::isspace((unsigned char)bytes.at(i)); };
    auto digit = [&](qsizetype i) { return i >= 0 && std::isdigit((unsigned char)bytes.at(i)); };
    long long highest = 0;
    for (qsizetype at = bytes.indexOf("obj"); at >= 0; at = bytes.indexOf("obj", at + 3)) {
        qsizetype i = at - 1;
        if (!space(i))
            continue;
        while (space(i))
            --i;
        if (!digit(i))
            continue;
        while (digit(i))
            --i;
        if (!space(i))
            continue;
        while (space(i))
            --i;
        const qsizetype end = i + 1;
        while (digit(i))
            --i;
        if (end - (i + 1) > 0 && end - (i + 1) < 11)
            highest = std::max(highest, bytes.mid(i + 1, end - (i + 1)).toLongLong());
    }
    return highest;
}

} // namespace

QByteArray PdfSource::withTrailerForCutFile(const QByteArray& bytes) {
    // A file that still ends with its trailer or cross-reference stream is damaged otherwise.
    const qsizetype lastEnd = bytes.lastIndexOf("endobj");
    if (lastEnd < 0)
        return {};
    const QByteArray tail = bytes.mid(lastEnd + 6);
    static const QRegularExpression objectStart(QStringLiteral("\\d+\\s+\\d+\\s+obj\\b"));
    if (tail.contains("startxref") || tail.contains("%%EOF") ||
        objectStart.match(QString::fromLatin1(tail)).hasMatch())
        return {}; // not cut there, or cut inside an object: objects may be missing
    // An encrypted file cannot be read without the trailer's /Encrypt and /ID.
    if (bytes.contains("/Encrypt"))
        return {};
    for (qsizetype at = bytes.indexOf("/Standard"); at >= 0; at = bytes.indexOf("/Standard", at + 1)) {
        const char next = at + 9 < bytes.size() ? bytes.at(at + 9) : ' ';
        if (!std::isalnum((unsigned char)next))
            return {}; // the standard security handler's dictionary (not /StandardEncoding)
    }
    // The last object whose dictionary says /Type /Catalog: "N G obj << ... /Type /Catalog".
    static const QRegularExpression header(QStringLiteral("(\\d+)\\s+(\\d+)\\s+obj\\b"));
    static const QRegularExpression typeCatalog(QStringLiteral("/Type\\s*/Catalog$"));
    for (qsizetype at = bytes.lastIndexOf("/Catalog"); at > 0; at = bytes.lastIndexOf("/Catalog", at - 1)) {
        const qsizetype from = std::max<qsizetype>(0, at - 4096);
        const QString window = QString::fromLatin1(bytes.mid(from, at + 8 - from));
        if (!typeCatalog.match(window).hasMatch())
            continue;
        QRegularExpressionMatch last;
        for (const QRegularExpressionMatch& match : header.globalMatch(window))
            last = match;
        if (!last.hasMatch() || window.indexOf(QLatin1String("endobj"), last.capturedEnd()) >= 0)
            continue;
        return bytes + "\ntrailer\n<< /Size " + QByteArray::number(highestObjectNumber(bytes) + 1) +
               " /Root " + last.captured(1).toLatin1() + " " + last.captured(2).toLatin1() + " R >>\n";
    }
    return {};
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
    if (!fromFile)
        source->m_bytes = PdfFiles::readWhole(path);
    if (!looksLikePdf(fromFile ? start : source->m_bytes))
        throw PdfError(QStringLiteral("Le fichier %1 n’est pas un PDF.").arg(PdfFiles::quoted(path)));
    const QByteArray fileName = QFile::encodeName(path);

    bool inMemory = !fromFile;
    auto tryOpen = [&](const char* secret) {
        auto pdf = std::make_unique<QPDF>();
        // Repairable damage is repaired silently; what cannot be repaired throws below.
        pdf->setSuppressWarnings(true);
        if (!inMemory)
            pdf->processFile(fileName.constData(), secret);
        else
            pdf->processMemoryFile("input.pdf", source->m_bytes.constData(), size_t(source->m_bytes.size()),
                                   secret);
        // Reading the page tree here turns a broken one into an opening error.
        pdf->getAllPages();
        return pdf;
    };
    auto openWith = [&] {
        if (password) {
            const QByteArray secret = password->toUtf8();
            try {
                source->m_pdf = tryOpen(secret.constData());
                return;
            } catch (const QPDFExc& e) {
                if (e.getErrorCode() != qpdf_e_password)
                    throw;
            }
            // Up to AES-128 (revisions 2 to 4) a password is 8-bit, in PDFDocEncoding: the same text
            // typed is tried in that form too.
            std::string pdfDoc;
            if (QUtil::utf8_to_pdf_doc(secret.toStdString(), pdfDoc) && pdfDoc != secret.toStdString()) {
                try {
                    source->m_pdf = tryOpen(pdfDoc.c_str());
                    return;
                } catch (const QPDFExc& e) {
                    if (e.getErrorCode() != qpdf_e_password)
                        throw;
                }
            }
            // A document that opens without any password (restrictions only) has no password
            // to check: the given one is ignored, as for a document that is not encrypted.
            source->m_pdf = tryOpen(nullptr);
        } else {
            source->m_pdf = tryOpen(nullptr);
        }
    };
    try {
        try {
            openWith();
        } catch (const QPDFExc& e) {
            if (e.getErrorCode() == qpdf_e_password)
                throw;
            const QByteArray repaired =
                withTrailerForCutFile(inMemory ? source->m_bytes : PdfFiles::readWhole(path));
            if (repaired.isEmpty())
                throw;
            source->m_bytes = repaired;
            inMemory = true;
            openWith();
        }
    } catch (const QPDFExc& e) {
        if (e.getErrorCode() == qpdf_e_password)
            throw PdfPasswordError(password ? PdfPasswordError::wrongPasswordMessage()
                                            : PdfPasswordError::passwordNeededMessage());
        throw PdfError(damagedMessage(path));
    } catch (const PdfError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        throw PdfError(damagedMessage(path));
    }
    return source;
}
