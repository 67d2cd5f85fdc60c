// pdf_bench_inputs DIR: writes the benchmark inputs into DIR: book_a.pdf and book_b.pdf (1,000
// A4 pages each of text and vector drawing, three fonts shared by all pages, one image shared by
// every tenth page), stamp.pdf (a one-page stamp for the reference overlay) and sig.png.
// pdf_bench_inputs --scans PAGES FILE [SEED]: a scanned-style document, as a scanner writes it: every
// page one full-page 2480 x 3508 JPEG of its own (300 dpi A4; paper grain, lines of marks), no image
// repeated (page n's is drawn from seed SEED * 100000 + n, so files of different seeds share none),
// drawn by a content stream of its own, with the page's resources a direct dictionary.
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Exactly 20 entries, because writeBook indexes with random() % 20; a word added here is not
// picked until that divisor changes too. The words hold no parentheses or backslashes, so they can
// go into a PDF string literal without escaping.
const char* const words[] = {"document",  "archive",  "facture", "contrat", "rapport",  "page",     "client",
                             "signature", "montant",  "date",    "adresse", "dossier",  "service",  "compte",
                             "livraison", "commande", "total",   "article", "quantite", "reference"};

// All the variation comes from one generator, so the same seed gives the same text and drawing.
// The draws happen in a fixed order, image noise first and then page by page; one more draw
// anywhere changes everything after it.
void writeBook(const std::string& path, unsigned seed) {
    std::mt19937 random(seed);
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
    const char* faces[] = {"/Helvetica", "/Times-Roman", "/Courier"};
    // Names the fonts /F1 to /F3, the names the page content selects. Each is an indirect object,
    // so both resource dictionaries point to the same three fonts.
    for (int i = 0; i < 3; ++i)
        fonts.replaceKey("/F" + std::to_string(i + 1),
                         pdf.makeIndirectObject(QPDFObjectHandle::parse(
                             std::string("<< /Type /Font /Subtype /Type1 /BaseFont ") + faces[i] +
                             " /Encoding /WinAnsiEncoding >>")));
    // One photo-like image, stored once, drawn by every tenth page.
    std::string pixels;
    // The loop yields 256 * 256 * 3 = 196,608 bytes, which must agree with the /Width, /Height,
    // /ColorSpace and /BitsPerComponent set below.
    const int side = 256;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // The mask wraps the sum into one byte: x = 40, y = 10 and noise 5 give 280 + 30 + 5 =
            // 315, stored as 59.
            pixels += char((x * 7 + y * 3 + int(random() % 16)) & 0xff);
            pixels += char((x ^ y) & 0xff);
            pixels += char((y * 5 + int(random() % 32)) & 0xff);
        }
    // The bytes are raw samples, so the dictionary gets no /Filter.
    QPDFObjectHandle image = pdf.newStream(pixels);
    image.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    image.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    image.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(side));
    image.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(side));
    image.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
    image.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));

    QPDFObjectHandle plain = QPDFObjectHandle::newDictionary();
    plain.replaceKey("/Font", fonts);
    // Made indirect so that 900 pages refer to one dictionary instead of each carrying a copy; the
    // other 100 share the one with the image in the same way.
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
        // Six boxes stand side by side from x = 60 to x = 520, 60 wide and 80 apart. They start at
        // y = 70 and are 20 to 79 high, so they end at y = 149 at most.
        for (int r = 0; r < 6; ++r)
            content += "0.9 0.9 " + std::to_string(0.5 + r * 0.08) + " rg " + std::to_string(60 + r * 80) +
                       " 60 70 " + std::to_string(20 + int(random() % 60)) + " re f\n";
        content += "BT /F1 16 Tf 56 770 Td (Page " + std::to_string(n) + " du document) Tj ET\n";
        // Pages take the three fonts in turn: page 1 uses /F2, page 2 /F3, page 3 /F1. TL sets the
        // 12 point line step that the ' operator below relies on.
        content += "BT /F" + std::to_string(1 + n % 3) + " 10 Tf 56 740 Td 12 TL\n";
        for (int line = 0; line < 48; ++line) {
            std::string text;
            for (int w = 0; w < 10; ++w)
                text += std::string(words[random() % 20]) + " ";
            // The ' operator moves down one line before it shows the text, so the first line sits
            // at y = 728 and the 48th at 740 - 48 * 12 = 164, just above the tallest box.
            content += "(" + text + ") '\n";
        }
        content += "ET\n";
        // An image is drawn in a unit square, so the matrix makes it 120 points wide and high at
        // (400, 120). q and Q keep that matrix from leaking into later drawing.
        if (n % 10 == 0)
            content += "q 120 0 0 120 400 120 cm /Im1 Do Q\n";
        QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 595 842] >>");
        // Must use the same test as the drawing above: /Im1 exists only in the pictured resources.
        page.replaceKey("/Resources", n % 10 == 0 ? pictured : plain);
        page.replaceKey("/Contents", pdf.newStream(content));
        // The false appends the page at the end, which keeps the pages in the order of their
        // printed numbers.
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
    // The text matrix turns the text by about 0.65 degrees (sine 0.0113) and starts it at (40,
    // 400.9). /G gives 22 % opacity, and 0.3137 is the grey level 80 of 255.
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
QByteArray scannedPageJpeg(const unsigned& seed) {
    // A generator of its own for each call: pages are drawn on several threads at once, and a page
    // must depend on its seed alone.
    std::mt19937 random(seed);
    QImage image(2480, 3508, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Grain runs from 240 to 244 and blue is 6 lower, which gives a slightly yellow paper.
            const int grain = 240 + int(random() % 5);
            line[x] = qRgb(grain, grain, grain - 6);
        }
    }
    QPainter painter(&image);
    for (int row = 0; row < 70; ++row) {
        int x = 240;
        const int y = 300 + row * 42;
        // A mark starts at x = 2199 at the latest and is at most 219 wide, so it ends by 2418,
        // inside the 2480 pixels.
        while (x < 2200) {
            const int word = 40 + int(random() % 180);
            painter.fillRect(x, y, word, 22 + int(random() % 6), QColor(40, 40, 48));
            x += word + 24;
        }
    }
    painter.fillRect(1500, 3100, 700, 200, QColor(180, 190, 210));
    // Painting has to end before the image is encoded.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 75);
    return bytes;
}

// Written object by object, a batch of pages at a time: 1,000 pages of 400 KB images never sit in
// memory together. Objects: 1 the catalog, 2 the page tree, then per page its image, content, page.
bool writeScans(int count, const std::string& path, unsigned seedBase) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr)
        return false;
    // Indexed by object number, with slot 0 for the free entry that heads the table. Two fixed
    // objects and three per page: 1,000 pages need 3,003 slots.
    std::vector<long> offsets(size_t(2 + 3 * count) + 1, 0);
    // The file position is counted here, so every byte has to go through put; a direct write to
    // out would shift all later offsets.
    long written = 0;
    const auto put = [&](const std::string& text) {
        std::fwrite(text.data(), 1, text.size(), out);
        written += long(text.size());
    };
    // Records where the object starts, so it must be called right before the object's text, once
    // for each number.
    const auto begin = [&](int object) {
        offsets[size_t(object)] = written;
        put(std::to_string(object) + " 0 obj\n");
    };
    put("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
    begin(1);
    put("<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
    // One uncompressed page takes 2480 * 3508 * 4 bytes, about 35 MB, so at most six are drawn at
    // a time. A smaller existing limit is kept.
    QThreadPool::globalInstance()->setMaxThreadCount(
        qMin(6, QThreadPool::globalInstance()->maxThreadCount()));
    constexpr int kBatch = 24;
    for (int from = 0; from < count; from += kBatch) {
        std::vector<unsigned> seeds;
        // n counts from 0, so the default seed 1 starts at 100000. Seeds of two files stay apart
        // only while a file has at most 100,000 pages.
        for (int n = from; n < std::min(count, from + kBatch); ++n)
            seeds.push_back(seedBase * 100000u + unsigned(n));
        // Waits for the whole batch and returns it in the order of the seeds, so page numbers
        // follow from the position and only this thread writes to the file.
        const QList<QByteArray> jpegs =
            QtConcurrent::blockingMapped<QList<QByteArray>>(seeds, scannedPageJpeg);
        for (int i = 0; i < int(jpegs.size()); ++i) {
            // The first page gets objects 3, 4 and 5; the first page of the second batch (from =
            // 24) gets 75, 76 and 77.
            const int image = 3 + 3 * (from + i);
            begin(image);
            put("<< /Type /XObject /Subtype /Image /Width 2480 /Height 3508 /ColorSpace /DeviceRGB "
                "/BitsPerComponent 8 /Filter /DCTDecode /Length " +
                std::to_string(jpegs[i].size()) + " >>\nstream\n");
            put(jpegs[i].toStdString());
            put("\nendstream\nendobj\n");
            // 2480 pixels at 300 dpi are 2480 * 72 / 300 = 595.2 points, and 3508 are 841.92, the
            // same as the /MediaBox. /Length below counts the final newline, so endstream follows
            // directly.
            const std::string content = "q 595.2 0 0 841.92 0 0 cm /Im0 Do Q\n";
            begin(image + 1);
            put("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                "endstream\nendobj\n");
            begin(image + 2);
            put("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.2 841.92] /Resources << /XObject << /Im0 " +
                std::to_string(image) + " 0 R >> >> /Contents " + std::to_string(image + 1) +
                " 0 R >>\nendobj\n");
        }
    }
    begin(2);
    put("<< /Type /Pages /Count " + std::to_string(count) + " /Kids [");
    // Page objects are 5, 8, 11 and so on, the third of each group of three. The line break after
    // every ten keeps the lines short.
    for (int n = 0; n < count; ++n)
        put(std::to_string(5 + 3 * n) + " 0 R" + (n % 10 == 9 ? "\n" : " "));
    put("] >>\nendobj\n");
    // Taken before the table's first byte, since startxref must point at the word xref.
    const long xref = written;
    char line[32];
    put("xref\n0 " + std::to_string(offsets.size()) + "\n0000000000 65535 f \n");
    for (size_t object = 1; object < offsets.size(); ++object) {
        // A table entry must be exactly 20 bytes, as readers find entries by multiplication; the
        // space before the newline is part of that.
        std::snprintf(line, sizeof line, "%010ld 00000 n \n", offsets[object]);
        put(line);
    }
    put("trailer\n<< /Size " + std::to_string(offsets.size()) + " /Root 1 0 R >>\nstartxref\n" +
        std::to_string(xref) + "\n%%EOF\n");
    return std::fclose(out) == 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if ((argc == 4 || argc == 5) && std::string(argv[1]) == "--scans") {
        const int pages = std::atoi(argv[2]);
        // The page count is tested first, so a zero, negative or non-numeric PAGES never creates
        // the file.
        if (pages <= 0 || !writeScans(pages, argv[3], argc == 5 ? unsigned(std::atoi(argv[4])) : 1u)) {
            std::fprintf(stderr, "pdf_bench_inputs: cannot write %s\n", argv[3]);
            return 1;
        }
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
    // A new QImage holds undefined pixels; the fill gives the stroke a transparent background.
    signature.fill(Qt::transparent);
    QPainter painter(&signature);
    painter.setPen(QPen(Qt::black, 3));
    painter.drawLine(100, 200, 600, 100);
    painter.end();
    signature.save(dir.filePath("sig.png"), "PNG");
    return 0;
}
