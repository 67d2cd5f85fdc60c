// pdf_bench_inputs DIR: writes the benchmark inputs into DIR: book_a.pdf and book_b.pdf (1,000
// A4 pages each of text and vector drawing, three fonts shared by all pages, one image shared by
// every tenth page), stamp.pdf (a one-page stamp for the reference overlay) and sig.png.
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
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

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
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
