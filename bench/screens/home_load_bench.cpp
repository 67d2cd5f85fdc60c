// Times the home screen's first library load for an account holding N documents on the account
// service: from the screen's start until its lists are set, the best of three runs for each count (the
// counts in turns). Seeds the accounts itself.
//
//     home_load_bench API_URL COUNT...    prints "COUNT SECONDS" per count
//
// PLIVORA_BENCH_TRACE=1 prints each load's time and its span on CLOCK_MONOTONIC to stderr.
#include "screens/home_page.h"
#include "shell_navigation.h"

#include "services/api_service.h"
#include "services/platform.h"
#include "services/store/credential_store.h"
#include "services/store/preferences_store.h"

#include <toolkit/app_root.h>
#include <toolkit/navigator.h>
#include <toolkit/page.h>

#include <QApplication>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

// Answers each platform request at once with an empty, false or fixed value, so that nothing
// outside the process can hold up a load. main installs the object by address, so it has to
// outlive the screens that may call it.
class BenchPlatform : public Platform {
public:
    QCoro::Task<QStringList> rasterizePdf(QString, double, QString, QString, int, RenderProgress*,
                                          int) override {
        co_return {};
    }
    QCoro::Task<FileOpenResult> openFile(QString, QString) override { co_return FileOpenResult{}; }
    QCoro::Task<bool> openUrl(QUrl) override { co_return false; }
    QCoro::Task<> shareFiles(QStringList, QString) override { co_return; }
    QCoro::Task<> shareText(QString) override { co_return; }
    QCoro::Task<QStringList> pickFiles(QString, QString, bool) override { co_return {}; }
    void setClipboardText(const QString&) override {}
    QString versionText() const override { return QStringLiteral("1.0.0"); }
};

// About 2 KB of page text.
QString pageText(int index) {
    QString text = QStringLiteral("Document %1. ").arg(index);
    // Whole lines are added until the length reaches 2048, so the text overshoots by less than one
    // line: index 1 starts with 12 characters and ends at 2086 after 34 lines of 61. The modulo
    // keeps the amount to three digits at most, whatever the index.
    while (text.size() < 2048)
        text +=
            QStringLiteral("Texte reconnu de la page, ligne de facture et montant %1 EUR. ").arg(index % 997);
    return text;
}

ScannedDocument seedDocument(int index) {
    ScannedDocument::Fields fields;
    // The id depends on the index alone: unique within an account, repeated from one account to
    // the next.
    fields.id = QStringLiteral("bench-%1").arg(index);
    fields.name = QStringLiteral("Document %1").arg(index);
    fields.ocrText = pageText(index);
    fields.createdAt = DateTime::now();
    fields.remoteOnly = true;
    return ScannedDocument(fields);
}

// Stores every step-th document from first up to, not including, end, one request at a time, and
// returns how many failed. With end 20 and step 8, slice 3 stores 3, 11 and 19, so slices 0 to 7
// cover each index once. A slice that starts at or past end stores nothing. The shared pointer is
// taken by value so that the coroutine keeps the service alive while suspended.
QCoro::Task<int> seedSlice(std::shared_ptr<ApiService> api, int first, int end, int step) {
    int failures = 0;
    for (int i = first; i < end; i += step) {
        const ScannedDocument document = seedDocument(i);
        const std::optional<QJsonObject> answer = co_await api->syncDocumentDetailed(document);
        // A missing answer and one whose "ok" is not true both add 1, and the slice goes on with
        // its next document.
        failures += !answer || !answer->value(QLatin1String("ok")).toBool();
    }
    co_return failures;
}

QCoro::Task<bool> signUp(std::shared_ptr<ApiService> api, QString email) {
    const QString password = QStringLiteral("bench-password");
    const std::optional<QJsonObject> created =
        co_await api->registerAccount(QStringLiteral("Banc"), email, password, 2, 3, 5);
    // Without an account there is nothing to log in to, so the login is not tried.
    if (!created || !created->value(QLatin1String("ok")).toBool())
        co_return false;
    const std::optional<QJsonObject> signedIn = co_await api->login(email, password, 2, 3, 5);
    co_return signedIn && signedIn->value(QLatin1String("ok")).toBool();
}

// CLOCK_MONOTONIC, as a profile recorded with it (perf record -k CLOCK_MONOTONIC) stamps its samples.
double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Lets synchronous code wait for a coroutine by spinning a nested event loop until the task ends.
// Other tasks already started advance in that loop too, which is what makes the seeding lanes run
// side by side.
template <typename T> std::optional<T> run(QCoro::Task<T> task) {
    std::optional<T> result;
    QEventLoop loop;
    auto driver = [&]() -> QCoro::Task<> {
        try {
            result = co_await std::move(task);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "failed: %s\n", error.what());
        }
        loop.quit();
    };
    auto started = driver();
    // A task that finished without suspending has already set the result, and its quit() came
    // before exec(), where it has no effect. Entering the loop then would wait for a quit that
    // never comes.
    if (!result)
        loop.exec();
    return result;
}

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while QApplication is constructed, so this has to be set before
    // that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
    QApplication app(argc, argv);
    // Checked after QApplication is constructed, because it removes the options Qt recognises from
    // argc and argv.
    if (argc < 3) {
        std::fprintf(stderr, "usage: home_load_bench API_URL COUNT...\n");
        return 2;
    }
    BenchPlatform platform;
    Platform::install(&platform);
    PreferencesStore preferences(home.path() + QStringLiteral("/preferences.json"));
    PreferencesStore::install(&preferences);
    CredentialStore::setServiceName(
        QStringLiteral("Plivora-bench-%1").arg(QCoreApplication::applicationPid()));
    const QUrl apiUrl(QString::fromLocal8Bit(argv[1]));

    tk::AppRoot root;
    root.resize(1000, 700);
    root.show();
    // Every account is seeded first; then each count's load runs kRuns times, the counts in turns, so
    // that a busy moment of the shared machine weighs on every count alike. The best run of each counts.
    struct Library {
        int count;
        std::shared_ptr<ApiService> api;
        QString token;
        // Starts above any real time, so the first run always replaces it.
        double best = 1e9;
    };
    std::vector<Library> libraries;
    for (int a = 2; a < argc; ++a) {
        const int count = QString::fromLocal8Bit(argv[a]).toInt();
        auto api = std::make_shared<ApiService>(apiUrl, std::chrono::minutes(5));
        // The random part lets the same count be seeded again on a service that still holds
        // earlier accounts.
        const QString email =
            QStringLiteral("banc-%1-%2@plivora.test").arg(count).arg(QRandomGenerator::global()->generate());
        if (!run(signUp(api, email)).value_or(false)) {
            std::fprintf(stderr, "could not create the bench account\n");
            return 1;
        }
        constexpr int lanes = 8;
        int failures = 0;
        // Lanes run side by side; each waits for its own answers.
        std::vector<QCoro::Task<int>> slices;
        // Each slice starts as soon as it is called and runs to its first wait, so all eight are
        // under way before the loop below waits for the first.
        for (int lane = 0; lane < lanes; ++lane)
            slices.push_back(seedSlice(api, lane, count, lanes));
        for (auto& slice : slices)
            failures += run(std::move(slice)).value_or(count);
        if (failures) {
            std::fprintf(stderr, "%d documents were not stored\n", failures);
            return 1;
        }
        // Two levels of optional: the outer is empty when the read gave no result, the inner when
        // no token is stored. Both become an empty string. The token is read here because the next
        // account's session uses the same key.
        const QString token = run(CredentialStore::read(QString::fromLatin1(ApiService::kTokenKey)))
                                  .value_or(std::nullopt)
                                  .value_or(QString());
        libraries.push_back({count, api, token});
    }
    constexpr int kRuns = 3;
    const bool trace = qEnvironmentVariableIntValue("PLIVORA_BENCH_TRACE");
    for (int runIndex = 0; runIndex < kRuns; ++runIndex) {
        for (Library& library : libraries) {
            // A first load: a preferences file of its own, with no stored history, and this account's
            // session.
            PreferencesStore fresh(
                home.path() + QStringLiteral("/preferences-%1-%2.json").arg(library.count).arg(runIndex));
            PreferencesStore::install(&fresh);
            fresh.setString(QString::fromLatin1(ApiService::kEmailKey),
                            QStringLiteral("banc-%1@plivora.test").arg(library.count));
            // Seeding left the last account's token under this key, so each load puts its own back
            // first.
            run(CredentialStore::write(QString::fromLatin1(ApiService::kTokenKey), library.token));
            QElapsedTimer clock;
            // Started before the page is constructed, so construction counts towards the time;
            // preparing the preferences and the token does not.
            clock.start();
            const double startedAt = monotonicSeconds();
            auto* page = new HomePage(library.api, std::make_shared<ShellNavigation>());
            page->setUpdateManifestUrl(QUrl(apiUrl.toString() + QStringLiteral("/none.json")));
            auto* holder = new tk::Page;
            holder->setBody(page);
            root.navigator()->replaceAll(holder);
            QEventLoop loop;
            // Connected before the loop runs, so a signal sent from the loop cannot be missed.
            QObject::connect(page, &HomePage::libraryChanged, &loop, &QEventLoop::quit);
            QTimer::singleShot(std::chrono::minutes(10), &loop, &QEventLoop::quit);
            loop.exec();
            const double seconds = clock.elapsed() / 1000.0;
            if (trace)
                std::fprintf(stderr, "load %d run %d: %.3f s, monotonic %.6f to %.6f s\n", library.count,
                             runIndex, seconds, startedAt, monotonicSeconds());
            // The loop above ends on the signal or after ten minutes; a list of the wrong size
            // stops the bench here, before its time can count.
            if (page->documents().size() != library.count) {
                std::fprintf(stderr, "the load listed %lld of %d documents\n",
                             qlonglong(page->documents().size()), library.count);
                return 1;
            }
            library.best = std::min(library.best, seconds);
            // Takes the home page off the screen while its preferences store still exists; the
            // short loop below lets pending events and deferred deletions run.
            root.navigator()->replaceAll(new tk::Page);
            QEventLoop settle;
            QTimer::singleShot(50, &settle, &QEventLoop::quit);
            settle.exec();
            // The fresh store is destroyed at the end of this iteration, so the installed pointer
            // must go back to the longer-lived one first.
            PreferencesStore::install(&preferences);
        }
    }
    // Printed only once every run has succeeded, so a failed bench leaves no partial figures on
    // stdout.
    for (const Library& library : libraries)
        std::printf("%d %.3f\n", library.count, library.best);
    std::fflush(stdout);
    // The bench's session token goes with it.
    run(CredentialStore::remove(QString::fromLatin1(ApiService::kTokenKey)));
    Platform::install(nullptr);
    return 0;
}
