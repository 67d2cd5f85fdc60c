// render_bench_inputs DIR PAGES: writes the rendering benchmark's inputs into DIR:
//   scans.pdf   PAGES A4 pages, each one full-page 2480 x 3508 colour JPEG (300 dpi), as a scanner
//               writes them: paper with grain, lines of dark "text", a blue stamp; every page its own
//   book.pdf    PAGES A4 pages of text in the standard fonts, with rules and filled boxes (bench/render/run
//               passes it through pdftocairo, which embeds the fonts as a text PDF written by an
//               office program or a browser has them)
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QtConcurrent/QtConcurrentMap>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// Used both to draw the pixels and for /Width and /Height in the PDF, which must agree with the
// JPEG.
constexpr int kWidth = 2480;
constexpr int kHeight = 3508;

// Runs on pool threads, so it shares nothing and depends only on the seed. Neighbouring pages
// start their generators 7919 apart: seed 0 gives 1, seed 1 gives 7920.
QByteArray scanJpeg(int seed) {
    QImage page(kWidth, kHeight, QImage::Format_RGB32);
    std::minstd_rand random(unsigned(seed) * 7919u + 1u);
    for (int y = 0; y < kHeight; ++y) {
        auto* line = reinterpret_cast<QRgb*>(page.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            // From -4 to 4, so the channels stay between 232 and 248 and never leave the range of
            // a byte.
            const int grain = int(random() % 9) - 4;
            line[x] = qRgb(244 + grain, 242 + grain, 236 + grain);
        }
    }
    QPainter p(&page);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(38, 38, 46), 5));
    // 90 rows, 34 pixels apart, run from y = 400 to y = 3426, still inside the page height of
    // 3508.
    for (int row = 0; row < 90; ++row) {
        int x = 240;
        const int y = 400 + row * 34;
        while (x < 2220) {
            const int word = 50 + int(random() % 220);
            // A stroke can start as late as x = 2219 and be up to 269 long; the cut at 2240 keeps
            // a straight right margin.
            p.drawLine(x, y, qMin(x + word, 2240), y);
            x += word + 34;
        }
    }
    p.setPen(QPen(QColor(30, 60, 160), 12));
    // The centre takes five positions in turn: seed 7 gives 1800 + 2 * 40 = 1880. Even the
    // furthest, 1960, leaves the outline inside the page.
    p.drawEllipse(QPoint(1800 + seed % 5 * 40, 3200), 220, 140);
    // The painter must be finished before the image is encoded.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(80);
    writer.write(page);
    return bytes;
}

// Holds every JPEG in memory until the file is written, so memory grows with the number of pages.
void writeScans(const std::string& path, int pages) {
    std::vector<int> seeds(static_cast<size_t>(pages), 0);
    for (int i = 0; i < pages; ++i)
        seeds[size_t(i)] = i;
    // Results come back in the order of the seeds, so page i of the file is the picture of seed i,
    // whichever thread drew it.
    const QList<QByteArray> jpegs = QtConcurrent::blockingMapped<QList<QByteArray>>(seeds, scanJpeg);
    QPDF pdf;
    pdf.emptyPDF();
    QPDFPageDocumentHelper helper(pdf);
    for (const QByteArray& jpeg : jpegs) {
        QPDFObjectHandle image = pdf.newStream(jpeg.toStdString());
        image.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        image.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        image.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(kWidth));
        image.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(kHeight));
        image.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
        image.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
        // The stream holds the JPEG file as encoded, and this filter tells the reader to decode it
        // as such.
        image.getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/DCTDecode"));
        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        xobjects.replaceKey("/Im0", image);
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", xobjects);
        QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 595 842] >>");
        page.replaceKey("/Resources", resources);
        // An image fills a unit square, so the matrix stretches it over the whole 595 x 842 page.
        page.replaceKey("/Contents", pdf.newStream(std::string("q 595 0 0 842 0 0 cm /Im0 Do Q\n")));
        helper.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
    }
    QPDFWriter writer(pdf, path.c_str());
    // Streams go out as they were given: the JPEG data is not touched and the short content
    // streams stay uncompressed.
    writer.setStreamDataMode(qpdf_s_preserve);
    writer.write();
}

// The length, 20, is repeated in the random() % 20 of writeBook, so both must change together. No
// word needs escaping inside a PDF string.
const char* const kWords[] = {"document",  "archive",  "facture", "contrat", "rapport",  "page",     "client",
                              "signature", "montant",  "date",    "adresse", "dossier",  "service",  "compte",
                              "livraison", "commande", "total",   "article", "quantite", "reference"};

void writeBook(const std::string& path, int pages) {
    // The seed is fixed and pages draw from it in order, so a shorter book has the same pages as
    // the start of a longer one.
    std::mt19937 random(1);
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
    const char* faces[] = {"/Helvetica", "/Times-Roman", "/Courier"};
    for (int i = 0; i < 3; ++i)
        fonts.replaceKey("/F" + std::to_string(i + 1),
                         pdf.makeIndirectObject(QPDFObjectHandle::parse(
                             std::string("<< /Type /Font /Subtype /Type1 /BaseFont ") + faces[i] +
                             " /Encoding /WinAnsiEncoding >>")));
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", fonts);
    // Indirect, so that all pages refer to one resource dictionary and one set of fonts.
    resources = pdf.makeIndirectObject(resources);
    QPDFPageDocumentHelper helper(pdf);
    for (int n = 1; n <= pages; ++n) {
        std::string content = "0.2 0.4 0.8 RG 1.5 w 40 800 m 555 800 l S\n";
        for (int r = 0; r < 6; ++r)
            content += "0.9 0.9 " + std::to_string(0.5 + r * 0.08) + " rg " + std::to_string(60 + r * 80) +
                       " 60 70 " + std::to_string(20 + int(random() % 60)) + " re f\n";
        content += "BT /F1 16 Tf 56 770 Td (Page " + std::to_string(n) + " du document) Tj ET\n";
        // n % 3 rotates the fonts: page 1 has /F2, page 2 /F3, page 3 /F1. The leading of 12 is
        // what ' moves down by.
        content += "BT /F" + std::to_string(1 + n % 3) + " 10 Tf 56 740 Td 12 TL\n";
        // 52 lines bring the last one to 740 - 52 * 12 = 116, so the bottom lines can cross the
        // taller boxes, which reach up to y = 149. The text is drawn after the boxes and lies on
        // top.
        for (int line = 0; line < 52; ++line) {
            std::string text;
            for (int w = 0; w < 10; ++w)
                text += std::string(kWords[random() % 20]) + " ";
            content += "(" + text + ") '\n";
        }
        content += "ET\n";
        QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 595 842] >>");
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", pdf.newStream(content));
        // false means append, so the pages stay in the order of their numbers.
        helper.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
    }
    QPDFWriter writer(pdf, path.c_str());
    writer.write();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // argv[2] is read only if it exists; a PAGES that is not a number becomes 0 and is refused
    // below.
    const int pages = argc == 3 ? std::atoi(argv[2]) : 0;
    if (argc != 3 || pages <= 0) {
        std::fprintf(stderr, "usage: render_bench_inputs DIR PAGES\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    // Creates missing parent folders as well, and an existing folder is no error.
    QDir().mkpath(dir.path());
    writeScans(dir.filePath("scans.pdf").toStdString(), pages);
    writeBook(dir.filePath("book.pdf").toStdString(), pages);
    return 0;
}
