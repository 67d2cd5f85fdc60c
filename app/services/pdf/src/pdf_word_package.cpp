/*
 * Builds a minimal Word document in memory from plain text. The text loses the characters XML
 * forbids, is split into one paragraph per line and escaped, then goes into the main document
 * part. That part and three fixed ones are packed into a zip archive by a module resolved at run
 * time, and a missing module or failed packing ends in a PdfError.
 */
#include "pdf_word_package.h"

#include "pdf/pdf_error.h"
#include "pdf_module.h"
#include "pdf_zip_archive.h"

#include <QStringList>

namespace {

const char* const moduleName = "plivora_pdf_zip";

const char* const declaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

// The first part starts the output with nothing before it, as an XML declaration requires.
QByteArray lines(std::initializer_list<QByteArray> parts) {
    QByteArrayList list(parts);
    return list.join('\n');
}

QString packingFailure() {
    return QStringLiteral("Impossible de créer le document Word.");
}

} // namespace

// Works on UTF-16 units, so a character outside the basic plane is kept or dropped as a pair.
// Escaping cannot replace this step: XML 1.0 forbids these control characters even as references.
QString PdfWordPackage::withoutForbiddenCharacters(const QString& text) {
    QString kept;
    kept.reserve(text.size());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        if (c.isHighSurrogate()) {
            if (i + 1 < size && text.at(i + 1).isLowSurrogate()) {
                kept += c;
                kept += text.at(++i);
            }
            continue;
        }
        // A low surrogate seen here has no high one before it, since the branch above consumes
        // both halves of a valid pair.
        if (c.isLowSurrogate() || u == 0xfffe || u == 0xffff)
            continue;
        if (u < 0x20 && u != '\t' && u != '\n' && u != '\r')
            continue;
        kept += c;
    }
    return kept;
}

QString PdfWordPackage::paragraphs(const QString& text) {
    QString normalised = text;
    // Pairs go first: replacing lone "\r" before them would turn "a\r\nb" into "a\n\nb", with an
    // empty paragraph in between. Empty text still gives one empty paragraph, because split
    // returns one empty string.
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QString body;
    for (const QString& line : normalised.split(QLatin1Char('\n'))) {
        // xml:space="preserve" keeps the spaces at the ends of a line, which a reader may
        // otherwise trim.
        if (line.isEmpty())
            body += QStringLiteral("<w:p/>");
        else
            body += QStringLiteral("<w:p><w:r><w:t xml:space=\"preserve\">") + escapeXml(line) +
                    QStringLiteral("</w:t></w:r></w:p>");
    }
    return body;
}

// The main document needs its own Override, because the default for "xml" only says generic XML.
// The part names here must match those used in build.
QByteArray PdfWordPackage::contentTypesPart() {
    return lines({
        declaration,
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)",
        R"(  <Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)",
        R"(  <Default Extension="xml" ContentType="application/xml"/>)",
        R"(  <Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)",
        "</Types>",
    });
}

// The target is relative to the package root and leads a reader to the main document.
QByteArray PdfWordPackage::packageRelationshipsPart() {
    return lines({
        declaration,
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)",
        R"(  <Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)",
        "</Relationships>",
    });
}

// The paragraphs go in as ready markup, so escaping must already have happened, inside paragraphs.
// The section properties have to stay the last child of the body.
QByteArray PdfWordPackage::documentPart(const QString& text) {
    return lines({
        declaration,
        R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)",
        "  <w:body>",
        "    " + paragraphs(withoutForbiddenCharacters(text)).toUtf8(),
        "    <w:sectPr>",
        R"(      <w:pgSz w:w="11906" w:h="16838"/>)",
        R"(      <w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440"/>)",
        "    </w:sectPr>",
        "  </w:body>",
        "</w:document>",
    });
}

QByteArray PdfWordPackage::documentRelationshipsPart() {
    return lines({
        declaration,
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"/>)",
    });
}

QByteArray PdfWordPackage::build(const QString& text, const QDateTime& exportTime) {
    // The zip entries hold pointers to these arrays, which therefore have to live until the
    // module's call returns. Both arrays are matched by index, so a part and its name must move
    // together.
    const QByteArray parts[4] = {contentTypesPart(), packageRelationshipsPart(), documentPart(text),
                                 documentRelationshipsPart()};
    const char* const names[4] = {"[Content_Types].xml", "_rels/.rels", "word/document.xml",
                                  "word/_rels/document.xml.rels"};

    // Packed by the zip module: a process that never writes a package never loads libzip.
    using Entry = bool (*)(const PdfZipEntry*, int, qint64, QByteArray*);
    // Resolved on the first call and kept, a null result included, so later calls then throw as
    // well. The cast is unchecked: the signature must match the module's function exactly.
    static const auto entry = reinterpret_cast<Entry>(PdfModule::resolve(moduleName, "plivoraPdfZipArchive"));
    if (!entry)
        throw PdfError(
            QStringLiteral("La création du document Word n’est pas disponible (module %1 introuvable).")
                .arg(QLatin1String(moduleName)));
    PdfZipEntry entries[4];
    for (int i = 0; i < 4; ++i)
        entries[i] = PdfZipEntry{names[i], &parts[i]};
    QByteArray bytes;
    if (!entry(entries, 4, exportTime.toSecsSinceEpoch(), &bytes))
        throw PdfError(packingFailure());
    return bytes;
}

// The ampersand must go first, or it would escape the entities added after it: "a<b" would become
// "a&amp;lt;b" instead of "a&lt;b".
QString PdfWordPackage::escapeXml(const QString& line) {
    QString escaped = line;
    escaped.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    escaped.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    escaped.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    escaped.replace(QLatin1Char('\''), QStringLiteral("&apos;"));
    return escaped;
}
