// The PDF tools on hostile files made by code: each tool, run in a child process under a memory
// limit (address space, setrlimit), ends with its error or a bounded result, in bounded time.
// And a short replay of the fixtures through the AddressSanitizer build of the engine.
#include "pdf_hostile_fixtures.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

const char* const tools[] = {"count", "text",    "txt",       "docx",      "merge",
                             "split", "protect", "unprotect", "watermark", "sign"};

struct Run {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QMap<QString, QString> results; // tool -> "ok …" or "error …"
    QString errorOutput;
    qint64 ms = 0;
};

Run replay(const QString& program, const QStringList& args, int timeoutMs) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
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
};

void TestPdfHostile::boundedUnderMemoryLimit_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected"); // "damaged", "opens" (count 1, the rest ends either way)
    QTest::newRow("page count claim") << PdfHostileFixtures::pageCountClaim() << "opens";
    QTest::newRow("content array bomb") << PdfHostileFixtures::contentArrayBomb() << "opens";
    QTest::newRow("deep page tree") << PdfHostileFixtures::deepPageTree() << "damaged";
    QTest::newRow("catalog tokens") << PdfHostileFixtures::catalogTokens() << "opens";
}

void TestPdfHostile::boundedUnderMemoryLimit() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("hostile.pdf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();
    QVERIFY(bytes.size() < 8 << 20);

    // 1 GiB of address space for the whole process (libraries, threads and all); the content
    // bomb alone decodes to as much.
    const Run run =
        replay(QStringLiteral(PLIVORA_PDF_FUZZ_REPLAY), {"--memory-mb", "1024", "--verbose", path}, 240000);
    QVERIFY2(run.status == QProcess::NormalExit && run.exitCode == 0, qPrintable(run.errorOutput));
    for (const char* tool : tools) {
        const QString result = run.results.value(QLatin1String(tool));
        QVERIFY2(result.startsWith(QLatin1String("ok")) || result.startsWith(QLatin1String("error")), tool);
        if (expected == QLatin1String("damaged"))
            QCOMPARE(result, damaged(QStringLiteral("hostile.pdf")));
        else if (result.startsWith(QLatin1String("error")))
            QVERIFY2(result == memory || result.contains(QLatin1String("mot de passe")) ||
                         (QLatin1String(tool) == QLatin1String("unprotect")),
                     qPrintable(QLatin1String(tool) + QLatin1String(": ") + result));
    }
    if (expected == QLatin1String("opens")) {
        QCOMPARE(run.results.value(QStringLiteral("count")), QStringLiteral("ok 1"));
        QVERIFY2(run.results.value(QStringLiteral("split")) == QStringLiteral("ok 1 files"),
                 qPrintable(run.results.value(QStringLiteral("split"))));
    }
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

QTEST_GUILESS_MAIN(TestPdfHostile)
#include "tst_pdf_hostile.moc"
