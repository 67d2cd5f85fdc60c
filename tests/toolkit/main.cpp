/*
 * Runs the toolkit's Qt Test classes one after another in a single QApplication, themed before any
 * of them is built. Each test object lives only for its turn, and qExec gets the whole command
 * line. Because qExec fails on a function its class lacks, selected() first filters out classes
 * that have none of the named functions.
 */
#include <toolkit/theme.h>

#include <QApplication>
#include <QMetaMethod>
#include <QTest>

#include <memory>

QObject* makeNavigatorTest();
QObject* makeOverlaysTest();
QObject* makeListsTest();
QObject* makeInputsTest();
QObject* makeSignaturePadTest();
QObject* makeThemeColorsTest();

namespace {
// With test functions named on the command line, only the classes that have them run.
bool selected(const QObject* test, int argc, char** argv) {
    bool named = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg.startsWith('-')) {
            // These options take a value; skipping it keeps "-o out.txt" from naming a function
            // out.txt.
            if (arg == "-o" || arg == "-maxwarnings" || arg == "-eventdelay" || arg == "-keydelay" ||
                arg == "-mousedelay" || arg == "-seed")
                ++i;
            continue;
        }
        named = true;
        const qsizetype colon = arg.indexOf(':');
        // A data tag is cut off: "f:row" looks up "f()".
        const QByteArray name = (colon < 0 ? arg : arg.left(colon)) + "()";
        if (test->metaObject()->indexOfMethod(name.constData()) >= 0)
            return true;
    }
    return !named;
}
} // namespace

// One executable for the toolkit, one Qt Test class per behaviour.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    tk::Theme::apply(app);
    int failures = 0;
    for (auto make : {makeNavigatorTest, makeOverlaysTest, makeListsTest, makeInputsTest,
                      makeSignaturePadTest, makeThemeColorsTest}) {
        std::unique_ptr<QObject> test(make());
        if (selected(test.get(), argc, argv))
            failures += QTest::qExec(test.get(), argc, argv);
    }
    return failures == 0 ? 0 : 1;
}
