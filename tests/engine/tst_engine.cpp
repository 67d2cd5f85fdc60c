// The UI engine through its client layer and C interface, with a real application library.
#include "stderr_capture.h"
#include "test_app_library.h"

#include <engine.h>
#include <plivora_plugin_registrar.h>
#include <view_controller.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// Describes an engine for the tests: only the library path, entry point and arguments vary. An
// empty entry point leaves the choice of function to the engine, and the tests that do so run
// plivora_main.
plivora::EngineDescription description(const QString& appPath, std::vector<std::string> arguments = {},
                                       std::string entryPoint = {}) {
    plivora::EngineDescription d;
    d.setAssetsPath(L"data\\assets");
    d.setIcuDataPath(L"data\\icudtl.dat");
    d.setAppLibraryPath(wide(appPath));
    d.setEntryPoint(std::move(entryPoint));
    d.setEntryPointArguments(std::move(arguments));
    return d;
}

// Collects what record() receives for one call. The count tells no answer (0) from one answer (1)
// and from a repeated one (2), which the success flag alone could not, as it starts out false.
struct Answer {
    int count = 0;
    bool success = false;
    QByteArray json;
};

void record(void* answer, bool success, const char* json) {
    auto* a = static_cast<Answer*>(answer);
    ++a->count;
    a->success = success;
    // Assigning a C string to a QByteArray copies it, so the test can read the answer after the
    // callback has returned.
    a->json = json;
}

// How far the "slow" method has gone: handed to the plug-in, then answered.
int g_slowDispatched = 0;
// Both counters are shared by the whole process and are not reset, so a test notes their values
// first and waits for one more.
int g_slowAnswered = 0;

// A channel of the test: "echo" answers its arguments at once, "later" answers them from a timer,
// anything else fails.
void testHandler(void*, const char* method, const char* arguments, PlivoraMethodReplyRef reply) {
    // Copies are taken because the "later" timer answers after this function has returned, when
    // the caller's strings may be gone.
    const QByteArray name(method);
    const QByteArray args(arguments);
    if (name == "echo")
        PlivoraMethodReplySuccess(reply, args.constData());
    else if (name == "later")
        QTimer::singleShot(20, [reply, args] { PlivoraMethodReplySuccess(reply, args.constData()); });
    else if (name == "slow") { // answers long after the engine is gone
        ++g_slowDispatched;
        // The timer hangs on the application object, not on the engine, so it still fires once the
        // engine is destroyed. The counter goes up after the reply, so a test that sees it change
        // knows the late answer has already been given.
        QTimer::singleShot(300, qApp, [reply] {
            PlivoraMethodReplySuccess(reply, "true");
            ++g_slowAnswered;
        });
    } else
        PlivoraMethodReplyError(reply, "bad_method", "no such method");
}

} // namespace

// Qt Test runs the private slots in order of declaration; a slot ending in _data fills the table
// of rows for the test of the same name, which then runs once for each row.
class EngineTest : public QObject {
    Q_OBJECT
private slots:
    void loadsApplicationWithArguments_data();
    void loadsApplicationWithArguments();
    void nextFrameCallbackRunsOnceAfterFirstFrame();
    void channelsRoundTrip();
    void pendingCallsAnsweredWhenEngineGoes();
    void registrarOfStoppedEngine();
    void badApplicationLibrary_data();
    void badApplicationLibrary();
};

void EngineTest::loadsApplicationWithArguments_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("absolute") << testAppPath();
    // Relative paths start at the executable's directory and may use backslashes.
    const QString relative = QDir(QCoreApplication::applicationDirPath()).relativeFilePath(testAppPath());
    // Only the separators change, so both rows lead to the same library file and the test body can
    // expect the same result.
    QTest::newRow("relative with backslashes") << QString(relative).replace('/', '\\');
}

// The arguments hold a space and an accented letter, so splitting on blanks or a wrong text
// encoding would show in the joined string that the library returns.
void EngineTest::loadsApplicationWithArguments() {
    QFETCH(QString, path);
    plivora::ViewController controller(640, 480, description(path, {"un", "deux mots", "été"}));
    QVERIFY(controller.engine());
    QVERIFY(controller.view());
    QVERIFY(controller.engine()->running());
    QCOMPARE(QString::fromUtf8(testAppFunction<const char* (*)()>("plivora_test_arguments")()),
             QStringLiteral("un|deux mots|été"));
    // The native window handle is the QWidget itself, passed as an opaque handle; the size asked
    // of the controller must be the size of that widget.
    auto* view = reinterpret_cast<QWidget*>(controller.view()->nativeWindow());
    QCOMPARE(view->size(), QSize(640, 480));
}

void EngineTest::nextFrameCallbackRunsOnceAfterFirstFrame() {
    plivora::ViewController controller(320, 200, description(testAppPath()));
    QVERIFY(controller.engine());
    int calls = 0;
    controller.engine()->setNextFrameCallback([&calls] { ++calls; });
    controller.forceRedraw();
    QCOMPARE(calls, 0); // never inside the call that set it
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 5000);
    // The application's own first-frame callback saw its root painted.
    QVERIFY(testAppFunction<int (*)()>("plivora_test_paints_at_first_frame")() >= 1);
    // The count is read before the second redraw so that a greater one proves another frame was
    // painted. Without that proof, the check that the callback did not run again could pass merely
    // because nothing had been drawn.
    const int painted = testAppFunction<int (*)()>("plivora_test_paints")();
    controller.forceRedraw();
    QTRY_VERIFY_WITH_TIMEOUT(testAppFunction<int (*)()>("plivora_test_paints")() > painted, 5000);
    QCOMPARE(calls, 1); // the frame after it did not call it again
}

// A call that the plug-in has not answered when the engine goes away gets an error at once; the
// plug-in's late answer is dropped.
void EngineTest::pendingCallsAnsweredWhenEngineGoes() {
    // Declared outside the inner block because record() writes to it while the engine goes away or
    // later, after the controller's scope has ended.
    Answer slow;
    const int dispatched = g_slowDispatched;
    const int answered = g_slowAnswered;
    {
        // The closing brace of this block destroys the controller, and the engine with it, while
        // the "slow" call is still waiting.
        plivora::ViewController controller(320, 200, description(testAppPath()));
        PlivoraPluginRegistrarRef registrar = controller.engine()->registrarForPlugin("test");
        PlivoraRegistrarSetMethodHandler(registrar, "test/channel", &testHandler, nullptr);
        PlivoraEngineInvokeMethod(controller.engine()->ref(), "test/channel", "slow", "null", &record, &slow);
        // Calls reach the handler through the event loop, so the test waits for the hand-over;
        // leaving the block earlier would test a call the plug-in had never seen. The 300 ms delay
        // in the handler leaves room to check that no answer has come.
        QTRY_COMPARE_WITH_TIMEOUT(g_slowDispatched, dispatched + 1, 5000); // handed to the plug-in
        QCOMPARE(slow.count, 0);                                           // not answered
    }
    QTRY_COMPARE_WITH_TIMEOUT(slow.count, 1, 2000);
    QVERIFY(!slow.success);
    QVERIFY(slow.json.contains("\"code\":\"unavailable\""));
    // The plug-in answers now: nobody hears it twice.
    QTRY_COMPARE_WITH_TIMEOUT(g_slowAnswered, answered + 1, 5000);
    // Checked only after the plug-in's own reply has been made, since a second answer could not
    // show up before that.
    QCOMPARE(slow.count, 1);
}

void EngineTest::channelsRoundTrip() {
    plivora::ViewController controller(320, 200, description(testAppPath()));
    QVERIFY(controller.engine());
    PlivoraPluginRegistrarRef registrar = controller.engine()->registrarForPlugin("test");
    QVERIFY(registrar);
    QCOMPARE(QByteArray(PlivoraRegistrarGetPluginName(registrar)), QByteArray("test"));
    // Asking again with the same name gives back the same registrar, not a second one.
    QCOMPARE(controller.engine()->registrarForPlugin("test"), registrar);
    PlivoraRegistrarSetMethodHandler(registrar, "test/channel", &testHandler, nullptr);
    PlivoraEngineRef engine = controller.engine()->ref();

    // One answer for each outcome: an immediate reply, a delayed reply, an error from the handler,
    // and a channel that has no handler at all.
    Answer echo, later, failure, nobody;
    PlivoraEngineInvokeMethod(engine, "test/channel", "echo", R"({"a":[1,"é"]})", &record, &echo);
    PlivoraEngineInvokeMethod(engine, "test/channel", "later", "true", &record, &later);
    PlivoraEngineInvokeMethod(engine, "test/channel", "other", "null", &record, &failure);
    PlivoraEngineInvokeMethod(engine, "test/none", "echo", "null", &record, &nobody);
    QCOMPARE(echo.count, 0); // answers always arrive later
    // Waiting for "later", which is answered from a 20 ms timer, also gives the other three time
    // to arrive, and the checks below count on that.
    QTRY_COMPARE_WITH_TIMEOUT(later.count, 1, 5000);
    QCOMPARE(echo.count, 1);
    QVERIFY(echo.success);
    QCOMPARE(echo.json, QByteArray(R"({"a":[1,"é"]})"));
    QVERIFY(later.success);
    QCOMPARE(later.json, QByteArray("true"));
    QVERIFY(!failure.success);
    QCOMPARE(failure.json, QByteArray(R"({"code":"bad_method","message":"no such method"})"));
    QVERIFY(!nobody.success);
    QVERIFY(nobody.json.contains("\"code\":\"unavailable\""));

    // The application reaches the same channel through its context.
    const int before = testAppFunction<int (*)()>("plivora_test_answers")();
    // The call goes through the context that plivora_main stored, so it works only while the
    // controller of this test is alive. The answer lands in the library's own globals, hence the
    // count taken beforehand.
    testAppFunction<void (*)(const char*, const char*, const char*)>("plivora_test_invoke")("test/channel",
                                                                                            "echo", "[2]");
    QTRY_COMPARE_WITH_TIMEOUT(testAppFunction<int (*)()>("plivora_test_answers")(), before + 1, 5000);
    QCOMPARE(QByteArray(testAppFunction<const char* (*)()>("plivora_test_last_answer")()),
             QByteArray("ok [2]"));
}

void EngineTest::registrarOfStoppedEngine() {
    // The engine is built but not run, which is the state under test. The capture starts after it,
    // so that output from its construction cannot disturb the exact comparison below.
    plivora::Engine engine(description(testAppPath()));
    QVERIFY(!engine.running());
    StderrCapture capture;
    QVERIFY(!engine.registrarForPlugin("printing"));
    // text() puts standard error back before it reads, so the comparison itself already runs with
    // the normal stream.
    QCOMPARE(
        capture.text(),
        QStringLiteral("Cannot get plugin registrar on an engine that isn't running; call Run first.\n"));
}

void EngineTest::badApplicationLibrary_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("entryPoint");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing library") << QDir::temp().filePath("plivora-no-such-app.so") << QString()
                                     << "cannot load the application library";
    // This source file serves as a file that exists but cannot be loaded, which separates the case
    // from a missing path.
    QTest::newRow("not a library") << QFileInfo(QStringLiteral(__FILE__)).absoluteFilePath() << QString()
                                   << "cannot load the application library";
    // Here the library loads and only the lookup of the function fails, so the expected reason
    // differs from the two rows above.
    QTest::newRow("missing entry point") << testAppPath() << "plivora_no_such_entry"
                                         << "has no entry point";
    QTest::newRow("entry point refuses") << testAppPath() << "plivora_test_refuse"
                                         << "returned 3";
}

void EngineTest::badApplicationLibrary() {
    QFETCH(QString, path);
    QFETCH(QString, entryPoint);
    QFETCH(QString, reason);
    // Has to exist before the controller, because the messages are written while the controller is
    // being constructed.
    StderrCapture capture;
    plivora::ViewController controller(320, 200, description(path, {}, entryPoint.toStdString()));
    QVERIFY(!controller.engine());
    QVERIFY(!controller.view());
    const QString errors = capture.text();
    QVERIFY2(errors.contains(reason), qPrintable(errors));
    // The client's general message must come last, after the specific reason, so the order of the
    // two is tested as well.
    QVERIFY2(errors.endsWith(QStringLiteral("Failed to create view controller.\n")), qPrintable(errors));
}

QTEST_MAIN(EngineTest)
#include "tst_engine.moc"
