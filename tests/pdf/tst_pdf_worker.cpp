// The PDF worker process behind PdfToolsService: a worker that dies, hangs, grows past its memory
// limit or is cancelled ends its job with an error and leaves no output; progress arrives in order.
#include "pdf/pdf_output_names.h"
#include "pdf_engine.h"
#include "pdf_fixtures.h"
#include "pdf_hostile_fixtures.h"
#include "pdf_test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

QCoro::Task<> writtenWhenCancelled(QCoro::Task<QStringList> task, std::shared_ptr<bool> finished,
                                   QStringList* written) {
    try {
        QStringList all = co_await std::move(task);
        Q_UNUSED(all);
    } catch (const PdfCancelledError& error) {
        *written = error.writtenFiles();
    } catch (const std::exception&) {
    }
    *finished = true;
}

} // namespace

class TestPdfWorker : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString file(const QString& name) const { return m_dir.filePath(name); }
    QStringList leftovers() const {
        return QDir(m_dir.path()).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden);
    }
    QString textPdf(const QString& name, int pages) const {
        QStringList texts;
        for (int i = 1; i <= pages; ++i)
            texts << QStringLiteral("Page %1").arg(i);
        return PdfFixtures::save(file(name), PdfFixtures::textDocument(texts));
    }

private slots:
    void abnormalEnds_data() {
        QTest::addColumn<QString>("verb");
        QTest::addColumn<int>("megabytes");
        QTest::addColumn<QString>("reason");
        // Only the hanging job needs a short time limit; the others get one that a loaded machine
        // does not reach before the worker ends as it should.
        QTest::addColumn<int>("limitMs");
        QTest::newRow("abort") << "test-abort" << 0 << "arrêté brutalement" << 20000;
        QTest::newRow("abort after writing") << "test-write-abort" << 0 << "arrêté brutalement" << 20000;
        QTest::newRow("time limit") << "test-hang" << 0 << "délai" << 500;
        QTest::newRow("memory") << "test-allocate" << 400 << "mémoire" << 20000;
    }
    void abnormalEnds() {
        QFETCH(QString, verb);
        QFETCH(int, megabytes);
        QFETCH(QString, reason);
        QFETCH(int, limitMs);
        const PdfToolsService service(
            PdfJobLimits{std::chrono::milliseconds(limitMs), 0ms, qint64(150) << 20});
        const QString output = file(QStringLiteral("out-%1.pdf").arg(verb));
        // A temporary file of a write that was cut short is cleaned up with the job.
        PdfFixtures::save(QFileInfo(output).absolutePath() + QStringLiteral("/.") +
                              QFileInfo(output).fileName() + QStringLiteral(".Ab12Cd.part"),
                          "%PDF-1.4\n");
        QJsonObject job{{QStringLiteral("verb"), verb},
                        {QStringLiteral("output"), output},
                        {QStringLiteral("megabytes"), megabytes}};
        PDF_AWAIT(outcome, service._runTestJob(job));
        QVERIFY(!outcome.value);
        QVERIFY2(outcome.error.startsWith(QStringLiteral("Le fichier PDF n’a pas pu être traité : ")),
                 qPrintable(outcome.error));
        QVERIFY2(outcome.error.contains(reason), qPrintable(outcome.error));
        QVERIFY(!QFileInfo::exists(output));
        QCOMPARE(leftovers(), QStringList());
    }

    // An earlier output that the failed job did not rewrite is kept.
    void earlierOutputKept() {
        const PdfToolsService service;
        const QString output = PdfFixtures::save(file(QStringLiteral("earlier.pdf")), "%PDF-1.4 earlier\n");
        PDF_AWAIT(outcome, service._runTestJob(
                               {{QStringLiteral("verb"), "test-abort"}, {QStringLiteral("output"), output}}));
        QVERIFY(!outcome.error.isEmpty());
        QVERIFY(QFileInfo::exists(output));
    }

    // Every page walked is told in order with the pages in all, from the extracting threads of a
    // text as well (40 pages: several threads); a qpdf write tells its percent up to 100.
    void pageAndWritingProgress_data() {
        QTest::addColumn<QString>("verb");
        QTest::addColumn<int>("pages");
        QTest::addColumn<bool>("writes");
        QTest::newRow("merge") << "merge" << 80 << true;
        QTest::newRow("text") << "text" << 40 << false;
        QTest::newRow("plain text") << "saveText" << 40 << false;
        QTest::newRow("word") << "word" << 40 << false;
        QTest::newRow("watermark") << "watermark" << 40 << true;
    }
    void pageAndWritingProgress() {
        QFETCH(QString, verb);
        QFETCH(int, pages);
        QFETCH(bool, writes);
        const PdfToolsService service;
        const QString input = textPdf(QStringLiteral("forty.pdf"), 40);
        const QString output = file(QStringLiteral("progress-out"));
        QList<int> done, writing;
        int total = -1;
        service.setProgressHandler([&](const PdfJobProgress& progress) {
            if (progress.writing) {
                writing.append(progress.done);
            } else {
                done.append(progress.done);
                total = progress.total;
            }
        });
        bool ok = false;
        if (verb == QLatin1String("merge")) {
            PDF_AWAIT(outcome, service.mergePdfs({input, input}, output));
            ok = outcome.value.has_value();
        } else if (verb == QLatin1String("text")) {
            PDF_AWAIT(outcome, service.extractText(input));
            ok = outcome.value.has_value() && outcome.value->contains(QStringLiteral("Page 40"));
        } else if (verb == QLatin1String("saveText")) {
            PDF_AWAIT(outcome, service.saveText(input, output));
            ok = outcome.value.has_value();
        } else if (verb == QLatin1String("word")) {
            PDF_AWAIT(outcome, service.saveWordCompatible(input, output));
            ok = outcome.value.has_value();
        } else {
            PDF_AWAIT(outcome, service.addWatermark(input, output, QStringLiteral("Copie")));
            ok = outcome.value.has_value();
        }
        QVERIFY(ok);
        QList<int> expected;
        for (int i = 1; i <= pages; ++i)
            expected << i;
        QCOMPARE(done, expected);
        QCOMPARE(total, pages);
        if (writes) {
            QVERIFY(!writing.isEmpty());
            QVERIFY(std::is_sorted(writing.begin(), writing.end()));
            QCOMPARE(writing.last(), 100);
        } else {
            QCOMPARE(writing, QList<int>());
        }
    }

    // A job that hangs (as Poppler can, on a text) on a file whose tree claims 20,000 pages (one
    // exists), and a text that hangs once its file's repaired copy is made: the time limit counts the
    // page that the tree holds, and the copy goes with the job's own temporary folder.
    void hangingJobsTimeOutLeavingNoTemporary_data() {
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("claimed pages") << "test-hang" << PdfHostileFixtures::claimedPagesBrokenTable();
        QTest::newRow("text of a repaired copy")
            << "test-text-hang"
            << PdfHostileFixtures::withBrokenTable(PdfFixtures::textDocument({"Une page"}));
    }
    void hangingJobsTimeOutLeavingNoTemporary() {
        QFETCH(QString, verb);
        QFETCH(QByteArray, bytes);
        QTemporaryDir temporaries;
        QVERIFY(temporaries.isValid());
        const QByteArray systemTemporaries = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temporaries.path()));
        const PdfToolsService service(PdfJobLimits{2000ms, 1000ms});
        const QString input = PdfFixtures::save(file(QStringLiteral("hanging.pdf")), bytes);
        PDF_AWAIT(outcome, service._runTestJob({{QStringLiteral("verb"), verb},
                                                {QStringLiteral("inputs"), QJsonArray{input}}}));
        if (systemTemporaries.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", systemTemporaries);
        QCOMPARE(outcome.error, PdfToolsService::failureMessage(
                                    QStringLiteral("le traitement a dépassé son délai de 3 s.")));
        QCOMPARE(QDir(temporaries.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }

    void cancelMergeLeavesNoOutput() {
        const PdfToolsService service;
        const QString a = textPdf(QStringLiteral("a.pdf"), 30), b = textPdf(QStringLiteral("b.pdf"), 30);
        const QString output = file(QStringLiteral("merged.pdf"));
        service.setProgressHandler([&service](const PdfJobProgress&) { service.cancel(); });
        PDF_AWAIT(outcome, service.mergePdfs({a, b}, output));
        QCOMPARE(outcome.error, QStringLiteral("Traitement annulé."));
        QVERIFY(!QFileInfo::exists(output));
        QCOMPARE(leftovers(), QStringList());
    }

    void cancelHangingJob() {
        const PdfToolsService service;
        QTimer::singleShot(100, [&service] { service.cancel(); });
        QElapsedTimer clock;
        clock.start();
        PDF_AWAIT(outcome, service._runTestJob({{QStringLiteral("verb"), "test-hang"}}));
        QCOMPARE(outcome.error, QStringLiteral("Traitement annulé."));
        QVERIFY(clock.elapsed() < 5000);
    }

    // A cancelled split keeps the pages already written and names them; progress comes in page
    // order. A long document is split by several workers: what stays is still the first pages,
    // exactly the ones named.
    void splitProgressAndCancel_data() {
        QTest::addColumn<int>("pages");
        QTest::newRow("one worker") << 6;
        QTest::newRow("several workers") << 600;
    }
    void splitProgressAndCancel() {
        QFETCH(int, pages);
        const PdfToolsService service;
        const QString input = textPdf(QStringLiteral("pages-%1.pdf").arg(pages), pages);
        QList<int> seen;
        service.setProgressHandler([&](const PdfJobProgress& progress) {
            QCOMPARE(progress.total, pages);
            QVERIFY(!progress.writing);
            seen.append(progress.done);
        });
        PDF_AWAIT(whole, service.splitPdf(input, file(QStringLiteral("whole-%1").arg(pages))));
        QVERIFY2(whole.value, qPrintable(whole.error));
        QCOMPARE(whole.value->size(), pages);
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.last(), pages);
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));
        if (pages <= 6)
            QCOMPARE(seen, (QList<int>{1, 2, 3, 4, 5, 6}));

        const QString folder = file(QStringLiteral("cut-%1").arg(pages));
        QStringList written;
        const int cutAt = pages / 3;
        service.setProgressHandler([&](const PdfJobProgress& progress) {
            if (progress.done >= cutAt)
                service.cancel();
        });
        auto finished = std::make_shared<bool>(false);
        writtenWhenCancelled(service.splitPdf(input, folder), finished, &written);
        QTRY_VERIFY_WITH_TIMEOUT(*finished, 20000);
        QVERIFY(written.size() >= cutAt);
        QStringList first;
        for (int page = 1; page <= written.size(); ++page)
            first << QDir(folder).filePath(PdfOutputNames::splitFileName(page));
        QCOMPARE(written, first);
        // The worker may have written a few more pages after its last progress line: still the
        // first pages, in a row.
        const QStringList onDisk = QDir(folder).entryList({QStringLiteral("page_*.pdf")}, QDir::Files);
        QVERIFY(onDisk.size() >= written.size());
        for (int page = 1; page <= onDisk.size(); ++page)
            QVERIFY2(onDisk.contains(PdfOutputNames::splitFileName(page)), qPrintable(onDisk.join(' ')));
        QCOMPARE(QDir(folder).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden),
                 QStringList());
    }
};

QTEST_GUILESS_MAIN(TestPdfWorker)
#include "tst_pdf_worker.moc"
