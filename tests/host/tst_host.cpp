// The host program: command line, placement, messages, window class, and the real executable.
#include "stderr_capture.h"
#include "test_app_library.h"

#include <host_window.h>
#include <utils.h>
#include <win32_window.h>

#include <shellapi.h>
#include <win32_standin.h>
#include <windows.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <memory>

namespace {

// UTF-16 text from code units (a QString may hold lone surrogates).
std::u16string units(const QString& text) {
    // The code units are copied without a validity check, so the lone surrogate of a test row
    // reaches the parser; a detour through UTF-8 would replace it first.
    return text.toStdU16String();
}

// The asset and ICU paths are relative and use Windows separators, while the application library
// comes from testAppPath().
plivora::EngineDescription testDescription() {
    plivora::EngineDescription d;
    d.setAssetsPath(L"data\\assets");
    d.setIcuDataPath(L"data\\icudtl.dat");
    d.setAppLibraryPath(wide(testAppPath()));
    return d;
}

QWidget* widgetOf(HWND window) {
    return reinterpret_cast<QWidget*>(window);
}

// Runs the message loop until WM_QUIT, or until a fail-safe message after `timeoutMs`.
bool loopEndsWithQuit(int timeoutMs) {
    // The message is posted to the thread, without a window, which is how the loop below tells it
    // from a WM_USER meant for a window. The lambda captures nothing, so it may still fire after
    // this function has returned.
    QTimer::singleShot(timeoutMs, [] { PostMessageW(nullptr, WM_USER, 0, 0); });
    MSG message;
    // GetMessageW gives 0 for WM_QUIT and -1 for an error, so "> 0" ends the loop in both cases;
    // the last line then tells whether it was a quit.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_USER && !message.hwnd)
            return false;
        DispatchMessageW(&message);
    }
    return message.message == WM_QUIT;
}

// Child process of the placement test: creates a window at (10, 10) with 1280 x 720 logical pixels and
// prints its outer rectangle and its minimum size, in physical pixels.
int placementProbe(int argc, char** argv) {
    // The platform plug-in and the scale factor are taken from the environment while this object
    // is built. It must therefore exist before the window, and main() has to branch here before it
    // builds a QApplication of its own.
    QApplication app(argc, argv);
    Win32Window window;
    if (!window.create(L"probe", Win32Window::Point{10, 10}, Win32Window::Size{1280, 720}))
        return 2;
    RECT rect{};
    GetWindowRect(window.handle(), &rect);
    // Qt keeps the minimum in logical pixels, so it is multiplied by the device pixel ratio to
    // match the physical rectangle: 640 x 480 at a ratio of 1.25 gives 800 x 600.
    const QSize minimum =
        widgetOf(window.handle())->minimumSize() * widgetOf(window.handle())->devicePixelRatioF();
    // The parent process compares this text literally with the rows of
    // placementFollowsMonitorDpi_data(): left, top, width, height, then the minimum size. A change
    // of format has to be made in both places.
    std::printf("%d %d %d %d, min %d %d\n", rect.left, rect.top, rect.right - rect.left,
                rect.bottom - rect.top, minimum.width(), minimum.height());
    return 0;
}

} // namespace

// QTest runs the slots in the order of declaration, and those that open windows share one process
// with its environment, window class and loaded libraries. A case must therefore destroy its
// windows before it returns: windowClassFollowsLiveCount() expects to start with none. The
// placement case and the program cases start child processes instead, since they need a fresh
// start-up and an exit code.
class HostTest : public QObject {
    Q_OBJECT
private slots:
    void commandLineArguments_data();
    void commandLineArguments();
    void argumentsSurviveTheProcessEntry_data();
    void argumentsSurviveTheProcessEntry();
    void placementFollowsMonitorDpi_data();
    void placementFollowsMonitorDpi();
    void windowClassFollowsLiveCount();
    void hostWindowShowsAtFirstFrame();
    void hostWindowRegistersThePlugins_data();
    void hostWindowRegistersThePlugins();
    void loadLibraryFollowsTheWindowsRules();
    void messageTable();
    void destroyPostsQuitWhenSet_data();
    void destroyPostsQuitWhenSet();
    void programRunsAndCloses();
    void programWithoutApplicationExitsWithOne();
    void programWithBrokenPluginExitsWithOne_data();
    void programWithBrokenPluginExitsWithOne();
};

// The expected lists leave out the program path, which the function under test drops. The rows
// follow the Windows rules for quotes and backslashes, then the two limits of the conversion: text
// that is not valid UTF-16, and the longest argument.
void HostTest::commandLineArguments_data() {
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("program path only") << R"("C:\Program Files\Plivora\Plivora.exe")" << QStringList();
    // Blanks at the end give no empty argument; an empty one has to be written as a pair of
    // quotes, as in the "empty quoted" row.
    QTest::newRow("program path and spaces") << "Plivora.exe   " << QStringList();
    QTest::newRow("plain") << "Plivora.exe one two" << QStringList{"one", "two"};
    QTest::newRow("quoted spaces") << R"(Plivora.exe "a b" c)" << QStringList{"a b", "c"};
    QTest::newRow("empty quoted") << R"(Plivora.exe "" x)" << QStringList{"", "x"};
    QTest::newRow("escaped quote") << R"(Plivora.exe a\"b)" << QStringList{R"(a"b)"};
    // An even run of backslashes before a quote is halved and the quote keeps its meaning: two
    // become one, the quote closes the argument, and b is a separate one.
    QTest::newRow("even backslashes before quote") << R"(Plivora.exe "a\\" b)" << QStringList{R"(a\)", "b"};
    // With an odd run the quote is literal: of the three backslashes, two become one and the third
    // escapes the quote, giving a\"b. The last quote then closes the argument.
    QTest::newRow("odd backslashes before quote") << R"(Plivora.exe "a\\\"b")" << QStringList{R"(a\"b)"};
    // Backslashes that no quote follows are kept as written, so a\\b keeps both.
    QTest::newRow("backslashes elsewhere")
        << R"(Plivora.exe C:\dir\file.pdf a\\b)" << QStringList{R"(C:\dir\file.pdf)", R"(a\\b)"};
    // Inside quotes, a doubled quote gives a literal quote and ends the quoting.
    QTest::newRow("doubled quote inside quotes") << R"(Plivora.exe "a""b c)" << QStringList{R"(a"b)", "c"};
    // The first quote opens the quoting, and the next two give one literal quote and close it
    // again. The blank after b therefore separates, and c is an argument of its own.
    QTest::newRow("tripled quote outside quotes") << R"(Plivora.exe a"""b c)" << QStringList{R"(a"b)", "c"};
    QTest::newRow("tabs separate") << "Plivora.exe a\tb" << QStringList{"a", "b"};
    QTest::newRow("non-ASCII") << QStringLiteral("Plivora.exe école 日本 \U0001F600")
                               << QStringList{QStringLiteral("école"), QStringLiteral("日本"),
                                              QStringLiteral("\U0001F600")};
    // A lone surrogate has no UTF-8 form. The whole argument becomes empty but keeps its place, so
    // the arguments after it do not move up.
    const QString lone = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
    QTest::newRow("lone surrogate") << "Plivora.exe " + lone + " c" << QStringList{"", "c"};
    // The cut is made at 32,767 code units, and the rest of the long argument is dropped rather
    // than read as a new one: y is still the second argument.
    QTest::newRow("too long") << "Plivora.exe " + QString(40000, 'x') + " y"
                              << QStringList{QString(32767, 'x'), "y"};
    // A surrogate pair cut in half by the limit is no longer valid text.
    QTest::newRow("limit inside a pair")
        << "Plivora.exe " + QString(32766, 'x') + QStringLiteral("\U0001F600") << QStringList{""};
}

void HostTest::commandLineArguments() {
    QFETCH(QString, commandLine);
    QFETCH(QStringList, expected);
    plivora::win32::setCommandLine(units(commandLine));
    QStringList actual;
    for (const std::string& argument : getCommandLineArguments())
        actual << QString::fromStdString(argument);
    QCOMPARE(actual, expected);
}

void HostTest::argumentsSurviveTheProcessEntry_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("plain") << QStringList{"a", "b"};
    // These are the arguments that careless quoting would change: an empty one would vanish, a
    // blank would split its argument, and a quote or a backslash at the end could be taken as part
    // of the quoting.
    QTest::newRow("awkward") << QStringList{"",   "a b", R"(say "hi")", R"(C:\dir\)", R"(\\server\share\ x)",
                                            "été"};
}

// This is a round trip: an argv is joined into one command line and split again, and the list must
// come back unchanged without the program path.
void HostTest::argumentsSurviveTheProcessEntry() {
    QFETCH(QStringList, arguments);
    // The program path holds a blank on purpose. Left unquoted, it would end at "/opt/Plivora",
    // and "dir/Plivora" would appear as the first argument.
    std::vector<QByteArray> storage{"/opt/Plivora dir/Plivora"};
    for (const QString& a : arguments)
        storage.push_back(a.toUtf8());
    // These pointers borrow the bytes held by `storage`, which must stay alive and unchanged until
    // the command line has been built.
    std::vector<const char*> argv;
    for (const auto& s : storage)
        argv.push_back(s.constData());
    plivora::win32::setCommandLine(
        plivora::win32::commandLineFromArguments(static_cast<int>(argv.size()), argv.data()));
    QStringList actual;
    for (const std::string& argument : getCommandLineArguments())
        actual << QString::fromStdString(argument);
    QCOMPARE(actual, arguments);
}

// Screen (physical pixels) x scale -> the window's origin and outer size: the scaled (10, 10) and
// 1280 x 720, cut to the work area with the top-left corner kept on screen, never below 640 x 480
// logical pixels.
void HostTest::placementFollowsMonitorDpi_data() {
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QString>("scale");
    QTest::addColumn<QString>("expected");
    QTest::newRow("1920x1080 at 100 %") << QSize(1920, 1080) << "1"
                                        << "10 10 1280 720, min 640 480";
    // The origin is cut down to whole pixels: 10 x 1.25 = 12.5 gives 12. The size is exact, 1280 x
    // 1.25 = 1600 and 720 x 1.25 = 900.
    QTest::newRow("1920x1080 at 125 %") << QSize(1920, 1080) << "1.25"
                                        << "12 12 1600 900, min 800 600";
    // The scaled size would be 1920 x 1080. From the origin at 15 there is room for 1920 - 15 =
    // 1905 by 1080 - 15 = 1065.
    QTest::newRow("1920x1080 at 150 %, cut") << QSize(1920, 1080) << "1.5"
                                             << "15 15 1905 1065, min 960 720";
    // Here 2560 x 1440 is wanted and 1900 x 1060 is left, still above the scaled minimum of 1280 x
    // 960, so the origin stays at 20.
    QTest::newRow("1920x1080 at 200 %, cut") << QSize(1920, 1080) << "2"
                                             << "20 20 1900 1060, min 1280 960";
    // Width and height are cut separately: 10 + 1280 passes the right edge at 1280, but 10 + 720 =
    // 730 stays above the bottom at 800.
    QTest::newRow("1280x800 at 100 %, cut") << QSize(1280, 800) << "1"
                                            << "10 10 1270 720, min 640 480";
    // Both edges fit, at 10 + 1280 = 1290 and 10 + 720 = 730, so the window keeps its full size.
    QTest::newRow("1366x768 at 100 %, cut") << QSize(1366, 768) << "1"
                                            << "10 10 1280 720, min 640 480";
    QTest::newRow("1024x768 at 100 %, cut") << QSize(1024, 768) << "1"
                                            << "10 10 1014 720, min 640 480";
    // A cut from the origin at 10 would leave 630 x 470, below the minimum. The minimum wins, and
    // the window moves to 0, 0 so that it still fits on the screen.
    QTest::newRow("640x480 at 100 %, minimum") << QSize(640, 480) << "1"
                                               << "0 0 640 480, min 640 480";
    QTest::newRow("3840x2160 at 200 %") << QSize(3840, 2160) << "2"
                                        << "20 20 2560 1440, min 1280 960";
    QTest::newRow("3840x2160 at 100 %") << QSize(3840, 2160) << "1"
                                        << "10 10 1280 720, min 640 480";
}

// Screen and scale are fixed once a QApplication exists, and this process already has one. Each
// row therefore runs this same executable again as a probe, with its own environment, and compares
// the line that the probe prints.
void HostTest::placementFollowsMonitorDpi() {
    QFETCH(QSize, screen);
    QFETCH(QString, scale);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The offscreen platform's screen, in device pixels; QT_SCALE_FACTOR gives it its ratio.
    QFile config(dir.filePath("screens.json"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    // The ratio and the DPI are left neutral here, because Qt would multiply a ratio of the screen
    // with the scale factor set below.
    config.write(QStringLiteral(R"({"screens": [{"name": "probe", "x": 0, "y": 0, "width": %1, "height": %2,
                                  "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                     .arg(screen.width())
                     .arg(screen.height())
                     .toUtf8());
    // Closing writes the buffered text out; the child must find the whole file when it starts.
    config.close();
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName());
    env.insert("QT_SCALE_FACTOR", scale);
    probe.setProcessEnvironment(env);
    // main() looks for this switch as the first argument and goes to placementProbe() before
    // anything else.
    probe.start(QCoreApplication::applicationFilePath(), {"--placement-probe"});
    QVERIFY(probe.waitForFinished(20000));
    QCOMPARE(probe.exitCode(), 0);
    QCOMPARE(QString::fromLatin1(probe.readAllStandardOutput()).trimmed(), expected);
}

// The live count follows the Win32Window objects, not the windows they have created. The class is
// registered by the first create() and removed when the last object goes, even if that object had
// no window.
void HostTest::windowClassFollowsLiveCount() {
    WNDCLASSW info{};
    QCOMPARE(Win32Window::liveWindowCount(), 0);
    // This holds only if earlier cases have destroyed all their window objects.
    QVERIFY(!GetClassInfoW(nullptr, Win32Window::windowClassName(), &info));
    auto first = std::make_unique<Win32Window>();
    auto second = std::make_unique<Win32Window>();
    QCOMPARE(Win32Window::liveWindowCount(), 2);
    QVERIFY(!Win32Window::windowClassRegistered()); // registered lazily by the first create
    QVERIFY(first->create(L"first", {10, 10}, {200, 100}));
    QVERIFY(GetClassInfoW(nullptr, Win32Window::windowClassName(), &info));
    QCOMPARE(info.style, static_cast<UINT>(CS_HREDRAW | CS_VREDRAW));
    QVERIFY(info.hCursor);
    // There are two objects but one window, since `second` does not call create() in this case.
    QCOMPARE(plivora::win32::classWindowCount(Win32Window::windowClassName()), 1);
    first.reset();
    QCOMPARE(Win32Window::liveWindowCount(), 1);
    QVERIFY(Win32Window::windowClassRegistered()); // another window object still lives
    QCOMPARE(plivora::win32::classWindowCount(Win32Window::windowClassName()), 0);
    // This object had no window of its own, yet it kept the class registered; its end brings the
    // count to 0 and removes the class.
    second.reset();
    QCOMPARE(Win32Window::liveWindowCount(), 0);
    QVERIFY(!Win32Window::windowClassRegistered());
    QVERIFY(!GetClassInfoW(nullptr, Win32Window::windowClassName(), &info));
    // A later create registers it again.
    Win32Window third;
    QVERIFY(third.create(L"third", {10, 10}, {200, 100}));
    QVERIFY(GetClassInfoW(nullptr, Win32Window::windowClassName(), &info));
}

void HostTest::hostWindowShowsAtFirstFrame() {
    HostWindow window(testDescription());
    QVERIFY(window.create(L"Plivora", {10, 10}, {640, 400}));
    QCOMPARE(widgetOf(window.handle())->windowTitle(), QStringLiteral("Plivora"));
    // No events have been processed since create(), so the window is still hidden. The next line
    // runs the event loop, in which the first frame arrives and shows it.
    QVERIFY(!IsWindowVisible(window.handle()));
    QTRY_VERIFY_WITH_TIMEOUT(IsWindowVisible(window.handle()), 5000);
    QVERIFY(testAppFunction<int (*)()>("plivora_test_paints_at_first_frame")() >= 1);
}

// An answer is "ok" or "error" followed by JSON. The rows give only its beginning, so the wording
// of an error's message may change without breaking them.
void HostTest::hostWindowRegistersThePlugins_data() {
    QTest::addColumn<QByteArray>("channel");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("arguments");
    QTest::addColumn<QString>("answer");
    // Answers that only the plug-in's own handler gives (an unhandled channel fails with "unavailable").
    QTest::newRow("printing") << QByteArray("plivora/printing") << QByteArray("rasterize") << QByteArray("{}")
                              << "error {\"code\":\"invalid_arguments\"";
    QTest::newRow("share") << QByteArray("plivora/share") << QByteArray("print") << QByteArray("null")
                           << "error {\"code\":\"not_implemented\"";
    // A scheme that the plug-in does not launch is an ordinary answer of false, not an error.
    QTest::newRow("url launcher") << QByteArray("plivora/url_launcher") << QByteArray("launch")
                                  << QByteArray(R"({"url":"gopher://example.invalid/"})") << "ok false";
}

void HostTest::hostWindowRegistersThePlugins() {
    QFETCH(QByteArray, channel);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, arguments);
    QFETCH(QString, answer);
    HostWindow window(testDescription());
    QVERIFY(window.create(L"Plivora", {10, 10}, {640, 400}));
    auto answers = testAppFunction<int (*)()>("plivora_test_answers");
    // The counter lives in the loaded library and can already hold the answers of earlier rows, so
    // the case waits for one more than the present value.
    const int before = answers();
    testAppFunction<void (*)(const char*, const char*, const char*)>("plivora_test_invoke")(
        channel.constData(), method.constData(), arguments.constData());
    // The answer comes through the event loop, which this macro runs. The text of the last answer
    // may be read only after the count has gone up; before that it could be an older one.
    QTRY_COMPARE_WITH_TIMEOUT(answers(), before + 1, 5000);
    const QString last = QString::fromUtf8(testAppFunction<const char* (*)()>("plivora_test_last_answer")());
    QVERIFY2(last.startsWith(answer), qPrintable(last));
}

// The stand-in's loader: relative paths from the executable's directory (this test program sits beside
// data/, like Plivora), backslashes, reference counts and the Windows error codes.
void HostTest::loadLibraryFollowsTheWindowsRules() {
    QTemporaryDir elsewhere;
    const QString saved = QDir::currentPath();
    QVERIFY(QDir::setCurrent(elsewhere.path())); // the working directory plays no part
    HMODULE printing = LoadLibraryA("data\\libplivora_printing.so");
    // The directory is restored before the handle is checked, because a failing QVERIFY returns at
    // once and would leave later cases in the wrong directory.
    QVERIFY(QDir::setCurrent(saved));
    QVERIFY(printing);
    QVERIFY(GetProcAddress(printing, "PlivoraPrintingPluginRegister"));
    // The error is cleared first, so that the code read below must come from the failed lookup.
    SetLastError(ERROR_SUCCESS);
    QVERIFY(!GetProcAddress(printing, "PlivoraSharePluginRegister"));
    QCOMPARE(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    const QByteArray absolute =
        (QCoreApplication::applicationDirPath() + "/data/libplivora_printing.so").toLocal8Bit();
    QCOMPARE(LoadLibraryA(absolute.constData()), printing); // one module, two references
    // The first release takes the count from two to one, so the function can still be found
    // afterwards. The second release gives back this case's last reference.
    QVERIFY(FreeLibrary(printing));
    QVERIFY(GetProcAddress(printing, "PlivoraPrintingPluginRegister"));
    QVERIFY(FreeLibrary(printing));
    // (Host windows of earlier cases keep their plug-ins loaded for the life of the process.)
    int notAModule = 0;
    // The address of a local variable is a handle that no load has returned, so it must be refused
    // with an error code.
    QVERIFY(!FreeLibrary(reinterpret_cast<HMODULE>(&notAModule)));
    QCOMPARE(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    QVERIFY(!LoadLibraryA("data\\libplivora_missing.so"));
    QCOMPARE(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    // This file exists but is not a library, which separates the "bad format" error from the "not
    // found" error checked just before.
    QFile text(elsewhere.filePath("libnot_a_library.so"));
    QVERIFY(text.open(QIODevice::WriteOnly) && text.write("not a library\n") > 0);
    text.close();
    QVERIFY(!LoadLibraryA(text.fileName().toLocal8Bit().constData()));
    QCOMPARE(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
}

// One window goes through the whole series of messages, and the steps build on each other: the
// focus part needs the content widget found first, and the theme part starts from the dark title
// set at creation.
void HostTest::messageTable() {
    // This must be set before create(), which reads the theme for the title bar.
    qputenv("GTK_THEME", "Adwaita:dark");
    HostWindow window(testDescription());
    QVERIFY(window.create(L"Plivora", {10, 10}, {640, 400}));
    const HWND hwnd = window.handle();
    QCOMPARE(plivora::win32::darkTitleHint(hwnd), 1); // applied right after creation
    QWidget* top = widgetOf(hwnd);
    QCOMPARE(top->children().size() > 0, true);
    HWND content = nullptr;
    // The content is found by the name of its class, since inherits() compares names and so the
    // test needs no header of the engine's widget.
    for (QObject* child : top->children()) {
        if (child->inherits("plivora::engine::ViewWidget"))
            content = reinterpret_cast<HWND>(static_cast<QWidget*>(qobject_cast<QWidget*>(child)));
    }
    QVERIFY(content);
    QCOMPARE(GetParent(content), hwnd);

    // WM_SIZE: the content fills the client area.
    QVERIFY(MoveWindow(hwnd, 20, 20, 800, 500, TRUE));
    // A client rectangle starts at 0, 0, so its right and bottom are the width and height of the
    // content: the same 800 x 500 that the outer window was given.
    RECT client{};
    GetClientRect(content, &client);
    QCOMPARE(client.right, 800);
    QCOMPARE(client.bottom, 500);

    // WM_ACTIVATE: the content gets the focus.
    widgetOf(content)->clearFocus();
    SendMessageW(hwnd, WM_ACTIVATE, WA_ACTIVE, 0);
    // focusWidget() of the top widget is the one that has, or would get, the focus in that window,
    // so this check works while the window is not active. The block below asks QApplication
    // instead and has to activate the window first.
    QCOMPARE(top->focusWidget(), widgetOf(content));
    // ...and hands it to the control inside that had it before the window was left (a picker, another
    // window): the keyboard user is where they were.
    {
        top->show();
        top->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(top));
        // The buttons are children of the content but live on the stack. They are destroyed at the
        // end of this block and remove themselves from their parent, so the content does not
        // delete them again.
        QPushButton first(QStringLiteral("Un"), widgetOf(content));
        QPushButton second(QStringLiteral("Deux"), widgetOf(content));
        first.show();
        second.show();
        // The second button is chosen because a host that merely focused the first control inside
        // would pass with the first one.
        second.setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), &second);
        SendMessageW(hwnd, WM_ACTIVATE, WA_ACTIVE, 0);
        QCOMPARE(QApplication::focusWidget(), &second);
    }

    // WM_DPICHANGED: the window takes the suggested rectangle.
    RECT suggested{100, 50, 100 + 1200, 50 + 750};
    // 144 DPI is 150 % of 96, but the window must not scale anything itself: it takes the
    // rectangle as given, so the right edge is 100 + 1200 = 1300 and the bottom 50 + 750 = 800.
    // The result 0 says that the message was handled.
    QCOMPARE(SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested)),
             0);
    RECT placed{};
    GetWindowRect(hwnd, &placed);
    QCOMPARE(placed.left, 100);
    QCOMPARE(placed.top, 50);
    QCOMPARE(placed.right, 1300);
    QCOMPARE(placed.bottom, 800);

    // WM_DWMCOLORIZATIONCOLORCHANGED: the title-bar theme is read again.
    qputenv("GTK_THEME", "Adwaita");
    // Changing the variable tells the window nothing; the message makes it read the theme again.
    // The hint goes from 1 to 0 and back to 1, so both directions are covered.
    SendMessageW(hwnd, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    QCOMPARE(plivora::win32::darkTitleHint(hwnd), 0);
    qputenv("GTK_THEME", "Adwaita:dark");
    SendMessageW(hwnd, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    QCOMPARE(plivora::win32::darkTitleHint(hwnd), 1);
    // Later cases, and the programs they start with the inherited environment, must not see this
    // theme.
    qunsetenv("GTK_THEME");

    // WM_FONTCHANGE: the engine reloads the fonts of the application's widgets.
    auto fontChanges = testAppFunction<int (*)()>("plivora_test_font_changes");
    const int before = fontChanges();
    SendMessageW(hwnd, WM_FONTCHANGE, 0, 0);
    QCOMPARE(fontChanges(), before + 1);
}

void HostTest::destroyPostsQuitWhenSet_data() {
    QTest::addColumn<bool>("quitOnClose");
    QTest::newRow("quit on close") << true;
    QTest::newRow("no quit") << false;
}

// WM_CLOSE must always destroy the window and what lives in it, while WM_QUIT is posted only if
// the window was told to quit on close.
void HostTest::destroyPostsQuitWhenSet() {
    QFETCH(bool, quitOnClose);
    HostWindow window(testDescription());
    QVERIFY(window.create(L"Plivora", {10, 10}, {640, 400}));
    window.setQuitOnClose(quitOnClose);
    // The root must be alive at this point, or the check after the close would prove nothing.
    QVERIFY(testAppFunction<bool (*)()>("plivora_test_root_alive")());
    // Closing goes through default processing, which destroys the window.
    SendMessageW(window.handle(), WM_CLOSE, 0, 0);
    QVERIFY(!window.handle());
    // The engine and the application's widgets went with the window.
    QVERIFY(!testAppFunction<bool (*)()>("plivora_test_root_alive")());
    // Without a quit the loop runs for the full second until the fail-safe message. With one it
    // ends early, having taken WM_QUIT out of the queue.
    QCOMPARE(loopEndsWithQuit(1000), quitOnClose);
}

namespace {

// A copy of the program beside a data directory of links to the built libraries (the engine and the
// plug-ins); `app` becomes data/app.so unless empty.
bool stageProgram(const QTemporaryDir& dir, const QString& app) {
    // The program is copied and not linked, because on Linux the directory of a running executable
    // is found with links resolved. A link would lead back to the build directory and its complete
    // data folder.
    const QString build = qEnvironmentVariable("PLIVORA_BUILD_DIR");
    if (!QFile::copy(build + "/Plivora", dir.filePath("Plivora")))
        return false;
    QDir().mkpath(dir.filePath("data"));
    for (const QString& lib : QDir(build + "/data").entryList({"libplivora_*.so"}, QDir::Files)) {
        if (!QFile::link(build + "/data/" + lib, dir.filePath("data/" + lib)))
            return false;
    }
    // With an empty `app` the function still succeeds and leaves data/app.so out, which is what
    // programWithoutApplicationExitsWithOne() needs.
    return app.isEmpty() || QFile::link(app, dir.filePath("data/app.so"));
}

} // namespace

void HostTest::programRunsAndCloses() {
    QTemporaryDir dir;
    QVERIFY(stageProgram(dir, testAppPath()));
    QProcess program;
    program.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    program.start(dir.filePath("Plivora"), {"--close-after-first-frame"});
    QVERIFY(program.waitForFinished(30000));
    // A crash is reported as a different exit status, and the exit code has a meaning only after a
    // normal exit, so both are compared.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

void HostTest::programWithoutApplicationExitsWithOne() {
    QTemporaryDir dir;
    QVERIFY(stageProgram(dir, QString()));
    QProcess program;
    // No closing switch is needed: the program has to end by itself when it finds no application
    // library.
    program.start(dir.filePath("Plivora"));
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    QVERIFY2(errors.contains("cannot load the application library"), qPrintable(errors));
    QVERIFY2(errors.contains("Failed to create view controller.\n"), qPrintable(errors));
}

void HostTest::programWithBrokenPluginExitsWithOne_data() {
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("replacement"); // empty: removed; "text": a text file; else a library
    QTest::addColumn<QString>("message");
    QTest::newRow("printing missing")
        << "libplivora_printing.so" << QString()
        << R"(Plivora: cannot load the printing plug-in from "data/libplivora_printing.so": the library, )"
           "or a library that it needs, was not found.\n";
    QTest::newRow("share not a library")
        << "libplivora_share.so"
        << "text"
        << R"(Plivora: cannot load the share plug-in from "data/libplivora_share.so": the file is not a )"
           "valid library.\n";
    // The engine library is a valid library without the plug-in's registration function. Loading
    // succeeds, and the failure moves to the lookup of the function.
    QTest::newRow("URL launcher without its registration function")
        << "libplivora_url_launcher.so"
        << "libplivora_engine.so"
        << R"(Plivora: the URL launcher plug-in "data/libplivora_url_launcher.so" has no registration )"
           "function PlivoraUrlLauncherPluginRegister.\n";
}

void HostTest::programWithBrokenPluginExitsWithOne() {
    QFETCH(QString, library);
    QFETCH(QString, replacement);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY(stageProgram(dir, testAppPath()));
    const QString path = dir.filePath("data/" + library);
    // This removes the link in the temporary folder; the built library stays. It must happen
    // before the text file is written, because a write through the link would overwrite the
    // library in the build directory.
    QVERIFY(QFile::remove(path));
    if (replacement == "text") {
        QFile text(path);
        QVERIFY(text.open(QIODevice::WriteOnly) && text.write("not a library\n") > 0);
    } else if (!replacement.isEmpty()) {
        QVERIFY(QFile::link(qEnvironmentVariable("PLIVORA_BUILD_DIR") + "/data/" + replacement, path));
    }
    QProcess program;
    program.start(dir.filePath("Plivora"), {"--close-after-first-frame"});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    QVERIFY2(errors.contains(message), qPrintable(errors));
    // The first broken plug-in ends the start-up; the engine itself had started.
    QCOMPARE(errors.count("plug-in"), 1);
    QVERIFY2(!errors.contains("Failed to create view controller."), qPrintable(errors));
}

int main(int argc, char** argv) {
    // The probe has to build its own QApplication, and a process can hold just one, so this test
    // comes first.
    if (argc > 1 && std::strcmp(argv[1], "--placement-probe") == 0)
        return placementProbe(argc, argv);
    QApplication app(argc, argv);
    // Cases close their last window all the time. Qt must not end an event loop for that reason,
    // and destroyPostsQuitWhenSet() needs a quit to come from the window's own setting.
    QApplication::setQuitOnLastWindowClosed(false);
    HostTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_host.moc"
