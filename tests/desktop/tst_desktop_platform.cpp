// The desktop platform over the engine's method channels, with an engine that answers the way the
// real one does: later, from the event loop. Every call must end with its answer.
#include "desktop/desktop_platform.h"
#include "task_runner.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace {

// What the engine was asked and how slowly it should answer a rendering; the tests set the delay
// and read the poll count.
struct FakeEngine {
    QStringList calls;
    int progressCalls = 0;
    int rasterizeDelayMs = 0;
};
// invoke() is a plain function pointer and receives no test object, so it finds the current engine
// here. init() sets it before each test.
FakeEngine* g_engine = nullptr;

void answerLater(PlivoraMethodResultCallback callback, void* userData, bool ok, const QByteArray& json,
                 int delayMs = 0) {
    // Even a delay of 0 goes through the event loop, so the callback does not run inside the call
    // that asked. The bytes are captured by value because the callback gets a bare pointer, which
    // must still be valid then.
    QTimer::singleShot(delayMs, qApp,
                       [callback, userData, ok, json] { callback(userData, ok, json.constData()); });
}

void invoke(PlivoraEngineRef, const char* channel, const char* method, const char* argumentsJson,
            PlivoraMethodResultCallback callback, void* userData) {
    // Channel and method are joined by a space, giving one key to compare, such as
    // "plivora/printing rasterize".
    const QString call = QString::fromUtf8(channel) + u' ' + QString::fromUtf8(method);
    g_engine->calls << call;
    const QJsonObject args = QJsonDocument::fromJson(argumentsJson).object();
    if (call == QStringLiteral("plivora/url_launcher launch")) {
        answerLater(callback, userData, true, "true");
    } else if (call == QStringLiteral("plivora/printing rasterize")) {
        const QString page = args.value("directory").toString() + QStringLiteral("/page-001.png");
        const QJsonObject result{
            {"written", QJsonArray{page}}, {"pageCount", 1}, {"cancelled", false}, {"error", QString()}};
        answerLater(callback, userData, true, QJsonDocument(result).toJson(QJsonDocument::Compact),
                    g_engine->rasterizeDelayMs);
    } else if (call == QStringLiteral("plivora/printing progress")) {
        ++g_engine->progressCalls;
        answerLater(callback, userData, true, R"({"running":true,"written":0,"pageCount":1})");
    } else {
        // An unknown call is answered with a failure and not ignored, so that its caller can still
        // end.
        answerLater(callback, userData, false, R"({"code":"not_implemented","message":""})");
    }
}

} // namespace

class TstDesktopPlatform : public QObject {
    Q_OBJECT

    FakeEngine m_engine;
    QWidget m_window;
    PlivoraAppContext m_context{};

private slots:
    // Qt Test runs this before each test and each data row, so the counters and the delay of one
    // row do not reach the next.
    void init() {
        m_engine = FakeEngine();
        g_engine = &m_engine;
        m_context.struct_size = sizeof(PlivoraAppContext);
        m_context.invoke_method = &invoke;
    }

    void answeredCallsEnd() {
        DesktopPlatform platform(m_context, &m_window);
        auto opened =
            runTask(platform.openUrl(QUrl(QStringLiteral("https://exemple.fr/"))), std::chrono::seconds(5));
        QVERIFY_TASK(opened);
        QVERIFY(*opened.value);
        // A second call on the same platform ends the same way.
        auto again =
            runTask(platform.openUrl(QUrl(QStringLiteral("https://exemple.fr/b"))), std::chrono::seconds(5));
        QVERIFY_TASK(again);
    }

    // The rendering's answer may come at once or after several progress polls.
    void renderingEnds_data() {
        QTest::addColumn<int>("delayMs");
        QTest::newRow("at once") << 0;
        // Leaves time for at least one progress poll; the polling interval has to stay below these
        // 450 ms for the test to hold.
        QTest::newRow("after polls") << 450;
    }
    void renderingEnds() {
        QFETCH(int, delayMs);
        m_engine.rasterizeDelayMs = delayMs;
        DesktopPlatform platform(m_context, &m_window);
        auto pages = runTask(platform.rasterizePdf(QStringLiteral("/tmp/x.pdf"), 72,
                                                   QStringLiteral("/tmp/pages"), QStringLiteral("page-"), 3),
                             std::chrono::seconds(5));
        QVERIFY_TASK(pages);
        QCOMPARE(*pages.value, QStringList{QStringLiteral("/tmp/pages/page-001.png")});
        // Polls are required only of the slow row; an answer given at once may come before the
        // first one.
        if (delayMs > 0)
            QVERIFY(m_engine.progressCalls > 0);
    }
};

// The test object owns a QWidget, which needs a QApplication to exist before it is built; this
// main creates one first.
QTEST_MAIN(TstDesktopPlatform)
#include "tst_desktop_platform.moc"
