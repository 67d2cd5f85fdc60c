#include <toolkit/theme.h>

#include <QApplication>
#include <QTest>

#include <memory>

QObject* makeNavigatorTest();
QObject* makeOverlaysTest();
QObject* makeListsTest();
QObject* makeInputsTest();
QObject* makeSignaturePadTest();
QObject* makeThemeColorsTest();

// One executable for the toolkit, one Qt Test class per behaviour.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    tk::Theme::apply(app);
    int failures = 0;
    for (auto make : {makeNavigatorTest, makeOverlaysTest, makeListsTest, makeInputsTest,
                      makeSignaturePadTest, makeThemeColorsTest}) {
        std::unique_ptr<QObject> test(make());
        failures += QTest::qExec(test.get(), argc, argv);
    }
    return failures == 0 ? 0 : 1;
}
