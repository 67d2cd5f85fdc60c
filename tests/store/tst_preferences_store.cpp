// The preferences store: reads see writes at once, a burst becomes one file write shortly after, the file
// is flushed when the process ends, and a crash in the middle of a write never damages the previous file.
#include "services/service_error.h"
#include "services/store/deferred_text.h"
#include "services/store/preferences_store.h"
#include "task_runner.h"
#include "test_home.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <cstdlib>

namespace {

QJsonObject fileValues(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().value("values").toObject();
}

class CountingText : public DeferredText {
public:
    QByteArray utf8() override {
        ++calls;
        return text;
    }
    QByteArray text = "[1,2]";
    int calls = 0;
};

// Child modes, run by the tests below in another process.
int childMain(const QStringList& args) {
    const QString mode = args.value(1);
    const QString path = args.value(2);
    PreferencesStore store(path);
    if (mode == QLatin1String("--child-return")) {
        store.setString("written", "before return");
        return 0; // the store's destructor flushes
    }
    if (mode == QLatin1String("--child-exit")) {
        PreferencesStore::install(&store);
        store.setString("written", "before exit");
        std::exit(0); // no destructor runs: the exit handler flushes
    }
    if (mode == QLatin1String("--child-quit")) {
        store.setString("written", "before quit");
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        qApp->exec();
        std::_Exit(0); // skip destructors: only the aboutToQuit flush can have written it
    }
    // --child-loop: big values, flushed over and over, until killed.
    const QString big(200000, u'x');
    for (int i = 1;; ++i) {
        store.setString("counter", QString::number(i));
        store.setString("big", big + QString::number(i));
        store.flush();
        printf("%d\n", i);
        fflush(stdout);
    }
}

} // namespace

class TstPreferencesStore : public QObject {
    Q_OBJECT
private slots:
    void readsSeeWritesAtOnce() {
        TestHome home;
        PreferencesStore& store = home.preferences();
        store.setString("a", "é");
        store.setBool("b", true);
        QCOMPARE(store.getString("a"), QStringLiteral("é"));
        QCOMPARE(store.getBool("b"), true);
        QCOMPARE(store.getString("b"), std::nullopt); // a boolean is not a text
        QCOMPARE(store.getBool("a"), std::nullopt);
        store.remove("a");
        QVERIFY(!store.contains("a"));
        QVERIFY(!QFile::exists(home.preferencesPath())); // the file follows later
    }

    void burstIsOneFileWrite() {
        TestHome home;
        PreferencesStore& store = home.preferences();
        QSignalSpy written(&store, &PreferencesStore::written);
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 100; ++i)
            store.setString("k", QString::number(i));
        QVERIFY(written.wait(2000));
        QVERIFY(clock.elapsed() >= PreferencesStore::kCoalesceDelay.count() - 20);
        QTest::qWait(300);
        QCOMPARE(written.count(), 1);
        QCOMPARE(written.first().first().toBool(), true);
        QCOMPARE(fileValues(home.preferencesPath()).value("k").toString(), QStringLiteral("99"));
        PreferencesStore& reopened = home.reopenPreferences();
        QCOMPARE(reopened.getString("k"), QStringLiteral("99"));
    }

    void deferredTextIsMadeOnlyWhenNeeded() {
        TestHome home;
        PreferencesStore& store = home.preferences();
        auto text = std::make_shared<CountingText>();
        for (int i = 0; i < 50; ++i)
            store.setDeferred("h", text);
        QCOMPARE(text->calls, 0);
        QCOMPARE(store.getString("h"), QStringLiteral("[1,2]"));
        QCOMPARE(text->calls, 1);
        QVERIFY(store.flush());
        QCOMPARE(text->calls, 2);
        QCOMPARE(fileValues(home.preferencesPath()).value("h").toString(), QStringLiteral("[1,2]"));
    }

    void unreadableFileIsKeptAside() {
        TestHome home;
        const QString path = home.writeFile("appdata/other.json", "{not json");
        PreferencesStore store(path);
        QVERIFY(store.keys().isEmpty());
        store.setString("a", "b");
        QVERIFY(store.flush());
        QDir dir(QFileInfo(path).absolutePath());
        const QStringList aside = dir.entryList({"other.json.unreadable-*"});
        QCOMPARE(aside.size(), 1);
        QFile kept(dir.filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("{not json"));
    }

    // The file cannot be written (its folder is a regular file, which stops every user, root too): the
    // value stays readable, the wait for the file says false, and the next attempt after the fault has
    // gone writes it.
    void failedWriteIsReportedAndRetried() {
        TestHome home;
        const QString blocker = home.writeFile("blocked", "a regular file");
        PreferencesStore store(blocker + "/preferences.json");
        QSignalSpy written(&store, &PreferencesStore::written);
        store.setString("a", "b");
        auto first = runTask(store.committed());
        QVERIFY_TASK(first);
        QCOMPARE(*first.value, false);
        QVERIFY(store.writeFailed());
        QCOMPARE(store.getString("a"), QStringLiteral("b"));
        QCOMPARE(written.count(), 1);
        QVERIFY(!store.flush());

        QVERIFY(QFile::remove(blocker));
        auto second = runTask(store.committed()); // no new change: the wait itself asks for the retry
        QVERIFY_TASK(second);
        QCOMPARE(*second.value, true);
        QVERIFY(!store.writeFailed());
        QCOMPARE(fileValues(blocker + "/preferences.json").value("a").toString(), QStringLiteral("b"));
        auto nothingPending = runTask(store.committed());
        QCOMPARE(*nothingPending.value, true);
    }

    // A file that exists but cannot be read (here a folder in its place) is not taken for an empty
    // store: reads and writes raise, and nothing is written over it.
    void unreadableFileRaises() {
        TestHome home;
        const QString path = home.path() + "/appdata/folder.json";
        QVERIFY(QDir().mkpath(path));
        PreferencesStore store(path);
        QVERIFY(store.isUnreadable());
        QVERIFY_THROWS_EXCEPTION(ServiceError, store.getString("a"));
        QVERIFY_THROWS_EXCEPTION(ServiceError, store.getBool("a"));
        QVERIFY_THROWS_EXCEPTION(ServiceError, store.setString("a", "b"));
        QVERIFY_THROWS_EXCEPTION(ServiceError, store.remove("a"));
        QVERIFY(store.flush());
        QVERIFY(QFileInfo(path).isDir());
    }

    void flushedWhenTheProcessEnds_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("expected");
        QTest::newRow("return from main") << "--child-return"
                                          << "before return";
        QTest::newRow("exit()") << "--child-exit"
                                << "before exit";
        QTest::newRow("event loop quits") << "--child-quit"
                                          << "before quit";
    }
    void flushedWhenTheProcessEnds() {
        QFETCH(QString, mode);
        QFETCH(QString, expected);
        TestHome home;
        const QString path = home.path() + "/child/preferences.json";
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {mode, path});
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(fileValues(path).value("written").toString(), expected);
    }

    void crashInTheMiddleOfAWriteKeepsTheFile() {
        TestHome home;
        const QString path = home.path() + "/child/preferences.json";
        for (int round = 0; round < 5; ++round) {
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(), {"--child-loop", path});
            QVERIFY(child.waitForStarted());
            // Let it commit a few files, then kill it at some point of a write.
            QVERIFY(waitUntil([&] { return child.bytesAvailable() > 20 * (round + 1); },
                              std::chrono::seconds(10)));
            QTest::qWait(round * 7);
            ::kill(pid_t(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished(5000));
            const QJsonObject values = fileValues(path);
            const int counter = values.value("counter").toString().toInt();
            QVERIFY2(counter > 0, "the file is whole and readable");
            QCOMPARE(values.value("big").toString(), QString(200000, u'x') + QString::number(counter));
        }
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1).startsWith(QLatin1String("--child-")))
        return childMain(args);
    TstPreferencesStore test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_preferences_store.moc"
