#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The minimal Office Open XML word-processing package that carries a text: four fixed parts,
// one paragraph per line, packed with libzip (in the module plivora_pdf_zip).
class PdfWordPackage {
public:
    // "<w:p/>" for an empty line, a run of preserved text otherwise; lines split at "\r\n", "\r"
    // and "\n".
    static QString paragraphs(const QString& text);
    // The characters that XML 1.0 does not allow (C0 controls other than tab, line feed and
    // carriage return, unpaired surrogates, U+FFFE and U+FFFF), dropped.
    static QString withoutForbiddenCharacters(const QString& text);
    // One line of text with the XML special characters replaced: & < > " ' by their entities, the
    // ampersand first; nothing else is touched.
    static QString escapeXml(const QString& line);

    static QByteArray contentTypesPart();
    static QByteArray packageRelationshipsPart();
    static QByteArray documentPart(const QString& text);
    static QByteArray documentRelationshipsPart();

    // The zip archive of the four parts, each entry dated `exportTime`.
    static QByteArray build(const QString& text, const QDateTime& exportTime);
};
