// Loaded into the installed program (LD_PRELOAD) by tests/package: it watches the program's windows,
// and once the sign-in screen is shown it says so on standard output, with every file of the program
// that the process has mapped (so that the test sees that they all come from the installed tree), and
// closes the window, which ends the program.
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <QTextStream>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace {

void report(const QString& line) {
    std::fprintf(stdout, "probe: %s\n", qPrintable(line));
    std::fflush(stdout);
}

QStringList mappedProgramFiles() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QSet<QString> files;
    const QList<QByteArray> lines = maps.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const qsizetype slash = line.indexOf('/');
        if (slash < 0)
            continue;
        const QString path = QString::fromLocal8Bit(line.mid(slash));
        if (path.contains(QStringLiteral("plivora"), Qt::CaseInsensitive) &&
            !path.contains(QStringLiteral("probe")))
            files.insert(path);
    }
    QStringList sorted(files.begin(), files.end());
    sorted.sort();
    return sorted;
}

QWidget* shownSignInScreen() {
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (!window->isVisible())
            continue;
        auto* page = window->findChild<QWidget*>(QStringLiteral("LoginPage"));
        if (page && page->isVisible())
            return window;
    }
    return nullptr;
}

void watch() {
    // The program's children (PDF worker, rasteriser) run without the probe.
    qunsetenv("LD_PRELOAD");
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        QWidget* window = shownSignInScreen();
        if (!window)
            return;
        timer->stop();
        report(QStringLiteral("sign-in screen shown"));
        const QStringList files = mappedProgramFiles();
        for (const QString& file : files)
            report(QStringLiteral("mapped ") + file);
        window->close();
    });
    timer->start();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(watch)
