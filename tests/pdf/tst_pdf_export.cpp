// The plain-text and Word-compatible exports of PdfToolsService.
#include "pdf_engine.h"
#include "pdf_fixtures.h"
#include "pdf_test_support.h"

#include "pdf_word_package.h"

#include <QDateTime>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>

namespace {

// What one archive entry yields for comparison. The field order matters, since entriesOf fills it
// by position, and a method of -1 equals neither stored nor deflated.
struct Entry {
    QString name;
    QByteArray data;
    int method = -1;
    time_t mtime = 0;
};

// The entries of a zip file, in archive order, read back with libzip.
QList<Entry> entriesOf(const QString& path, QString* comment) {
    QList<Entry> entries;
    int error = 0;
    // ZIP_CHECKCONS makes libzip compare the archive's headers with each other and refuse to open
    // it when they disagree, so a malformed package shows up as no entries.
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!zip)
        return entries;
    int length = 0;
    const char* text = zip_get_archive_comment(zip, &length, 0);
    *comment = text ? QString::fromUtf8(text, length) : QString();
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(zip, zip_uint64_t(i), 0, &stat);
        // stat.size is the uncompressed size, so the buffer is made that long first and zip_fread
        // can write the inflated bytes straight into it.
        Entry entry{QString::fromUtf8(stat.name), QByteArray(qsizetype(stat.size), 0), int(stat.comp_method),
                    stat.mtime};
        zip_file_t* file = zip_fopen_index(zip, zip_uint64_t(i), 0);
        zip_fread(file, entry.data.data(), stat.size);
        zip_fclose(file);
        entries.append(entry);
    }
    zip_close(zip);
    return entries;
}

// Shared start of all four expected parts. It has no line end of its own, so each comparison adds
// the "\n" that follows.
const QByteArray declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";

} // namespace

// QtTest runs each private slot as a test, calling the matching _data slot first to fill its
// table. The folder and the service are shared by all tests, so each test uses file names of its
// own; the folder goes with the object.
class TestPdfExport : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    PdfToolsService m_service;

    QString file(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void escapeXml_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        QTest::newRow("specials") << "a<b>&\"c'"
                                  << "a&lt;b&gt;&amp;&quot;c&apos;";
        // The input is text, not markup: its ampersand must be escaped too, or a reader would show
        // "<" instead of the four characters "&lt;".
        QTest::newRow("entity escaped again") << "&lt;"
                                              << "&amp;lt;";
        // Escaping leaves control characters alone; removing them is the job of
        // withoutForbiddenCharacters.
        QTest::newRow("tab and control kept") << QStringLiteral("a\tb\x01") << QStringLiteral("a\tb\x01");
        QTest::newRow("accents untouched") << "été"
                                           << "été";
    }
    void escapeXml() {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        QCOMPARE(PdfWordPackage::escapeXml(line), expected);
    }

    void paragraphs_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Without xml:space="preserve" a reader may drop the spaces at the ends of a run, which
        // the "spaces only" row is about.
        const QString open = QStringLiteral("<w:p><w:r><w:t xml:space=\"preserve\">");
        const QString close = QStringLiteral("</w:t></w:r></w:p>");
        QTest::newRow("empty text") << QString() << "<w:p/>";
        // Three line ends make four lines: x, y, z and an empty last one, written as <w:p/>. CR LF
        // counts once; taken as two ends it would put a blank paragraph between x and y.
        QTest::newRow("CR LF, CR, LF")
            << "x\r\ny\rz\n"
            << open + "x" + close + open + "y" + close + open + "z" + close + "<w:p/>";
        QTest::newRow("spaces only") << "   " << open + "   " + close;
        // One CR LF separates two empty lines, hence two empty paragraphs.
        QTest::newRow("two empty pages") << "\r\n"
                                         << "<w:p/><w:p/>";
    }
    void paragraphs() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(PdfWordPackage::paragraphs(text), expected);
    }

    // XML 1.0 forbids most C0 controls and unpaired surrogates: dropped, so that the document opens.
    void forbiddenCharactersDropped() {
        QString text = QStringLiteral("a\x01\x0b\tb");
        text += QChar(0xd800); // unpaired high surrogate
        // This character is a valid surrogate pair in UTF-16 and must survive, while the lone
        // halves on either side go.
        text += QStringLiteral("c\U0001F600d");
        text += QChar(0xdc00);
        // U+FFFF is neither a control nor a surrogate, but XML 1.0 excludes it as well.
        text += QChar(0xffff);
        QCOMPARE(PdfWordPackage::withoutForbiddenCharacters(text), QStringLiteral("a\tbc\U0001F600d"));
    }

    // The four parts, byte for byte, in order, deflated, dated now, no folders, no comment.
    void wordPackage() {
        const QString in =
            PdfFixtures::save(file("two.pdf"), PdfFixtures::textDocument({"Bonjour <monde>", "Fin"}));
        const QString out = file("two.docx");
        // Zip times commonly count in steps of two seconds, so an entry written at :05 can read
        // back as :04. The margins here and in the loop absorb that rounding.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
        PDF_AWAIT(outcome, m_service.saveWordCompatible(in, out));
        QVERIFY2(outcome.value, qPrintable(outcome.error));
        QString comment;
        const QList<Entry> entries = entriesOf(out, &comment);
        // Checked before any indexing: a failed QCOMPARE leaves the test, so an unreadable archive
        // stops here rather than at entries[0].
        QCOMPARE(entries.size(), 4);
        QCOMPARE(comment, QString());
        const QStringList names = {"[Content_Types].xml", "_rels/.rels", "word/document.xml",
                                   "word/_rels/document.xml.rels"};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(entries[i].name, names[i]);
            QCOMPARE(entries[i].method, int(ZIP_CM_DEFLATE));
            QVERIFY(entries[i].mtime >= before.toSecsSinceEpoch() - 2);
            QVERIFY(entries[i].mtime <= QDateTime::currentSecsSinceEpoch() + 2);
        }
        // The default type for "xml" is generic, so the main document needs its own override to be
        // recognised as a Word document.
        QCOMPARE(entries[0].data,
                 declaration +
                     "\n"
                     "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                     "\n"
                     "  <Default Extension=\"rels\" "
                     "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                     "\n"
                     "  <Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                     "\n"
                     "  <Override PartName=\"/word/document.xml\" "
                     "ContentType=\"application/"
                     "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
                     "\n"
                     "</Types>");
        QCOMPARE(entries[1].data,
                 declaration +
                     "\n"
                     "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                     "\n"
                     "  <Relationship Id=\"rId1\" "
                     "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                     "officeDocument\" Target=\"word/document.xml\"/>"
                     "\n"
                     "</Relationships>");
        // The expected body is built from the service's own extraction, so the package must hold
        // the same text as extractText gives.
        PDF_AWAIT(text, m_service.extractText(in));
        QVERIFY2(text.value, qPrintable(text.error));
        // Page sizes and margins are in twentieths of a point: 11906 x 16838 is A4, and 1440 is 72
        // points, or one inch.
        QCOMPARE(entries[2].data,
                 declaration +
                     "\n"
                     "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                     "\n"
                     "  <w:body>\n"
                     "    " +
                     PdfWordPackage::paragraphs(*text.value).toUtf8() +
                     "\n"
                     "    <w:sectPr>\n"
                     "      <w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
                     "\n"
                     "      <w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\"/>"
                     "\n"
                     "    </w:sectPr>\n"
                     "  </w:body>\n"
                     "</w:document>");
        // The comparison above uses paragraphs() on both sides; this literal pins the escaping
        // independently of it.
        QVERIFY(entries[2].data.contains("Bonjour &lt;monde&gt;"));
        // The document refers to no other part, so its relationships element is empty.
        QCOMPARE(
            entries[3].data,
            declaration +
                "\n"
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>");
    }

    // A reader of Word documents (python-docx, installed by scripts/install-deps) opens the package
    // and finds the paragraphs, blank ones included.
    void readerOpensPackage() {
        const QString in =
            PdfFixtures::save(file("open.pdf"), PdfFixtures::textDocument({"Ligne un\nLigne <deux> & été"}));
        PDF_AWAIT(outcome, m_service.saveWordCompatible(in, file("open.docx")));
        QVERIFY2(outcome.value, qPrintable(outcome.error));
        QProcess process;
        // The system's interpreter, which has the Debian module (not one of a user's own installs).
        process.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-c"),
                       QStringLiteral("import sys, docx\n"
                                      "for p in docx.Document(sys.argv[1]).paragraphs: print(p.text)"),
                       file("open.docx")});
        // Also false when the interpreter can't be started, not just after 60 seconds.
        QVERIFY(process.waitForFinished(60000));
        // A failed import or a package that python-docx rejects ends with a non-zero code, and the
        // traceback becomes the failure message.
        QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
        const QString paragraphs = QString::fromUtf8(process.readAllStandardOutput());
        QVERIFY2(paragraphs.contains(QStringLiteral("Ligne un")), qPrintable(paragraphs));
        // The reader has decoded the entities, so the text must come back with its plain "<", ">"
        // and "&".
        QVERIFY2(paragraphs.contains(QString::fromUtf8("Ligne <deux> & été")), qPrintable(paragraphs));
    }

    void plainText() {
        const QString in =
            PdfFixtures::save(file("plain.pdf"), PdfFixtures::textDocument({"Été", "", "fin"}));
        PDF_AWAIT(text, m_service.extractText(in));
        QVERIFY2(text.value, qPrintable(text.error));
        PDF_AWAIT(outcome, m_service.saveText(in, file("plain.txt")));
        QVERIFY2(outcome.value, qPrintable(outcome.error));
        QFile written(file("plain.txt"));
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray bytes = written.readAll();
        QVERIFY(!bytes.startsWith("\xef\xbb\xbf"));
        QCOMPARE(bytes, text.value->toUtf8());
        // Three pages give two separators: one between neighbours, none after the last, and the
        // empty middle page keeps its place.
        QCOMPARE(bytes.count("\r\n"), 2);

        // A single empty page has no separator either, so saving succeeds with a file of zero
        // bytes.
        const QString blank = PdfFixtures::save(file("blank.pdf"), PdfFixtures::textDocument({""}));
        PDF_AWAIT(empty, m_service.saveText(blank, file("blank.txt")));
        QVERIFY2(empty.value, qPrintable(empty.error));
        QCOMPARE(QFileInfo(file("blank.txt")).size(), 0);
    }

    void failuresWriteNothing() {
        const QString locked =
            PdfFixtures::save(file("locked.pdf"),
                              PdfFixtures::encrypted(PdfFixtures::textDocument({"x"}), {"user", "owner", 6}));
        // No password is passed, so the save must report passwordError and leave no output behind.
        PDF_AWAIT(word, m_service.saveWordCompatible(locked, file("locked.docx")));
        QVERIFY(word.passwordError);
        QVERIFY(!QFile::exists(file("locked.docx")));
        // absent.pdf is never created: the input can't be read, and again no output may appear.
        PDF_AWAIT(text, m_service.saveText(file("absent.pdf"), file("absent.txt")));
        QVERIFY(!text.error.isEmpty());
        QVERIFY(!QFile::exists(file("absent.txt")));
    }
};

// Runs without a GUI application, so no display is needed. The moc include after it supplies the
// meta-object code for a Q_OBJECT class declared in a .cpp file.
QTEST_GUILESS_MAIN(TestPdfExport)
#include "tst_pdf_export.moc"
