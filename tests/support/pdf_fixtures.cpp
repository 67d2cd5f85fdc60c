/*
 * Builds PDF, JPEG and PNG bytes in memory for tests. document() does the main work: it turns each
 * Page description into qpdf objects, adds form and document entries when a page is annotated, and
 * has written() serialise the result. The text and scan variants only fill in Page values and call
 * it, while encrypted() reads finished bytes back and writes them again under a password. save()
 * is the only step that touches the disk.
 */
#include "pdf_fixtures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QPainter>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace {

QPDFObjectHandle name(const char* text) {
    return QPDFObjectHandle::newName(text);
}

// Makes a PDF string literal: a(b) becomes (a\(b\)). Unescaped, an unmatched parenthesis or a
// backslash would change where the string ends or what it says. Latin-1 bytes suit the fonts'
// WinAnsiEncoding, which agrees with it for accented letters.
std::string literal(const QString& text) {
    std::string out = "(";
    for (const char c : text.toLatin1()) {
        if (c == '(' || c == ')' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + ")";
}

QByteArray written(QPDF& pdf, const std::function<void(QPDFWriter&)>& configure = {}) {
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    // A fixed /ID instead of a generated one, so the same unencrypted document gives the same
    // bytes in each run.
    writer.setStaticID(true);
    // Encryption has to be set up before write(), so the callback runs here.
    if (configure)
        configure(writer);
    writer.write();
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    // Copies the bytes, since qpdf's buffer is released on return.
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
}

} // namespace

QByteArray PdfFixtures::document(const QList<Page>& pages) {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle font = QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                                                    "/Encoding /WinAnsiEncoding >>");
    // Indirect, so that pages refer to one font object instead of each holding a copy.
    font = pdf.makeIndirectObject(font);
    QPDFObjectHandle resources = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
    fonts.replaceKey("/F1", font);
    fonts.replaceKey(
        "/F2", pdf.makeIndirectObject(QPDFObjectHandle::parse(
                   "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>")));
    resources.replaceKey("/Font", fonts);
    QPDFObjectHandle fields = QPDFObjectHandle::newArray();
    QPDFPageDocumentHelper helper(pdf);
    int number = 0;
    for (const Page& wanted : pages) {
        ++number;
        // Content is placed relative to the media box origin, with fractions cut off. A default A4
        // page has its square at 50, 50 and its first baseline at 72, 842 - 72 = 770; with originX
        // 100 they move to x 150 and 172.
        const double x0 = wanted.originX, y0 = wanted.originY;
        std::string content = wanted.mark ? "q 0 0 1 rg " + std::to_string(int(x0 + 50)) + " " +
                                                std::to_string(int(y0 + 50)) + " 60 60 re f Q\n"
                                          : std::string();
        std::string text = "BT " + wanted.font + " 12 Tf " + std::to_string(int(x0 + 72)) + " " +
                           std::to_string(int(y0 + wanted.height - 72)) + " Td 14 TL\n";
        // T* goes down by the 14 points set with TL, so the second line of an A4 page sits at 756.
        for (const QString& line : wanted.text.split('\n'))
            text += literal(line) + " Tj T*\n";
        text += "ET\n";
        // The graphics state stays open: whatever is appended to this page's content is drawn red
        // and at twice its size unless the state is isolated first.
        if (wanted.unbalanced)
            text += "q 1 0 0 rg 2 0 0 2 0 0 cm\n";
        QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
        page.replaceKey("/Type", name("/Page"));
        page.replaceKey("/MediaBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(
                                         x0, y0, x0 + wanted.width, y0 + wanted.height)));
        // One nonzero value is enough to write the box: cropLeft 20 alone on a default page gives
        // [20 0 595 842].
        if (wanted.cropLeft != 0 || wanted.cropBottom != 0)
            page.replaceKey("/CropBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(
                                            x0 + wanted.cropLeft, y0 + wanted.cropBottom, x0 + wanted.width,
                                            y0 + wanted.height)));
        if (wanted.scan.isEmpty()) {
            page.replaceKey("/Resources", resources);
        } else {
            // The JPEG is stored as it is, since DCTDecode is JPEG coding. Only its size is read
            // by decoding, so the bytes must be a readable image, with three 8-bit channels to
            // match the entries below.
            const QSize size = QImage::fromData(wanted.scan).size();
            QPDFObjectHandle image = pdf.newStream(wanted.scan.toStdString());
            QPDFObjectHandle dict = image.getDict();
            dict.replaceKey("/Type", name("/XObject"));
            dict.replaceKey("/Subtype", name("/Image"));
            dict.replaceKey("/Width", QPDFObjectHandle::newInteger(size.width()));
            dict.replaceKey("/Height", QPDFObjectHandle::newInteger(size.height()));
            dict.replaceKey("/ColorSpace", name("/DeviceRGB"));
            dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
            dict.replaceKey("/Filter", name("/DCTDecode"));
            QPDFObjectHandle images = QPDFObjectHandle::newDictionary();
            images.replaceKey("/Scan", image);
            // A page with a scan gets its own resources, because adding /Scan to the shared
            // dictionary would show it on the other pages.
            QPDFObjectHandle own = QPDFObjectHandle::newDictionary();
            own.replaceKey("/Font", fonts);
            own.replaceKey("/XObject", images);
            page.replaceKey("/Resources", own);
            // An image fills the unit square, so the matrix stretches it to the page size. It goes
            // in front of the content, so that the square and the text are painted over it.
            content = "q " + std::to_string(int(wanted.width)) + " 0 0 " +
                      std::to_string(int(wanted.height)) + " " + std::to_string(int(x0)) + " " +
                      std::to_string(int(y0)) + " cm /Scan Do Q\n" + content;
        }
        if (wanted.rotate)
            page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(wanted.rotate));
        // The split falls between the graphics and the text; viewers read both streams as one.
        if (wanted.contentArray) {
            page.replaceKey("/Contents", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                                             pdf.newStream(content), pdf.newStream(text)}));
        } else {
            page.replaceKey("/Contents", pdf.newStream(content + text));
        }
        if (wanted.annotated) {
            QPDFObjectHandle link = pdf.makeIndirectObject(QPDFObjectHandle::parse(
                "<< /Type /Annot /Subtype /Link /Rect [100 100 200 120] /Border [0 0 1] "
                "/A << /S /URI /URI (https://example.invalid/) >> >>"));
            QPDFObjectHandle appearance = pdf.newStream(std::string("0 1 0 rg 0 0 150 20 re f"));
            appearance.getDict().replaceKey("/Type", name("/XObject"));
            appearance.getDict().replaceKey("/Subtype", name("/Form"));
            appearance.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 150 20]"));
            // Names count pages from 1, so page 3 holds "champ3" and no two fields clash. The 150
            // x 20 rectangle equals the appearance's /BBox, so it is drawn unscaled.
            QPDFObjectHandle widget = pdf.makeIndirectObject(QPDFObjectHandle::parse(
                "<< /Type /Annot /Subtype /Widget /FT /Tx /T (champ" + std::to_string(number) +
                ") /V (valeur) /Rect [300 300 450 320] /F 4 >>"));
            QPDFObjectHandle ap = QPDFObjectHandle::newDictionary();
            ap.replaceKey("/N", appearance);
            widget.replaceKey("/AP", ap);
            page.replaceKey("/Annots",
                            QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{link, widget}));
            fields.appendItem(widget);
        }
        // The page needs an object number before its annotations can point back to it through /P.
        QPDFObjectHandle indirect = pdf.makeIndirectObject(page);
        if (wanted.annotated) {
            for (auto annotation : indirect.getKey("/Annots").aitems())
                annotation.replaceKey("/P", indirect);
        }
        // False appends, which keeps the pages in list order.
        helper.addPage(QPDFPageObjectHelper(indirect), false);
    }
    // Only annotated pages add fields, so a document without them has no form, outline or title
    // information.
    if (fields.getArrayNItems() > 0) {
        QPDFObjectHandle form = QPDFObjectHandle::newDictionary();
        form.replaceKey("/Fields", fields);
        pdf.getRoot().replaceKey("/AcroForm", pdf.makeIndirectObject(form));
        QPDFObjectHandle outline =
            pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines /Count 0 >>"));
        pdf.getRoot().replaceKey("/Outlines", outline);
        pdf.getTrailer().replaceKey("/Info", pdf.makeIndirectObject(QPDFObjectHandle::parse(
                                                 "<< /Title (Fixture title) /Author (Fixture author) >>")));
    }
    return written(pdf);
}

// Other settings keep their defaults, so these pages also carry the blue square.
QByteArray PdfFixtures::textDocument(const QStringList& pageTexts, double width, double height) {
    QList<Page> pages;
    for (const QString& text : pageTexts) {
        Page page;
        page.width = width;
        page.height = height;
        page.text = text;
        pages.append(page);
    }
    return document(pages);
}

QByteArray PdfFixtures::encrypted(const QByteArray& plain, const Encryption& encryption) {
    QPDF pdf;
    // qpdf reads from this memory without copying it, so `plain` must stay alive until the writing
    // is done.
    pdf.processMemoryFile("plain.pdf", plain.constData(), size_t(plain.size()));
    return written(pdf, [&](QPDFWriter& writer) {
        // Any revision other than 6 takes the second branch. In both, the single false forbids
        // general modification, while the other permissions, full printing included, are granted.
        if (encryption.revision == 6) {
            writer.setR6EncryptionParameters(encryption.userPassword.constData(),
                                             encryption.ownerPassword.constData(), true, true, true, true,
                                             true, false, qpdf_r3p_full, true);
        } else {
            writer.setR4EncryptionParametersInsecure(encryption.userPassword.constData(),
                                                     encryption.ownerPassword.constData(), true, true, true,
                                                     true, true, false, qpdf_r3p_full, true, true);
        }
    });
}

QByteArray PdfFixtures::scannedTextDocument(const QStringList& pageTexts) {
    QList<Page> pages;
    for (const QString& pageText : pageTexts) {
        QImage image(1240, 1754, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(56);
        painter.setFont(font);
        painter.setPen(Qt::black);
        // Baselines lie at 240, 340 and so on, so 16 lines fit in the height of 1754. Long lines
        // are not wrapped.
        int y = 240;
        for (const QString& line : pageText.split(QLatin1Char('\n'))) {
            painter.drawText(120, y, line);
            y += 100;
        }
        painter.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "JPEG", 90))
            qFatal("cannot make a scan fixture");
        // The text stays empty, so the page's only letters are pixels. The square is still drawn
        // over the image.
        Page page;
        page.scan = bytes;
        pages.append(page);
    }
    return document(pages);
}

QByteArray PdfFixtures::jpeg(int width, int height, const QColor& colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    // The middle third at half the brightness: a height of 300 gives a band from 100 to 200.
    painter.fillRect(QRect(0, height / 3, width, height / 3), colour.darker(200));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG"))
        qFatal("cannot make a JPEG fixture");
    return bytes;
}

QByteArray PdfFixtures::png(int width, int height, bool transparent) {
    QImage image(width, height, transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so it is filled before drawing.
    image.fill(transparent ? Qt::transparent : Qt::white);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 3));
    // At 200 x 100 the stroke runs from 20, 70 to 180, 30.
    painter.drawLine(QPointF(width * 0.1, height * 0.7), QPointF(width * 0.9, height * 0.3));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString PdfFixtures::save(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // Replaces an existing file. A short write also stops the run, so no test goes on with a
    // partial fixture.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write fixture %s", qPrintable(path));
    return path;
}
