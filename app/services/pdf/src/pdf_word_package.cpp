#include "pdf_word_package.h"

#include "pdf/pdf_engine.h"
#include "pdf/pdf_error.h"

#include <QStringList>

#include <zip.h>

#include <memory>

namespace {

const char* const declaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

QByteArray lines(std::initializer_list<QByteArray> parts) {
    QByteArrayList list(parts);
    return list.join('\n');
}

QString packingFailure() {
    return QStringLiteral("Impossible de créer le document Word.");
}

} // namespace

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
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QString body;
    for (const QString& line : normalised.split(QLatin1Char('\n'))) {
        if (line.isEmpty())
            body += QStringLiteral("<w:p/>");
        else
            body += QStringLiteral("<w:p><w:r><w:t xml:space=\"preserve\">") + PdfEngine::escapeXml(line) +
                    QStringLiteral("</w:t></w:r></w:p>");
    }
    return body;
}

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

QByteArray PdfWordPackage::packageRelationshipsPart() {
    return lines({
        declaration,
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)",
        R"(  <Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)",
        "</Relationships>",
    });
}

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
    const QByteArray parts[4] = {contentTypesPart(), packageRelationshipsPart(), documentPart(text),
                                 documentRelationshipsPart()};
    const char* const names[4] = {"[Content_Types].xml", "_rels/.rels", "word/document.xml",
                                  "word/_rels/document.xml.rels"};

    zip_error_t error;
    zip_error_init(&error);
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> archive(
        zip_source_buffer_create(nullptr, 0, 0, &error), &zip_source_free);
    zip_error_fini(&error);
    if (!archive)
        throw PdfError(packingFailure());
    // The archive's bytes stay in the source after the zip is closed.
    zip_source_keep(archive.get());
    zip_t* zip = zip_open_from_source(archive.get(), ZIP_TRUNCATE, nullptr);
    if (!zip)
        throw PdfError(packingFailure());

    const time_t mtime = time_t(exportTime.toSecsSinceEpoch());
    for (int i = 0; i < 4; ++i) {
        // The entry data is read when the zip is closed: `parts` outlives that.
        zip_source_t* data = zip_source_buffer(zip, parts[i].constData(), zip_uint64_t(parts[i].size()), 0);
        zip_int64_t index = data ? zip_file_add(zip, names[i], data, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            if (data)
                zip_source_free(data);
            zip_discard(zip);
            throw PdfError(packingFailure());
        }
        if (zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_DEFLATE, 0) != 0 ||
            zip_file_set_mtime(zip, zip_uint64_t(index), mtime, 0) != 0) {
            zip_discard(zip);
            throw PdfError(packingFailure());
        }
    }
    if (zip_close(zip) != 0) {
        zip_discard(zip);
        throw PdfError(packingFailure());
    }

    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(archive.get(), &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) ||
        zip_source_open(archive.get()) != 0)
        throw PdfError(packingFailure());
    QByteArray bytes(qsizetype(stat.size), Qt::Uninitialized);
    const zip_int64_t read = zip_source_read(archive.get(), bytes.data(), stat.size);
    zip_source_close(archive.get());
    if (read != zip_int64_t(stat.size))
        throw PdfError(packingFailure());
    return bytes;
}
