/*
 * Builds small PDFs in memory that are costly or misleading to read, and writes them to a folder
 * on request. Most builders hand a list of object bodies to document(), which numbers them and
 * adds a correct table, so that only the intended flaw is wrong. Some then damage the finished
 * bytes, by cutting off the end, shifting the table's offsets or patching a value without changing
 * its width. Object numbers inside the bodies are written by hand and must match each body's
 * position in the list, counted from 1.
 */
#include "pdf_hostile_fixtures.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <zlib.h>

namespace {

// A PDF from its objects (numbered from 1), with a correct cross-reference table and trailer.
QByteArray document(const QList<QByteArray>& objects) {
    // The four bytes above 127 in the comment line mark the file as binary, as the PDF format
    // recommends. The two lines take 15 bytes, so object 1 starts at offset 15.
    QByteArray pdf = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // Noted before the object's header is added, because a table entry must point at the first
        // digit of "1 0 obj".
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // Entry 0 is the head of the free list, hence one more entry than there are objects: four
    // objects give "0 5".
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Each entry must be exactly 20 bytes: ten digits, then ten more characters that include the
    // blank before the line end. Readers find an entry by multiplying.
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    // The root is fixed to object 1, so callers have to put the catalog first in their list.
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

QByteArray deflated(const QByteArray& data) {
    // Starts with zlib's upper bound for the result; compress2 then stores the real length in the
    // same variable, and the buffer is cut down to it.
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
    // Written out here instead of through document(), which would put the true number of entries
    // in the table. Only five entries follow the header that announces 20,000,000.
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

// The scale divides the number of references, not the size of the stream: 4 leaves 32 references,
// or 256 MiB decoded. A scale of zero or less counts as 1, which also avoids a division by zero.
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
        // Level 0 is object 2. With a scale of 10 the depth is 3000, the nodes are objects 2 to
        // 3001 and the page is object 3002, whose parent is 3001, that is depth + 1.
        const int self = level + 2;
        QByteArray node = "<< /Type /Pages /Kids [" + QByteArray::number(self + 1) + " 0 R] /Count 1";
        // The top node has no parent; object 1 before it is the catalog, not a part of the page
        // tree.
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
    // Each pair is 15 bytes with its blanks, so the full size comes to 6,004,200 bytes, reserved
    // at once to avoid repeated growth.
    tokens.reserve(qsizetype(count) * 15 + 4200);
    for (int i = 0; i < count; ++i)
        tokens += "/Type /Catalog ";
    QByteArray pdf =
        document({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>", "[" + tokens + "]"});
    // Keeps the six letters of the last "endobj" and its line end, which drops the table, the
    // trailer and the start offset.
    return pdf.left(pdf.lastIndexOf("endobj") + 7);
}

QByteArray PdfHostileFixtures::largestNumbers() {
    const QByteArray content = "BT /F1 12 Tf 10 10 Td (x) Tj ET";
    // Both numbers still fit a signed 64-bit integer, so they parse, but adding anything to them
    // overflows. The stream really holds 31 bytes.
    return document({"<< /Type /Catalog /Pages 2 0 R >>",
                     "<< /Type /Pages /Kids [3 0 R] /Count 9223372036854775807 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                     "<< /Length 9223372036854775807 >>\nstream\n" + content + "\nendstream"});
}

QByteArray PdfHostileFixtures::repeatedPage(int scale) {
    QByteArray kids;
    // A scale of 10 gives 5000 entries; 1000 would give 50 and is raised to 101. The /Count
    // matches the number of kids, so the tree agrees with itself and only the repetition is
    // unusual.
    const int count = std::max(50001 / std::max(scale, 1), 101);
    kids.reserve(qsizetype(count) * 6);
    for (int i = 0; i < count; ++i)
        kids += "3 0 R ";
    return document({"<< /Type /Catalog /Pages 2 0 R >>",
                     "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(count) + " >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"});
}

// In the file the string reads (a \) (nested) /Type /Catalog string). The escaped parenthesis does
// not close it and the nested pair is balanced, so a scan that stops at the first closing
// parenthesis would take the catalog words for real keys.
QByteArray PdfHostileFixtures::catalogInString() {
    const QByteArray pdf =
        document({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
                  "<< /Title (a \\) (nested) /Type /Catalog string) >>"});
    return pdf.left(pdf.lastIndexOf("endobj") + 7);
}

QByteArray PdfHostileFixtures::damagedEncryption() {
    const QByteArray plain =
        document({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 5 0 R >> "
                  ">> /Contents 4 0 R >>",
                  "<< /Length 36 >>\nstream\nBT /F1 24 Tf 20 100 Td (Hello) Tj ET\nendstream",
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
    QPDF pdf;
    // QPDF reads from this memory without copying it, so the plain bytes must outlive the QPDF
    // object; they are declared first and therefore destroyed last.
    pdf.processMemoryFile("plain", plain.constData(), size_t(plain.size()));
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    // A fixed file identifier makes the output the same on each run; it also enters into the
    // encryption key.
    writer.setStaticID(true);
    writer.setObjectStreamMode(qpdf_o_disable);
    writer.setR3EncryptionParametersInsecure("", "owner", true, true, true, true, true, true, qpdf_r3p_full);
    // The output target and encryption must be set before this call, and the buffer can be fetched
    // only after it.
    writer.write();
    const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    QByteArray bytes(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
    // The key length, 128 bits, becomes 0 (same width: the offsets stay right).
    const qsizetype dictionary = bytes.indexOf("/Filter /Standard");
    // Searching from the encryption filter onwards skips any earlier match in the file. Both texts
    // are 11 characters long, and if either search finds nothing the encrypted bytes are returned
    // unpatched.
    const qsizetype length = bytes.indexOf("/Length 128", dictionary);
    if (dictionary >= 0 && length >= 0)
        bytes.replace(length, 11, "/Length   0");
    return bytes;
}

// The stated length of 16 is the true one, so the stream can be located and read; it is the
// decoding that fails, twice, as the array names the same stream two times.
QByteArray PdfHostileFixtures::undecodableContentParts() {
    return document(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << >> /Contents [4 0 R 4 0 "
         "R] >>",
         "<< /Length 16 /Filter /FlateDecode >>\nstream\nnot deflated at!\nendstream"});
}

// At 72 points to the inch the page is 200 inches wide and high, while its content paints a single
// small rectangle.
QByteArray PdfHostileFixtures::largestPage() {
    const QByteArray content = "0 0 1 rg 10 10 100 100 re f";
    return document(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 14400 14400] /Contents 4 0 R >>",
         "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream"});
}

QByteArray PdfHostileFixtures::claimedPagesBrokenTable() {
    const QByteArray content = "BT /F1 24 Tf 20 100 Td (Hello) Tj ET";
    // The padding goes into an object that nothing refers to. It brings the file to about 35 bytes
    // for each of the 20,000 claimed pages.
    const QByteArray padding(700000, ' ');
    const QByteArray pdf = document(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 20000 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 5 0 R >> >> "
         "/Contents 4 0 R >>",
         "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
         "<< /Length " + QByteArray::number(padding.size()) + " >>\nstream\n" + padding + "\nendstream"});
    return withBrokenTable(pdf);
}

QByteArray PdfHostileFixtures::withBrokenTable(QByteArray pdf) {
    // The search text includes the "0 " that opens the subsection, so the "startxref" line further
    // down does not match in its place.
    const qsizetype table = pdf.lastIndexOf("xref\n0 ");
    // Matches entries in use only; the free entry 0 ends in "65535 f" and stays as it is.
    for (qsizetype at = pdf.indexOf(" 00000 n ", table); at >= 0; at = pdf.indexOf(" 00000 n ", at + 1)) {
        const qsizetype start = at - 10;
        // The ten digits stand just before the match: 0000000015 becomes 0000000022, which lies
        // past the "1 0 obj" header. Padding back to ten digits keeps the table's width and the
        // start offset right.
        pdf.replace(start, 10,
                    QByteArray::number(pdf.mid(start, 10).toLongLong() + 7).rightJustified(10, '0'));
    }
    return pdf;
}

// The files are all built in memory before the first is written. A folder that could not be made
// shows up as a failed open, and a short write also counts as a failure; files written before it
// stay in place.
bool PdfHostileFixtures::writeAll(const QString& folder, int scale) {
    QDir().mkpath(folder);
    const std::pair<const char*, QByteArray> files[] = {
        {"hostile_page_count_claim.pdf", pageCountClaim()},
        {"hostile_content_array_bomb.pdf", contentArrayBomb(scale)},
        {"hostile_deep_page_tree.pdf", deepPageTree(scale)},
        {"hostile_catalog_tokens.pdf", catalogTokens(scale)},
        {"hostile_largest_numbers.pdf", largestNumbers()},
        {"hostile_repeated_page.pdf", repeatedPage(scale)},
        {"hostile_catalog_in_string.pdf", catalogInString()},
        {"hostile_damaged_encryption.pdf", damagedEncryption()},
        {"hostile_undecodable_content_parts.pdf", undecodableContentParts()},
        {"hostile_largest_page.pdf", largestPage()},
        {"hostile_claimed_pages_broken_table.pdf", claimedPagesBrokenTable()},
    };
    for (const auto& [name, bytes] : files) {
        QFile file(QDir(folder).filePath(QLatin1String(name)));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
    }
    return true;
}
