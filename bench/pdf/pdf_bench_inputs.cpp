// pdf_bench_inputs DIR: writes the benchmark inputs into DIR: book_a.pdf and book_b.pdf (1,000
// A4 pages each of text and vector drawing, three fonts shared by all pages, one image shared by
// every tenth page), stamp.pdf (a one-page stamp for the reference overlay) and sig.png.
// pdf_bench_inputs --scans PAGES FILE: a scanned-style document, as a scanner writes it: every page
// one full-page 2480 x 3508 JPEG of its own (300 dpi A4), drawn by a content stream of its own,
// with the page's resources a direct dictionary.
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

const char* const words[] = {"document",  "archive",  "facture", "contrat", "rapport",  "page",     "client",
                             "signature", "montant",  "date",    "adresse", "dossier",  "service",  "compte",
                             "livraison", "commande", "total",   "article", "quantite", "reference"};

void writeBook(const std::string& path, unsigned seed) {
    std::mt19937 random(seed);
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
    const char* faces[] = {"/Helvetica", "/Times-Roman", "/Courier"};
    for (int i = 0; i < 3; ++i)
        fonts.replaceKey("/F" + std::to_string(i + 1),
                         pdf.makeIndirectObject(QPDFObjectHandle::parse(
                             std::string("<< /Type /Font /Subtype /Type1 /BaseFont ") + faces[i] +
                             " /Encoding /WinAnsiEncoding >>")));
    // One photo-like image, stored once, drawn by every tenth page.
    std::string pixels;
    const int side = 256;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            pixels += char((x * 7 + y * 3 + int(random() % 16)) & 0xff);
            pixels += char((x ^ y) & 0xff);
            pixels += char((y * 5 + int(random() % 32)) & 0xff);
        }
    QPDFObjectHandle image = pdf.newStream(pixels);
    image.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    image.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    image.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(side));
    image.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(side));
    image.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
    image.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));

    QPDFObjectHandle plain = QPDFObjectHandle::newDictionary();
    plain.replaceKey("/Font", fonts);
    plain = pdf.makeIndirectObject(plain);
    QPDFObjectHandle pictured = QPDFObjectHandle::newDictionary();
    pictured.replaceKey("/Font", fonts);
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Im1", image);
    pictured.replaceKey("/XObject", xobjects);
    pictured = pdf.makeIndirectObject(pictured);

    QPDFPageDocumentHelper pages(pdf);
    for (int n = 1; n <= 1000; ++n) {
        std::string content = "0.2 0.4 0.8 RG 1.5 w 40 800 m 555 800 l S\n";
        for (int r = 0; r < 6; ++r)
            content += "0.9 0.9 " + std::to_string(0.5 + r * 0.08) + " rg " + std::to_string(60 + r * 80) +
                       " 60 70 " + std::to_string(20 + int(random() % 60)) + " re f\n";
        content += "BT /F1 16 Tf 56 770 Td (Page " + std::to_string(n) + " du document) Tj ET\n";
        content += "BT /F" + std::to_string(1 + n % 3) + " 10 Tf 56 740 Td 12 TL\n";
        for (int line = 0; line < 48; ++line) {
            std::string text;
            for (int w = 0; w < 10; ++w)
                text += std::string(words[random() % 20]) + " ";
            content += "(" + text + ") '\n";
        }
        content += "ET\n";
        if (n % 10 == 0)
            content += "q 120 0 0 120 400 120 cm /Im1 Do Q\n";
        QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 595 842] >>");
        page.replaceKey("/Resources", n % 10 == 0 ? pictured : plain);
        page.replaceKey("/Contents", pdf.newStream(content));
        pages.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
    }
    QPDFWriter writer(pdf, path.c_str());
    writer.write();
}

void writeStamp(const std::string& path) {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle page = QPDFObjectHandle::parse(
        "<< /Type /Page /MediaBox [0 0 595 842] /Resources << /Font << /H << /Type /Font /Subtype /Type1 "
        "/BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> /ExtGState << /G << /ca 0.22 /CA 0.22 >> >> "
        ">> >>");
    page.replaceKey("/Contents",
                    pdf.newStream(std::string(
                        "q /G gs 0.3137 0.3137 0.3137 rg BT /H 28 Tf 0.9999 0.0113 -0.0113 0.9999 40 "
                        "400.9 Tm (Plivora) Tj ET Q\n")));
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
    QPDFWriter writer(pdf, path.c_str());
    writer.write();
}

// A page as a scanner sees it: paper grain, lines of dark marks, a few grey shapes; about 400 KB
// as a JPEG of quality 75.
QByteArray scannedPageJpeg(unsigned seed) {
    std::mt19937 random(seed);
    QImage image(2480, 3508, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grain = 240 + int(random() % 5);
            line[x] = qRgb(grain, grain, grain - 6);
        }
    }
    QPainter painter(&image);
    for (int row = 0; row < 70; ++row) {
        int x = 240;
        const int y = 300 + row * 42;
        while (x < 2200) {
            const int word = 40 + int(random() % 180);
            painter.fillRect(x, y, word, 22 + int(random() % 6), QColor(40, 40, 48));
            x += word + 24;
        }
    }
    painter.fillRect(1500, 3100, 700, 200, QColor(180, 190, 210));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 75);
    return bytes;
}

void writeScans(int count, const std::string& path) {
    // Eight different pages, repeated; every page still has its own image object and bytes.
    std::vector<std::string> jpegs;
    for (unsigned i = 0; i < 8; ++i) {
        const QByteArray jpeg = scannedPageJpeg(100 + i);
        jpegs.emplace_back(jpeg.constData(), size_t(jpeg.size()));
    }
    QPDF pdf;
    pdf.emptyPDF();
    QPDFPageDocumentHelper pages(pdf);
    for (int n = 0; n < count; ++n) {
        QPDFObjectHandle image = pdf.newStream();
        image.replaceStreamData(jpegs[size_t(n) % jpegs.size()], QPDFObjectHandle::newName("/DCTDecode"),
                                QPDFObjectHandle::newNull());
        QPDFObjectHandle dict = image.getDict();
        dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        dict.replaceKey("/Width", QPDFObjectHandle::newInteger(2480));
        dict.replaceKey("/Height", QPDFObjectHandle::newInteger(3508));
        dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
        dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
        QPDFObjectHandle page = QPDFObjectHandle::parse(
            "<< /Type /Page /MediaBox [0 0 595.2 841.92] /Resources << /XObject << >> >> >>");
        page.getKey("/Resources").getKey("/XObject").replaceKey("/Im0", image);
        page.replaceKey("/Contents", pdf.newStream(std::string("q 595.2 0 0 841.92 0 0 cm /Im0 Do Q\n")));
        pages.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
    }
    QPDFWriter writer(pdf, path.c_str());
    writer.setStreamDataMode(qpdf_s_preserve);
    writer.write();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::string(argv[1]) == "--scans") {
        writeScans(std::atoi(argv[2]), argv[3]);
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: pdf_bench_inputs DIR\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(dir.path());
    writeBook(dir.filePath("book_a.pdf").toStdString(), 1);
    writeBook(dir.filePath("book_b.pdf").toStdString(), 2);
    writeStamp(dir.filePath("stamp.pdf").toStdString());
    QImage signature(700, 300, QImage::Format_ARGB32);
    signature.fill(Qt::transparent);
    QPainter painter(&signature);
    painter.setPen(QPen(Qt::black, 3));
    painter.drawLine(100, 200, 600, 100);
    painter.end();
    signature.save(dir.filePath("sig.png"), "PNG");
    return 0;
}
