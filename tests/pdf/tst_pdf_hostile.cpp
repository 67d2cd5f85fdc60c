// The PDF tools on hostile files made by code: each tool, run in a child process under a memory
// limit (address space, setrlimit), ends with its error or a bounded result, in bounded time.
// And a short replay of the fixtures through the AddressSanitizer build of the engine.
#include "pdf_fixtures.h"
#include "pdf_hostile_fixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QtMath>

namespace {

const char* const tools[] = {"count", "pages",   "text",      "txt",       "docx", "merge",
                             "split", "protect", "unprotect", "watermark", "sign"};

struct Run {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QMap<QString, QString> results; // tool -> "ok …" or "error …"
    QString errorOutput;
    qint64 ms = 0;
};

// `temporaryFolder`, when given, is the process's temporary folder.
Run replay(const QString& program, const QStringList& args, int timeoutMs,
           const QString& temporaryFolder = {}) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!temporaryFolder.isEmpty())
        env.insert(QStringLiteral("TMPDIR"), temporaryFolder);
    env.insert(QStringLiteral("MALLOC_ARENA_MAX"), QStringLiteral("2"));
    // The text module and the libraries' process-wide state are kept until the process ends.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    process.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    process.start(program, args);
    Run run;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        run.errorOutput = QStringLiteral("timed out");
        return run;
    }
    run.ms = timer.elapsed();
    run.exitCode = process.exitCode();
    run.status = process.exitStatus();
    run.errorOutput = QString::fromUtf8(process.readAllStandardError());
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const qsizetype colon = line.indexOf(QLatin1String(": "));
        if (colon > 0 && !line.startsWith(QLatin1String("==")))
            run.results[line.left(colon)] = line.mid(colon + 2);
    }
    return run;
}

QString damaged(const QString& name) {
    return QStringLiteral("error Le PDF «\u00a0%1\u00a0» est endommagé et n’a pas pu être lu.").arg(name);
}

const QString memory = QStringLiteral("error Mémoire insuffisante pour traiter ce PDF.");

} // namespace

class TestPdfHostile : public QObject {
    Q_OBJECT

private slots:
    void boundedUnderMemoryLimit_data();
    void boundedUnderMemoryLimit();
    void sanitizerReplay();
    void rasterizerDrawsTheLargestPageWithinItsCap_data();
    void rasterizerDrawsTheLargestPageWithinItsCap();
    void rasterizerDecodesImagesAtTheSizeDrawn_data();
    void rasterizerDecodesImagesAtTheSizeDrawn();
};

#ifdef PLIVORA_RASTERIZER
namespace {

// The result the rasteriser process gives for the pages of `pdf` at `dpi` (written to `folder`), under
// `memoryLimit` bytes when set; an error of its own when it ended without one.
QJsonObject rasterize(const QString& pdf, double dpi, const QString& folder, qint64 memoryLimit = 0) {
    QProcess process;
    process.start(QStringLiteral(PLIVORA_RASTERIZER), {});
    QJsonObject job{{"mode", "pages"},     {"pdf", pdf},        {"dpi", dpi},
                    {"directory", folder}, {"prefix", "page-"}, {"digits", 3}};
    if (memoryLimit > 0)
        job.insert("memoryLimit", memoryLimit);
    process.write(QJsonDocument(job).toJson(QJsonDocument::Compact) + '\n');
    if (!process.waitForFinished(120000))
        return {{"error", "no end"}};
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.contains(QLatin1String("result")))
            return object.value(QLatin1String("result")).toObject();
    }
    return {{"error", QStringLiteral("ended with code %1").arg(process.exitCode())}};
}

} // namespace
#endif

void TestPdfHostile::boundedUnderMemoryLimit_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");         // "damaged", "opens" (count 1, the rest ends either way)
    QTest::addColumn<QStringList>("damagedTools"); // of a file that opens, the tools that fail as damaged
    QTest::newRow("page count claim") << PdfHostileFixtures::pageCountClaim() << "opens" << QStringList();
    // Its parts would decode to 1 GB where they are joined: past the bound, the page is damaged.
    QTest::newRow("content array bomb") << PdfHostileFixtures::contentArrayBomb() << "opens"
                                        << QStringList{"merge", "split", "watermark", "sign"};
    QTest::newRow("deep page tree") << PdfHostileFixtures::deepPageTree() << "damaged" << QStringList();
    QTest::newRow("catalog tokens") << PdfHostileFixtures::catalogTokens() << "opens" << QStringList();
    QTest::newRow("largest numbers") << PdfHostileFixtures::largestNumbers() << "opens" << QStringList();
    QTest::newRow("repeated page") << PdfHostileFixtures::repeatedPage() << "damaged" << QStringList();
    QTest::newRow("catalog in a string") << PdfHostileFixtures::catalogInString() << "opens" << QStringList();
    // The output would keep the damaged encryption, and its content would not decode; nor can its
    // text be read (a key of no length).
    QTest::newRow("damaged encryption") << PdfHostileFixtures::damagedEncryption() << "opens"
                                        << QStringList{"text", "txt", "docx", "watermark", "sign"};
    // The parts are decoded while the output is written: the error names the input, not the output.
    QTest::newRow("undecodable content parts") << PdfHostileFixtures::undecodableContentParts() << "opens"
                                               << QStringList{"merge", "split", "watermark", "sign"};
    QTest::newRow("claimed pages, broken table")
        << PdfHostileFixtures::claimedPagesBrokenTable() << "opens" << QStringList();
}

void TestPdfHostile::boundedUnderMemoryLimit() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QFETCH(QStringList, damagedTools);
    QTemporaryDir dir, temporaries;
    QVERIFY(temporaries.isValid());
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("hostile.pdf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();
    QVERIFY(bytes.size() < 8 << 20);

    // 1 GiB of address space for the whole process (libraries, threads and all); the content
    // bomb alone decodes to as much.
    const Run run = replay(QStringLiteral(PLIVORA_PDF_FUZZ_REPLAY),
                           {"--memory-mb", "1024", "--verbose", path}, 240000, temporaries.path());
    QVERIFY2(run.status == QProcess::NormalExit && run.exitCode == 0, qPrintable(run.errorOutput));
    for (const char* tool : tools) {
        const QString result = run.results.value(QLatin1String(tool));
        QVERIFY2(result.startsWith(QLatin1String("ok")) || result.startsWith(QLatin1String("error")), tool);
        if (QLatin1String(tool) == QLatin1String("pages")) // a number, whatever the file claims
            QVERIFY2(result.startsWith(QLatin1String("ok ")), qPrintable(result));
        else if (expected == QLatin1String("damaged") || damagedTools.contains(QLatin1String(tool)))
            QVERIFY2(result == damaged(QStringLiteral("hostile.pdf")),
                     qPrintable(QLatin1String(tool) + QLatin1String(": ") + result));
        else if (result.startsWith(QLatin1String("error")))
            QVERIFY2(result == memory || result.contains(QLatin1String("mot de passe")) ||
                         (QLatin1String(tool) == QLatin1String("unprotect")),
                     qPrintable(QLatin1String(tool) + QLatin1String(": ") + result));
    }
    if (expected == QLatin1String("opens")) {
        QCOMPARE(run.results.value(QStringLiteral("count")), QStringLiteral("ok 1"));
        if (!damagedTools.contains(QStringLiteral("split")))
            QVERIFY2(run.results.value(QStringLiteral("split")) == QStringLiteral("ok 1 files"),
                     qPrintable(run.results.value(QStringLiteral("split"))));
    }
    QCOMPARE(QDir(temporaries.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

void TestPdfHostile::sanitizerReplay() {
#ifndef PLIVORA_PDF_FUZZ_REPLAY_ASAN
    QSKIP("the AddressSanitizer build of the engine is not configured");
#else
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Smaller copies (a sanitized engine is several times slower), all four kinds.
    QVERIFY(PdfHostileFixtures::writeAll(dir.path(), 16));
    const Run run = replay(QStringLiteral(PLIVORA_PDF_FUZZ_REPLAY_ASAN), {"--verbose", dir.path()}, 240000);
    QVERIFY2(run.status == QProcess::NormalExit && run.exitCode == 0, qPrintable(run.errorOutput));
    QVERIFY(!run.errorOutput.contains(QLatin1String("ERROR: AddressSanitizer")));
    QVERIFY(!run.results.isEmpty());
#endif
}

// The page rasteriser on a 14,400-point page: at 72 dpi it would take 1 GB, at 150 dpi the renderer
// gave a 1 x 1 image. Either way the page is drawn at the largest size within the cap (32 Mpx), square
// as the page is.
void TestPdfHostile::rasterizerDrawsTheLargestPageWithinItsCap_data() {
    QTest::addColumn<double>("dpi");
    QTest::newRow("72 dpi") << 72.0;
    QTest::newRow("150 dpi") << 150.0;
}

void TestPdfHostile::rasterizerDrawsTheLargestPageWithinItsCap() {
#ifndef PLIVORA_RASTERIZER
    QSKIP("the page rasteriser is not built");
#else
    QFETCH(double, dpi);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("largest.pdf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(PdfHostileFixtures::largestPage());
    file.close();
    const QJsonObject result = rasterize(path, dpi, dir.path());
    QCOMPARE(result.value(QLatin1String("error")).toString(), QString());
    const QString page = dir.filePath(QStringLiteral("page-001.png"));
    QCOMPARE(result.value(QLatin1String("written")).toArray(), QJsonArray{page});
    const QImage image(page, "PNG");
    const qint64 cap = qint64(32) << 20;
    const qint64 width = image.width(), height = image.height();
    QVERIFY2(width == height && width * height <= cap && (width + 2) * (height + 2) > cap,
             qPrintable(QStringLiteral("%1 x %2").arg(width).arg(height)));
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.png*")}, QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("page-001.png")});
#endif
}

// An image drawn smaller than it is is decoded at (about) the size it is drawn, its JPEG scaled as it
// is read: a 4,000 x 4,000 photo in a 100-point box, and a 300 dpi A4 scan (3,508 rows for 842 points)
// drawn at 150 dpi, whose half size falls a fifth of a row short of the drawing. Decoded whole, the
// photo alone takes 48 MB, the scan 26 MB beside the page's 6.5 MB; the rasteriser ends itself past
// its limit.
void TestPdfHostile::rasterizerDecodesImagesAtTheSizeDrawn_data() {
    QTest::addColumn<QSize>("points");
    QTest::addColumn<QSize>("image");
    QTest::addColumn<double>("dpi");
    QTest::addColumn<qint64>("memoryLimit");
    QTest::newRow("photo in a small box")
        << QSize(100, 100) << QSize(4000, 4000) << 72.0 << (qint64(40) << 20);
    QTest::newRow("scan at half its resolution")
        << QSize(595, 842) << QSize(2480, 3508) << 150.0 << (qint64(40) << 20);
}

void TestPdfHostile::rasterizerDecodesImagesAtTheSizeDrawn() {
#ifndef PLIVORA_RASTERIZER
    QSKIP("the page rasteriser is not built");
#else
    QFETCH(QSize, points);
    QFETCH(QSize, image);
    QFETCH(double, dpi);
    QFETCH(qint64, memoryLimit);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PdfFixtures::Page page;
    page.width = points.width();
    page.height = points.height();
    page.scan = PdfFixtures::jpeg(image.width(), image.height(), QColor(200, 180, 120));
    const QString path =
        PdfFixtures::save(dir.filePath(QStringLiteral("photo.pdf")), PdfFixtures::document({page}));
    const QJsonObject result = rasterize(path, dpi, dir.path(), memoryLimit);
    QCOMPARE(result.value(QLatin1String("error")).toString(), QString());
    const QImage drawn(dir.filePath(QStringLiteral("page-001.png")), "PNG");
    QCOMPARE(drawn.size(), QSize(qCeil(points.width() * dpi / 72), qCeil(points.height() * dpi / 72)));
    // The photo's colour (left of the page's blue square), not the paper's.
    QCOMPARE(QColor(drawn.pixel(drawn.width() / 4, drawn.height() / 8)).red() / 8, 200 / 8);
#endif
}

QTEST_GUILESS_MAIN(TestPdfHostile)
#include "tst_pdf_hostile.moc"
