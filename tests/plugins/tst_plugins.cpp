// The three plug-ins, registered with a running engine and reached through their channels.
#include "pdf_page_drawing.h"
#include "png_encoding.h"
#include "test_app_library.h"

#include <plivora_plugin_registrar.h>
#include <printing_plugin.h>
#include <share_plugin.h>
#include <url_launcher_plugin.h>
#include <view_controller.h>

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Holds one reply from a plug-in channel. `done` stays false until the callback has run, which
// tells a call that got no answer from one answered with an error; `value` then holds the decoded
// reply of either kind.
struct Answer {
    bool done = false;
    bool success = false;
    QJsonValue value;
};

// Callback given to PlivoraEngineInvokeMethod, with the address of an Answer as its context. That
// Answer has to stay alive until the reply comes.
void record(void* answer, bool success, const char* json) {
    auto* a = static_cast<Answer*>(answer);
    a->done = true;
    a->success = success;
    // A reply may be a bare value such as `true`, so it is wrapped as `[true]` to make a whole
    // JSON document and taken out again as the first element. An empty or unreadable reply gives
    // an undefined value.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + json + "]");
    a->value = doc.array().first();
}

// Records the addresses that the desktop was asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Grows over the whole run, so a test that looks at it clears it first.
    QList<QUrl> opened;
public slots:
    // QDesktopServices finds this slot by its name "open", so its name and its single QUrl
    // argument have to stay as they are.
    void open(const QUrl& url) { opened << url; }
};

// A PDF of three pages: A4 portrait, A4 landscape, A5 portrait.
void writeThreePagePdf(const QString& path) {
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF());
    QPainter painter(&writer);
    painter.drawText(QPointF(300, 300), QStringLiteral("Page 1"));
    // A change of page layout counts from the next page on, so the orientation, and the A5 size
    // further down, are set before newPage() and not after it.
    writer.setPageOrientation(QPageLayout::Landscape);
    writer.newPage();
    painter.drawText(QPointF(300, 300), QStringLiteral("Page 2"));
    writer.setPageOrientation(QPageLayout::Portrait);
    writer.setPageSize(QPageSize(QPageSize::A5));
    writer.newPage();
    painter.drawText(QPointF(300, 300), QStringLiteral("Page 3"));
    // Ending the painter completes the document, so a caller can hand the path to a job as soon as
    // this returns.
    painter.end();
}

} // namespace

// The tests share one engine, one temporary folder and one recorder of opened addresses.
// initTestCase sets them up before the first test, and the tests keep apart by using file and
// folder names of their own inside the folder.
class PluginsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void printingRasterisesEveryPage();
    void pngEncodingKeepsEveryPixel_data();
    void pngEncodingKeepsEveryPixel();
    void printingStopsAtFirstFailedPage();
    void printingStartsAtTheFirstPageAsked_data();
    void printingStartsAtTheFirstPageAsked();
    void printingJobProgressAndCancel();
    void printingBadInput_data();
    void printingBadInput();
    void printingCrashEndsOnlyTheJob();
    void printingRendersOnePage();
    void urlLauncher_data();
    void urlLauncher();
    void shareText();
    void shareFiles();
    void shareMissingFile();

private:
    Answer call(const char* channel, const char* method, const QJsonObject& arguments);

    std::unique_ptr<plivora::ViewController> m_controller;
    QTemporaryDir m_dir;
    UrlRecorder m_recorder;
};

// A job's progress is asked by its id; a cancel stops it before its next page, and the pages written
// so far stay.
void PluginsTest::printingJobProgressAndCancel() {
    const QString pdf = m_dir.filePath("long.pdf");
    {
        // The inner block matters: the painter and then the writer are destroyed at its end, which
        // completes the file before the job opens it.
        QPdfWriter writer(pdf);
        writer.setResolution(300);
        QPainter painter(&writer);
        for (int page = 1; page <= 200; ++page) {
            if (page > 1)
                writer.newPage();
            painter.drawText(QPointF(300, 300), QStringLiteral("Page %1").arg(page));
        }
    }
    const QString out = m_dir.filePath("job");
    const QJsonObject arguments{{"pdf", pdf},    {"dpi", 150},  {"directory", out},
                                {"prefix", "p"}, {"digits", 3}, {"job", "job-1"}};
    const QByteArray json = QJsonDocument(arguments).toJson(QJsonDocument::Compact);
    // The engine keeps the address of `run` until the job ends, so it is declared here, outside
    // the waits below.
    Answer run;
    // The method is invoked directly because call() would wait for the job's end, and the progress
    // and cancel requests have to go out while the job is still running.
    PlivoraEngineInvokeMethod(m_controller->engine()->ref(), "plivora/printing", "rasterize",
                              json.constData(), &record, &run);
    // Each poll is itself a call that runs the event loop. A reply without a "written" number
    // counts as 0, so polling goes on until two pages are done; the 200 pages leave the cancel
    // plenty to cut off.
    QVERIFY(QTest::qWaitFor(
        [&] {
            const Answer progress = call("plivora/printing", "progress", QJsonObject{{"job", "job-1"}});
            return progress.value.toObject().value("written").toInt() >= 2;
        },
        30000));
    const Answer cancel = call("plivora/printing", "cancel", QJsonObject{{"job", "job-1"}});
    QVERIFY(cancel.success);
    // The reply to "cancel" only acknowledges the request. The job's own result arrives
    // separately, in `run`.
    QVERIFY(QTest::qWaitFor([&] { return run.done; }, 30000));
    // A cancelled job is a successful call whose result says so; its page count is still that of
    // the whole document, not of the pages drawn.
    QVERIFY(run.success);
    const QJsonObject result = run.value.toObject();
    QVERIFY(result.value("cancelled").toBool());
    QCOMPARE(result.value("pageCount").toInt(), 200);
    const int written = int(result.value("written").toArray().size());
    QVERIFY2(written >= 2 && written < 200, qPrintable(QString::number(written)));
    // The files must be numbered without a gap and stop at the count told: with 5 pages written,
    // p005.png exists and p006.png does not.
    QVERIFY(QFileInfo::exists(out + QStringLiteral("/p%1.png").arg(written, 3, 10, QChar('0'))));
    QVERIFY(!QFileInfo::exists(out + QStringLiteral("/p%1.png").arg(written + 1, 3, 10, QChar('0'))));
    // An ended job is unknown.
    const Answer after = call("plivora/printing", "progress", QJsonObject{{"job", "job-1"}});
    // toBool() gives false for a missing key too, so this holds whether the reply says "running":
    // false or leaves the key out.
    QVERIFY(!after.value.toObject().value("running").toBool());
}

void PluginsTest::initTestCase() {
    plivora::EngineDescription d;
    d.setAppLibraryPath(wide(testAppPath()));
    m_controller = std::make_unique<plivora::ViewController>(320, 200, d);
    // The registrars below come from the engine, so there is no point in going on without one.
    QVERIFY(m_controller->engine());
    PlivoraPrintingPluginRegister(m_controller->engine()->registrarForPlugin("printing"));
    PlivoraSharePluginRegister(m_controller->engine()->registrarForPlugin("share"));
    PlivoraUrlLauncherPluginRegister(m_controller->engine()->registrarForPlugin("url_launcher"));
    // Addresses of these schemes now go to the recorder, so the tests can check them and no
    // browser or mail program starts.
    for (const char* scheme : {"http", "https", "mailto", "file"})
        QDesktopServices::setUrlHandler(scheme, &m_recorder, "open");
    QVERIFY(m_dir.isValid());
}

// Undoes initTestCase: the handlers are removed while the recorder they point to still exists.
void PluginsTest::cleanupTestCase() {
    for (const char* scheme : {"http", "https", "mailto", "file"})
        QDesktopServices::unsetUrlHandler(scheme);
    // Members are destroyed in reverse order of declaration, which would leave the controller for
    // last, after the recorder and the folder. Releasing it here ends the engine while both are
    // still there.
    m_controller.reset();
}

// Sends one request and runs the event loop until record() has filled the answer, for at most 30
// seconds. On a timeout it warns and returns an Answer whose `done` and `success` are both false,
// so the checks in the calling test fail.
Answer PluginsTest::call(const char* channel, const char* method, const QJsonObject& arguments) {
    Answer answer;
    const QByteArray json = QJsonDocument(arguments).toJson(QJsonDocument::Compact);
    PlivoraEngineInvokeMethod(m_controller->engine()->ref(), channel, method, json.constData(), &record,
                              &answer);
    if (!QTest::qWaitFor([&answer] { return answer.done; }, 30000))
        qWarning("no answer on %s", channel);
    return answer;
}

// Draws all three pages at 144 dpi, then checks in turn the names, the sizes and the pixels of the
// files. With "digits" 2, page 1 becomes page_01.png.
void PluginsTest::printingRasterisesEveryPage() {
    const QString pdf = m_dir.filePath("three.pdf");
    writeThreePagePdf(pdf);
    const QString out = m_dir.filePath("pages");
    // An earlier file of the same name is replaced.
    QDir().mkpath(out);
    QFile stale(out + "/page_01.png");
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("old");
    stale.close();

    const Answer answer =
        call("plivora/printing", "rasterize",
             {{"pdf", pdf}, {"dpi", 144}, {"directory", out}, {"prefix", "page_"}, {"digits", 2}});
    QVERIFY(answer.done);
    QVERIFY(answer.success);
    const QJsonObject result = answer.value.toObject();
    QCOMPARE(result.value("pageCount").toInt(), 3);
    QCOMPARE(result.value("error").toString(), QString());
    const QStringList written = result.value("written").toVariant().toStringList();
    QCOMPARE(written, (QStringList{out + "/page_01.png", out + "/page_02.png", out + "/page_03.png"}));
    // A4 is 595 x 842 points and A5 420 x 595; at 144 dpi every point is two pixels.
    const QList<QSize> sizes{{1190, 1684}, {1684, 1190}, {840, 1190}};
    for (int i = 0; i < 3; ++i) {
        QImage image;
        QVERIFY2(image.load(written[i], "PNG"), qPrintable(written[i]));
        // Paper sizes are not whole points: A4 is about 595.28 wide, which is 1190.6 pixels at 144
        // dpi, so a difference of two pixels is allowed for rounding.
        QVERIFY2(qAbs(image.width() - sizes[i].width()) <= 2 && qAbs(image.height() - sizes[i].height()) <= 2,
                 qPrintable(
                     QStringLiteral("page %1 is %2 x %3").arg(i + 1).arg(image.width()).arg(image.height())));
    }
    // Each file holds the drawing of its page, pixel for pixel: the viewer's drawing of that page at the
    // same size (uncompressed), which has its text on it.
    for (int i = 0; i < 3; ++i) {
        // Both images are brought to the same pixel format, since QImage's comparison would
        // otherwise tell apart images that only differ in how they are stored.
        const QImage png = QImage(written[i], "PNG").convertToFormat(QImage::Format_RGB32);
        const QString ppm = m_dir.filePath(QStringLiteral("three-%1.ppm").arg(i + 1));
        // Pages count from 0 here, while the file names count from 1. The width is taken from the
        // PNG itself, so both drawings have the same scale whatever the rounding was.
        const plivora::PageDrawing drawing = plivora::drawPdfPage(pdf, i, png.width(), ppm);
        QCOMPARE(drawing.error, QString());
        QCOMPARE(QImage(ppm).convertToFormat(QImage::Format_RGB32), png);
        // Two blank pages would also be equal, so the page must have more than 20 pixels darker
        // than mid-grey: its text.
        int inked = 0;
        for (int y = 0; y < png.height(); ++y)
            for (int x = 0; x < png.width(); ++x)
                inked += qGray(png.pixel(x, y)) < 128;
        QVERIFY2(inked > 20, qPrintable(QStringLiteral("page %1 has %2 dark pixels").arg(i + 1).arg(inked)));
    }
}

void PluginsTest::pngEncodingKeepsEveryPixel_data() {
    QTest::addColumn<QImage>("image");
    QTest::addColumn<double>("dpi");
    const auto noise = [](int width, int height) {
        QImage image(width, height, QImage::Format_RGB32);
        // The seed comes from the size alone, so every run gets the same noise: 333 x 71 gives 333
        // * 31 + 71 = 10394.
        QRandomGenerator random(quint32(width * 31 + height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, random.generate() | 0xff000000u);
        return image;
    };
    // A dpi of 0 means that the resolution read back is not checked.
    QTest::newRow("one pixel") << noise(1, 1) << 0.0;
    QTest::newRow("noise, odd width") << noise(333, 71) << 150.0;
    QImage plain(595, 842, QImage::Format_RGB32);
    plain.fill(Qt::white);
    QTest::newRow("white page at 72 dpi") << plain << 72.0;
}

void PluginsTest::pngEncodingKeepsEveryPixel() {
    QFETCH(QImage, image);
    QFETCH(double, dpi);
    const plivora::PngRows rows = plivora::PngRows::allocate(image.width(), image.height(), {});
    QVERIFY(rows.data);
    for (int y = 0; y < image.height(); ++y) {
        // PNG puts a filter byte ahead of each row, and here it sits just before the first pixel,
        // at index -1. Filling it with junk shows that the encoder does not rely on what the
        // buffer held.
        rows.row(y)[-1] = 0x5a; // whatever the filter bytes held before
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Pixels are packed as three bytes, red, green and blue, with no alpha: pixel 2 of a
            // row takes bytes 6, 7 and 8.
            rows.row(y)[3 * x] = uchar(qRed(pixel));
            rows.row(y)[3 * x + 1] = uchar(qGreen(pixel));
            rows.row(y)[3 * x + 2] = uchar(qBlue(pixel));
        }
    }
    const QByteArray png = plivora::encodePng(rows, dpi);
    QImage read;
    QVERIFY(read.loadFromData(png, "PNG"));
    QVERIFY(!read.hasAlphaChannel());
    QCOMPARE(read.convertToFormat(QImage::Format_RGB32), image);
    // PNG stores the resolution as whole pixels per metre, and an inch is 0.0254 m: 150 dpi
    // becomes 5905.5, rounded to 5906, and 72 dpi becomes 2835.
    if (dpi > 0)
        QCOMPARE(read.dotsPerMeterX(), qRound(dpi / 0.0254));
    // Rows that were never allocated encode to an empty array.
    QVERIFY(plivora::encodePng(plivora::PngRows()).isEmpty());
}

void PluginsTest::printingStopsAtFirstFailedPage() {
    const QString pdf = m_dir.filePath("three-again.pdf");
    writeThreePagePdf(pdf);
    const QString out = m_dir.filePath("blocked");
    // The second page cannot be written: a directory holds its name.
    QVERIFY(QDir().mkpath(out + "/p2.png"));
    const Answer answer =
        call("plivora/printing", "rasterize",
             {{"pdf", pdf}, {"dpi", 36}, {"directory", out}, {"prefix", "p"}, {"digits", 1}});
    // A page that cannot be written is told in the result's "error", next to the pages already
    // done; the call itself still succeeds.
    QVERIFY(answer.success);
    const QJsonObject result = answer.value.toObject();
    QCOMPARE(result.value("written").toVariant().toStringList(), QStringList{out + "/p1.png"});
    QCOMPARE(result.value("pageCount").toInt(), 3);
    QVERIFY2(result.value("error").toString().contains("page 2"),
             qPrintable(result.value("error").toString()));
    // Nothing blocks the name of page 3, so its absence shows that the job stopped at page 2 and
    // did not skip over it.
    QVERIFY(!QFile::exists(out + "/p3.png"));
}

// A job with a first page draws from it on, through the channel and the rasteriser process: the pages
// before it keep their files untouched, and the files written are of their own pages (told apart by
// their sizes). A first page past the last draws nothing and is no failure; one below 1 is refused.
void PluginsTest::printingStartsAtTheFirstPageAsked_data() {
    QTest::addColumn<int>("firstPage");
    QTest::addColumn<QStringList>("written"); // names; empty with "refused": a channel error
    QTest::addColumn<bool>("refused");
    QTest::newRow("from the second page") << 2 << QStringList{"p2.png", "p3.png"} << false;
    QTest::newRow("the last page only") << 3 << QStringList{"p3.png"} << false;
    QTest::newRow("past the last page") << 4 << QStringList() << false;
    QTest::newRow("page 0") << 0 << QStringList() << true;
}

void PluginsTest::printingStartsAtTheFirstPageAsked() {
    QFETCH(int, firstPage);
    QFETCH(QStringList, written);
    QFETCH(bool, refused);
    const QString pdf = m_dir.filePath("three-resumed.pdf");
    writeThreePagePdf(pdf);
    // Each row has a folder of its own, so files drawn for one first page cannot pass for those of
    // another.
    const QString out = m_dir.filePath(QStringLiteral("resumed-%1").arg(firstPage));
    QVERIFY(QDir().mkpath(out));
    // What stands for the pages drawn before: bytes that no drawing would write.
    for (int number = 1; number <= 3; ++number) {
        // The file is closed at the end of each turn of the loop, so its bytes are on disk before
        // the job starts.
        QFile earlier(QStringLiteral("%1/p%2.png").arg(out).arg(number));
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
    }
    const Answer answer = call("plivora/printing", "rasterize",
                               {{"pdf", pdf},
                                {"dpi", 36},
                                {"directory", out},
                                {"prefix", "p"},
                                {"digits", 1},
                                {"firstPage", firstPage}});
    QVERIFY(answer.done);
    QCOMPARE(!answer.success, refused);
    if (refused) {
        QCOMPARE(answer.value.toObject().value("code").toString(), QStringLiteral("invalid_arguments"));
        return;
    }
    const QJsonObject result = answer.value.toObject();
    QCOMPARE(result.value("error").toString(), QString());
    QCOMPARE(result.value("pageCount").toInt(), 3);
    QStringList paths;
    for (const QString& name : written)
        paths << out + "/" + name;
    // For the row past the last page both lists are empty, while the page count above is still 3
    // and the error empty.
    QCOMPARE(result.value("written").toVariant().toStringList(), paths);
    // At 36 dpi a point is half a pixel: A4 portrait, A4 landscape, A5 portrait.
    const QList<QSize> sizes{{298, 421}, {421, 298}, {210, 298}};
    for (int number = 1; number <= 3; ++number) {
        QFile file(QStringLiteral("%1/p%2.png").arg(out).arg(number));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Pages before the first one asked must still hold the placeholder bytes. With first page
        // 4 that is all three, and no image is read.
        if (number < firstPage) {
            QCOMPARE(bytes, QByteArray("earlier"));
            continue;
        }
        // The size shows which page was drawn: p2.png must be landscape, 421 x 298, so a job that
        // began at page 2 but drew page 1 into it would fail here.
        const QImage image = QImage::fromData(bytes, "PNG");
        QVERIFY2(
            qAbs(image.width() - sizes[number - 1].width()) <= 2 &&
                qAbs(image.height() - sizes[number - 1].height()) <= 2,
            qPrintable(
                QStringLiteral("page %1 is %2 x %3").arg(number).arg(image.width()).arg(image.height())));
    }
}

void PluginsTest::printingBadInput_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<double>("dpi");
    // Tells a request refused for its arguments from a job that was accepted and then ended with
    // an error in its result.
    QTest::addColumn<bool>("channelError");
    // Empty content means that no file is created at all.
    QTest::newRow("missing file") << QString() << 72.0 << false;
    QTest::newRow("not a PDF") << "not a pdf at all" << 72.0 << false;
    QTest::newRow("truncated PDF") << "%PDF-1.4\n1 0 obj\n<< /Type /Catalog" << 72.0 << false;
    // The file is missing here too, yet a channel error is expected: the bad dpi decides the
    // outcome, not the absent file.
    QTest::newRow("no dpi") << QString() << 0.0 << true;
}

void PluginsTest::printingBadInput() {
    QFETCH(QString, content);
    QFETCH(double, dpi);
    QFETCH(bool, channelError);
    // The row's name is part of the path, so the missing file of one row is not a file that
    // another row wrote.
    const QString pdf = m_dir.filePath(QStringLiteral("bad-%1.pdf").arg(QTest::currentDataTag()));
    if (!content.isEmpty()) {
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content.toUtf8());
    }
    const QString out = m_dir.filePath("bad-out");
    const Answer answer = call("plivora/printing", "rasterize",
                               {{"pdf", pdf}, {"dpi", dpi}, {"directory", out}, {"prefix", "x"}});
    QVERIFY(answer.done);
    QCOMPARE(!answer.success, channelError);
    if (channelError) {
        QCOMPARE(answer.value.toObject().value("code").toString(), QStringLiteral("invalid_arguments"));
        return;
    }
    const QJsonObject result = answer.value.toObject();
    QVERIFY(result.value("written").toArray().isEmpty());
    QVERIFY(!result.value("error").toString().isEmpty());
}

// The pages are drawn in a process of their own: when it crashes in the middle, the pages it wrote
// stay, the job ends with a French error, no half page is left, and the next job runs.
void PluginsTest::printingCrashEndsOnlyTheJob() {
    const QString pdf = m_dir.filePath("crash.pdf");
    {
        // As the block ends, painter and writer are destroyed and the six-page file is complete.
        QPdfWriter writer(pdf);
        QPainter painter(&writer);
        for (int page = 1; page <= 6; ++page) {
            if (page > 1)
                writer.newPage();
            painter.drawText(QPointF(300, 300), QStringLiteral("Page %1").arg(page));
        }
    }
    const QString out = m_dir.filePath("crash");
    const QJsonObject arguments{{"pdf", pdf},    {"dpi", 36},   {"directory", out},
                                {"prefix", "p"}, {"digits", 2}, {"job", "crash-1"}};
    // The drawing process inherits this variable from the test. call() returns only once the job
    // has answered, so the variable is set throughout the job and gone before the next one.
    qputenv("PLIVORA_RASTERIZER_TEST_CRASH_AFTER", "2");
    const Answer crashed = call("plivora/printing", "rasterize", arguments);
    qunsetenv("PLIVORA_RASTERIZER_TEST_CRASH_AFTER");
    QVERIFY(crashed.done);
    // Even a crash of the drawing process is a successful call: the pages written and the error
    // come together in the result.
    QVERIFY(crashed.success);
    const QJsonObject result = crashed.value.toObject();
    QCOMPARE(result.value("written").toVariant().toStringList(),
             (QStringList{out + "/p01.png", out + "/p02.png"}));
    QCOMPARE(result.value("pageCount").toInt(), 6);
    QVERIFY2(result.value("error").toString().contains(QStringLiteral("rendu des pages")),
             qPrintable(result.value("error").toString()));
    QVERIFY(QImage(out + "/p02.png").width() > 0);
    // Hidden files are listed as well, so a temporary file left by the page in progress would show
    // up.
    QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), (QStringList{"p01.png", "p02.png"}));
    // The job is over, and the plug-in still works.
    QVERIFY(!call("plivora/printing", "progress", QJsonObject{{"job", "crash-1"}})
                 .value.toObject()
                 .value("running")
                 .toBool());
    // The same job id and folder are used again: an ended job frees its id, and the two pages left
    // by the crash do not hinder the full run of six.
    const Answer again = call("plivora/printing", "rasterize", arguments);
    QCOMPARE(again.value.toObject().value("written").toArray().size(), 6);
    QCOMPARE(again.value.toObject().value("error").toString(), QString());

    // A job from page 3 that crashes once page 4 is written: its own pages 3 and 4 are its result.
    QJsonObject resumed = arguments;
    // A folder of its own keeps the six files of the run before out of the listing below.
    resumed["directory"] = m_dir.filePath("crash-resumed");
    resumed["firstPage"] = 3;
    resumed["job"] = "crash-2";
    // The value is a page number and not a count of pages drawn: from page 3, a count of 4 would
    // let the job reach page 6, but it ends after page 4.
    qputenv("PLIVORA_RASTERIZER_TEST_CRASH_AFTER", "4");
    const Answer cut = call("plivora/printing", "rasterize", resumed);
    qunsetenv("PLIVORA_RASTERIZER_TEST_CRASH_AFTER");
    QVERIFY(cut.success);
    const QString resumedOut = resumed["directory"].toString();
    QCOMPARE(cut.value.toObject().value("written").toVariant().toStringList(),
             (QStringList{resumedOut + "/p03.png", resumedOut + "/p04.png"}));
    QCOMPARE(QDir(resumedOut).entryList(QDir::Files | QDir::Hidden), (QStringList{"p03.png", "p04.png"}));
}

// One page for the viewer, at the width asked, uncompressed; a page that does not exist, a crash of
// the drawing process: an error and no file.
void PluginsTest::printingRendersOnePage() {
    const QString pdf = m_dir.filePath("one-page.pdf");
    writeThreePagePdf(pdf);
    const QString image = m_dir.filePath("page-2.ppm");
    // "page" counts from 0, so 1 asks for the second page; the height follows from the width and
    // the shape of the page.
    const Answer drawn = call("plivora/printing", "renderPage",
                              {{"pdf", pdf}, {"page", 1}, {"width", 842}, {"output", image}});
    QVERIFY(drawn.success);
    QCOMPARE(drawn.value.toObject().value("error").toString(), QString());
    QImage page(image);
    // The second page is A4 landscape: 842 x 595 points.
    QVERIFY2(qAbs(page.width() - 842) <= 1 && qAbs(page.height() - 595) <= 1,
             qPrintable(QStringLiteral("%1 x %2").arg(page.width()).arg(page.height())));
    // The width in the reply must be that of the image really written, even where rounding moved
    // it by a pixel.
    QCOMPARE(drawn.value.toObject().value("width").toInt(), page.width());

    const QString missing = m_dir.filePath("page-9.ppm");
    const Answer none = call("plivora/printing", "renderPage",
                             {{"pdf", pdf}, {"page", 8}, {"width", 400}, {"output", missing}});
    // Error messages count pages from 1, so index 8 is reported as page 9.
    QVERIFY(none.value.toObject().value("error").toString().contains(QStringLiteral("page 9")));
    QVERIFY(!QFile::exists(missing));

    // With 0 the process crashes before any page is finished. The path from the failed request is
    // used again, as no file was made there.
    qputenv("PLIVORA_RASTERIZER_TEST_CRASH_AFTER", "0");
    const Answer crashed = call("plivora/printing", "renderPage",
                                {{"pdf", pdf}, {"page", 0}, {"width", 400}, {"output", missing}});
    qunsetenv("PLIVORA_RASTERIZER_TEST_CRASH_AFTER");
    QVERIFY(crashed.success);
    QVERIFY(!crashed.value.toObject().value("error").toString().isEmpty());
    QVERIFY(!QFile::exists(missing));
}

void PluginsTest::urlLauncher_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("opened");
    QTest::newRow("https") << "https://example.org/aide?q=a%20b" << true;
    QTest::newRow("http") << "http://127.0.0.1:8765/" << true;
    QTest::newRow("mailto") << "mailto:someone@example.org?subject=Lien" << true;
    QTest::newRow("file") << "file:///tmp/document.pdf" << true;
    QTest::newRow("other scheme") << "ftp://example.org/file" << false;
    QTest::newRow("script") << "javascript:alert(1)" << false;
    QTest::newRow("no scheme") << "example.org" << false;
    QTest::newRow("empty") << "" << false;
}

void PluginsTest::urlLauncher() {
    QFETCH(QString, url);
    QFETCH(bool, opened);
    // Addresses recorded by earlier rows or tests would spoil the count below.
    m_recorder.opened.clear();
    const Answer answer = call("plivora/url_launcher", "launch", {{"url", url}});
    // An address that is turned down is not a channel error: the call succeeds and answers false.
    QVERIFY(answer.success);
    // The default is the opposite of what is expected, so a reply that is not a boolean fails the
    // check in either case.
    QCOMPARE(answer.value.toBool(!opened), opened);
    // The recorder has to agree with the reply: one address for an accepted link, none for a
    // refused one.
    QCOMPARE(m_recorder.opened.size(), opened ? 1 : 0);
    if (opened)
        QCOMPARE(m_recorder.opened.first(), QUrl(url));
}

void PluginsTest::shareText() {
    const Answer answer =
        call("plivora/share", "shareText", {{"text", QStringLiteral("Lien : https://x.example/s/é")}});
    QVERIFY(answer.success);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Lien : https://x.example/s/é"));
}

void PluginsTest::shareFiles() {
    const QString path = m_dir.filePath("partage.pdf");
    writeThreePagePdf(path);
    m_recorder.opened.clear();
    const Answer answer = call("plivora/share", "shareFiles",
                               {{"paths", QJsonArray{path}}, {"text", QStringLiteral("Mon document")}});
    QVERIFY(answer.success);
    const QString revealed = answer.value.toObject().value("revealed").toString();
    // Which of the two happens depends on the desktop the test runs on, so both are accepted.
    QVERIFY2(revealed == "file-manager" || revealed == "folder", qPrintable(revealed));
    // Only this case goes through QDesktopServices and so reaches the recorder. What is opened is
    // the folder that holds the file, not the file itself.
    if (revealed == "folder") {
        QCOMPARE(m_recorder.opened.size(), 1);
        QCOMPARE(m_recorder.opened.first(), QUrl::fromLocalFile(m_dir.path()));
    }
    // The clipboard offers the share in two forms: as text, the message followed by the path on
    // its own line, and as a list of file addresses, checked below.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Mon document\n") + path);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data);
    QCOMPARE(data->urls(), QList<QUrl>{QUrl::fromLocalFile(path)});
}

void PluginsTest::shareMissingFile() {
    // A known text is put on the clipboard first, so the last check can tell that a refused share
    // left it alone.
    QGuiApplication::clipboard()->setText(QStringLiteral("inchangé"));
    const Answer answer =
        call("plivora/share", "shareFiles", {{"paths", QJsonArray{m_dir.filePath("absent.pdf")}}});
    QVERIFY(answer.done);
    QVERIFY(!answer.success);
    QCOMPARE(answer.value.toObject().value("code").toString(), QStringLiteral("not_found"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("inchangé"));
}

// The clipboard, the desktop services and the engine's view need an application object, which this
// macro creates before it runs the tests.
QTEST_MAIN(PluginsTest)
#include "tst_plugins.moc"
