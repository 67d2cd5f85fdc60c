#include "pdf_hostile_fixtures.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <zlib.h>

namespace {

// A PDF from its objects (numbered from 1), with a correct cross-reference table and trailer.
QByteArray document(const QList<QByteArray>& objects) {
    QByteArray pdf = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

QByteArray deflated(const QByteArray& data) {
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.constData()),
              uLong(data.size()), 9);
    out.resize(qsizetype(size));
    return out;
}

} // namespace

QByteArray PdfHostileFixtures::pageCountClaim() {
    // The table's subsection claims 20,000,000 entries and the tree as many pages; both lie.
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    const QByteArray objects[] = {"<< /Type /Catalog /Pages 2 0 R >>",
                                  "<< /Type /Pages /Kids [3 0 R] /Count 20000000 >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                                  "<< /Length 34 >>\nstream\nBT /F1 12 Tf 10 10 Td (x) Tj ET\n\nendstream"};
    for (int i = 0; i < 4; ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 20000000\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size 20000000 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

QByteArray PdfHostileFixtures::contentArrayBomb(int scale) {
    // 8 MiB of spaces in one stream (about 8 KB compressed), 128 times in the array: 1 GiB.
    const QByteArray part = deflated(QByteArray(8 << 20, ' '));
    QByteArray parts;
    for (int i = 0; i < 128 / std::max(scale, 1); ++i)
        parts += "4 0 R ";
    return document(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << >> /Contents [" + parts + "] >>",
         "<< /Length " + QByteArray::number(part.size()) + " /Filter /FlateDecode >>\nstream\n" + part +
             "\nendstream"});
}

QByteArray PdfHostileFixtures::deepPageTree(int scale) {
    // Objects: 1 catalog, 2 .. depth+1 page tree nodes each the only kid of the one before, then
    // the page.
    const int depth = 30000 / std::max(scale, 1);
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>"};
    for (int level = 0; level < depth; ++level) {
        const int self = level + 2;
        QByteArray node = "<< /Type /Pages /Kids [" + QByteArray::number(self + 1) + " 0 R] /Count 1";
        if (level > 0)
            node += " /Parent " + QByteArray::number(self - 1) + " 0 R";
        objects << node + " >>";
    }
    objects << "<< /Type /Page /Parent " + QByteArray::number(depth + 1) + " 0 R /MediaBox [0 0 200 200] >>";
    return document(objects);
}

QByteArray PdfHostileFixtures::catalogTokens(int scale) {
    // A complete document whose catalog's dictionary is followed by a long array of
    // "/Type /Catalog" pairs in another object, then cut after its last object: the repair of a
    // cut file looks for the catalog among all these tokens.
    const int count = 400000 / std::max(scale, 1);
    // 4 KiB of padding first: no token is near enough to an object's header to be taken for the
    // catalog, so that the repair finds the real one.
    QByteArray tokens(4200, ' ');
    tokens.reserve(qsizetype(count) * 15 + 4200);
    for (int i = 0; i < count; ++i)
        tokens += "/Type /Catalog ";
    QByteArray pdf =
        document({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>", "[" + tokens + "]"});
    return pdf.left(pdf.lastIndexOf("endobj") + 7);
}

bool PdfHostileFixtures::writeAll(const QString& folder, int scale) {
    QDir().mkpath(folder);
    const std::pair<const char*, QByteArray> files[] = {
        {"hostile_page_count_claim.pdf", pageCountClaim()},
        {"hostile_content_array_bomb.pdf", contentArrayBomb(scale)},
        {"hostile_deep_page_tree.pdf", deepPageTree(scale)},
        {"hostile_catalog_tokens.pdf", catalogTokens(scale)},
    };
    for (const auto& [name, bytes] : files) {
        QFile file(QDir(folder).filePath(QLatin1String(name)));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
    }
    return true;
}
