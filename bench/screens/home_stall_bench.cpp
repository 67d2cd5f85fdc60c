// home_stall_100000: the longest gap between two ticks of a 5 ms timer on the UI thread while the home
// screen loads a library from a loopback server (in a thread of its own) and both tabs are shown:
// the first load, the "Catégories" tab (which loads again, merging into the stored history), back to
// "Accueil", until the preferences file has been written.
//
//     home_stall_bench COUNT    prints "gap SECONDS control SECONDS busy SECONDS wall SECONDS
//                               cpu SECONDS rss KB"
//     home_stall_bench huge     the same for one document whose title and text are 10 MB each
//     home_stall_bench names    huge_names_stall: the folders screen (both tabs) and the category
//                               screen over a folder name, share label, link, e-mail and category
//                               name of 10 MB each, every card painted and hovered
//
// COUNT 0 is the reference: the same probe over the home screen standing idle after loading an empty
// library. "control" is the longest gap of the same probe in an idle process of its own, run on the
// same cores over the same span (`home_stall_bench control`, started by the bench): what the machine
// alone did. "busy" is the UI thread's CPU time in the longest gap: what the screen itself spent there.
// PLIVORA_BENCH_TRACE=1 prints the five longest gaps of both to stderr, each with its step, the UI
// thread's CPU time, page faults and preemptions in it, the longest event delivered in it (its type and
// receiver) and its time on CLOCK_MONOTONIC (to find it in `perf record -k CLOCK_MONOTONIC`).
#include "categories_sharing_card_list.h"
#include "categories_sharing_page.h"
#include "screens/home_page.h"
#include "shell_navigation.h"

#include "services/api_service.h"
#include "services/detach.h"
#include "services/document_store.h"
#include "services/platform.h"
#include "services/store/credential_store.h"
#include "services/store/preferences_store.h"

#include "loopback_server.h"
#include "task_runner.h"
#include "test_home.h"

#include <toolkit/app_root.h>
#include <toolkit/entry_list.h>
#include <toolkit/navigator.h>
#include <toolkit/page.h>
#include <toolkit/tab_view.h>
#include <toolkit/theme.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QProcess>
#include <QSocketNotifier>
#include <QTabBar>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

namespace {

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

// The account service's document list, as it sends it: a scan of one to three pages each, a few lines
// of recognised text, twelve categories and a few documents without one. About 500 bytes a document,
// so that 100,000 of them stay under the client's 64 MB cap on an answer.
QByteArray documentList(int count) {
    QByteArray out = R"({"ok":true,"documents":[)";
    out.reserve(qsizetype(count) * 560 + 64);
    for (int i = 0; i < count; ++i) {
        if (i)
            out.append(',');
        const int category = i % 13; // 12: none
        const int pages = 1 + i % 3;
        const QByteArray day = QByteArray::number(1 + i % 28).rightJustified(2, '0');
        const QByteArray month = QByteArray::number(1 + (i / 28) % 12).rightJustified(2, '0');
        const QByteArray year = QByteArray::number(2015 + (i / 336) % 10);
        out.append(R"({"id":")" + QByteArray::number(i + 1) + R"(","client_id":"scan-)" +
                   QByteArray::number(i) + R"(","title":"Facture )" + QByteArray::number(i) +
                   R"( EDF","ocr_text":"Facture n° )" + QByteArray::number(100000 + i) + R"( du )" + day +
                   "/" + month + "/" + year + R"(. Montant TTC )" + QByteArray::number(i % 997) +
                   R"(,40 EUR. Référence client 0042-)" + QByteArray::number(i % 7919) +
                   R"(. Échéance à trente jours, règlement par prélèvement automatique. Merci de votre )"
                   R"(confiance. Service clients du lundi au vendredi de 8 h à 18 h.",)");
        if (category < 12)
            out.append(R"("category_id":")" + QByteArray::number(category + 1) +
                       R"(","category_name":"Catégorie )" + QByteArray::number(category + 1) + "\",");
        else
            out.append(R"("category_id":null,"category_name":null,)");
        out.append(R"("page_count":)" + QByteArray::number(pages) + R"(,"has_pdf":true,"pdf_size":)" +
                   QByteArray::number(180000 + i % 50000) + R"(,"created_at":")" + year + "-" + month + "-" +
                   day + "T" + QByteArray::number(10 + i % 10) + R"(:12:30Z","updated_at":")" + year + "-" +
                   month + "-" + day + R"(T18:00:00Z","pages":[)");
        for (int p = 1; p <= pages; ++p) {
            if (p > 1)
                out.append(',');
            out.append(R"({"page_number":)" + QByteArray::number(p) +
                       R"(,"extension":"jpg","width":1240,"height":1754,"has_image":true})");
        }
        out.append("]}");
    }
    out.append("]}");
    return out;
}

// One document whose title and recognised text are 10 MB each.
QByteArray hugeDocumentList() {
    const QByteArray huge(10 * 1024 * 1024, 'x');
    return R"({"ok":true,"documents":[{"id":"1","client_id":"scan-0","title":"Titre )" + huge +
           R"(","ocr_text":"Texte )" + huge +
           R"(","category_id":"1","category_name":"Catégorie 1","page_count":1,)"
           R"("created_at":"2024-05-01T10:12:30Z","pages":[]}]})";
}

QByteArray categoryList() {
    QByteArray out = R"({"ok":true,"categories":[)";
    for (int c = 1; c <= 12; ++c) {
        if (c > 1)
            out.append(',');
        out.append(R"({"id":")" + QByteArray::number(c) + R"(","name":"Catégorie )" + QByteArray::number(c) +
                   R"(","document_count":0})");
    }
    out.append("]}");
    return out;
}

// One folder, one share and one category whose every text is 10 MB.
QByteArray hugeFolders() {
    const QByteArray huge(10 * 1024 * 1024, 'x');
    return R"({"ok":true,"folders":[{"id":7,"name":"Dossier )" + huge +
           R"(","category_ids":["1"],"share_count":1}],"shares":[{"id":"s1","folder_id":"7","label":"Lien )" +
           huge + R"(","email":"a)" + huge +
           R"(@exemple.fr","has_password":false,"share_url":"https://x.test/s/)" + huge + R"("}]})";
}

QByteArray hugeCategories() {
    const QByteArray huge(10 * 1024 * 1024, 'x');
    return R"({"ok":true,"categories":[{"id":"1","name":"Catégorie )" + huge + R"(","document_count":2}]})";
}

// Paints the list's viewport and hovers each of its cards, as the mouse moving over them does.
void paintAndHover(CardList* list) {
    list->viewport()->repaint();
    for (int i = 0; i < list->rowCount(); ++i) {
        const QRect r = list->visualRect(list->model()->index(i, 0));
        if (r.isEmpty())
            continue;
        QHelpEvent tip(QEvent::ToolTip, r.center(), list->viewport()->mapToGlobal(r.center()));
        QCoreApplication::sendEvent(list->viewport(), &tip);
        QMouseEvent move(QEvent::MouseMove, QPointF(r.center()),
                         list->viewport()->mapToGlobal(QPointF(r.center())), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &move);
        list->viewport()->repaint();
    }
}

// The loopback server on a thread of its own, so that sending the answer costs the UI thread nothing.
class ServerThread {
public:
    ServerThread(int count, bool huge, bool names = false) {
        const QByteArray documents = huge ? hugeDocumentList() : documentList(count);
        const QByteArray categories = names ? hugeCategories() : categoryList();
        const QByteArray folders =
            names ? hugeFolders() : QByteArray(R"({"ok":true,"folders":[],"shares":[]})");
        m_thread.start();
        QMetaObject::invokeMethod(
            &m_context,
            [&] {
                m_server = new LoopbackServer;
                m_server->setHandler([documents, categories, folders](const RecordedRequest& request) {
                    if (request.path == "folders.php")
                        return ScriptedReply::json(200, folders);
                    if (request.path == "documents.php")
                        return ScriptedReply::json(200, documents);
                    if (request.path == "categories.php")
                        return ScriptedReply::json(200, categories);
                    return ScriptedReply::json(404, R"({"ok":false,"error":"not_found"})");
                });
                m_started = m_server->start();
                m_url = m_server->baseUrl();
            },
            Qt::BlockingQueuedConnection);
    }
    ~ServerThread() {
        QMetaObject::invokeMethod(
            &m_context, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    bool started() const { return m_started; }
    QUrl url() const { return m_url; }

private:
    struct Context : QObject {
        explicit Context(QThread* thread) { moveToThread(thread); }
    };
    QThread m_thread;
    Context m_context{&m_thread};
    LoopbackServer* m_server = nullptr;
    bool m_started = false;
    QUrl m_url;
};

// The UI thread's share of a moment: its CPU time, page faults and the times the scheduler took the
// core from it (RUSAGE_THREAD).
struct ThreadUse {
    qint64 cpuNs = 0;
    long minorFaults = 0;
    long majorFaults = 0;
    long preempted = 0;
    static ThreadUse now() {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        ThreadUse use;
        use.cpuNs = (qint64(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000000000 +
                    (qint64(usage.ru_utime.tv_usec) + usage.ru_stime.tv_usec) * 1000;
        use.minorFaults = usage.ru_minflt;
        use.majorFaults = usage.ru_majflt;
        use.preempted = usage.ru_nivcsw;
        return use;
    }
};

// Times each event that the UI thread's loop delivers (timers, queued calls, paints, sockets...), so
// that a gap of the probe names the longest one delivered in it.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    struct Delivery {
        qint64 ns = 0;
        const char* receiver = "";
        int type = 0;
    };
    bool notify(QObject* receiver, QEvent* event) override {
        if (m_depth > 0 || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        const int type = event->type(); // the event may be gone once delivered
        const char* name = receiver->metaObject()->className();
        QElapsedTimer clock;
        clock.start();
        ++m_depth;
        const bool done = QApplication::notify(receiver, event);
        --m_depth;
        const qint64 ns = clock.nsecsElapsed();
        if (ns > m_longest.ns)
            m_longest = {ns, name, type};
        return done;
    }
    // The longest delivery since the last call.
    Delivery takeLongest() { return std::exchange(m_longest, Delivery{}); }

private:
    int m_depth = 0;
    Delivery m_longest;
};

// The control: another process on the same cores (it inherits the bench's affinity) whose only work is
// the probe, over an idle event loop, for as long as the measure lasts. Its longest gap is what the
// machine alone does to a thread that wants to run every 5 ms.
class Control {
public:
    // Starts the control and waits until its probe runs.
    void start() {
        m_process.setProgram(QCoreApplication::applicationFilePath());
        m_process.setArguments({QStringLiteral("control")});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        // It says "ready" once its probe runs.
        m_started = m_process.waitForStarted() && m_process.waitForReadyRead(60000);
        m_process.readAll();
    }
    // Ends the control; its longest gap in seconds, or -1.
    double stop() {
        if (!m_started)
            return -1;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(60000))
            return -1;
        bool ok = false;
        const double gap = m_process.readAll().trimmed().toDouble(&ok);
        return ok ? gap : -1;
    }

private:
    QProcess m_process;
    bool m_started = false;
};

// The gaps between the ticks of a 5 ms timer, each with the step it came in, what the UI thread did
// meanwhile and the longest event delivered in it.
class Probe {
public:
    // With `app`, the events delivered are named and a control measures alongside.
    explicit Probe(TimedApplication* app = nullptr) : m_app(app) {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start() {
        if (m_app)
            m_control.start();
        m_clock.start();
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        m_startNs = qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
        m_last = 0;
        m_lastUse = ThreadUse::now();
        if (m_app)
            m_app->takeLongest();
        m_timer.start(5);
    }
    void stop() {
        tick();
        m_timer.stop();
        if (m_app)
            m_controlGap = m_control.stop();
    }
    // The control's longest gap in seconds (-1 when it did not run).
    double controlGap() const { return m_controlGap; }
    void step(const char* name) { m_step = name; }
    qint64 longest() const { return m_gaps.empty() ? 0 : sorted().front().ns; }
    // The UI thread's CPU time in the longest gap: what the screen itself spent there.
    qint64 longestBusy() const { return m_gaps.empty() ? 0 : sorted().front().use.cpuNs; }
    double seconds() const { return double(m_clock.nsecsElapsed()) / 1e9; }
    void trace(const char* who) const {
        const std::vector<Gap> gaps = sorted();
        for (size_t i = 0; i < std::min<size_t>(5, gaps.size()); ++i) {
            const Gap& gap = gaps[i];
            std::fprintf(stderr,
                         "%s: gap %.1f ms at %.3f s in %s: UI thread cpu %.1f ms, %ld faults (%ld major), "
                         "%ld preemptions; longest event %.1f ms, type %d to %s (monotonic %.6f s)\n",
                         who, gap.ns / 1e6, gap.at / 1e9, gap.step, gap.use.cpuNs / 1e6, gap.use.minorFaults,
                         gap.use.majorFaults, gap.use.preempted, gap.event.ns / 1e6, gap.event.type,
                         gap.event.receiver, (m_startNs + gap.at) / 1e9);
        }
    }

private:
    struct Gap {
        qint64 ns;
        qint64 at;
        const char* step;
        ThreadUse use;
        TimedApplication::Delivery event;
    };
    std::vector<Gap> sorted() const {
        std::vector<Gap> gaps = m_gaps;
        std::sort(gaps.begin(), gaps.end(), [](const Gap& a, const Gap& b) { return a.ns > b.ns; });
        return gaps;
    }
    void tick() {
        const qint64 now = m_clock.nsecsElapsed();
        const ThreadUse use = ThreadUse::now();
        const ThreadUse spent{use.cpuNs - m_lastUse.cpuNs, use.minorFaults - m_lastUse.minorFaults,
                              use.majorFaults - m_lastUse.majorFaults, use.preempted - m_lastUse.preempted};
        m_gaps.push_back({now - m_last, m_last, m_step, spent,
                          m_app ? m_app->takeLongest() : TimedApplication::Delivery{}});
        m_last = now;
        m_lastUse = use;
    }
    TimedApplication* m_app;
    Control m_control;
    double m_controlGap = -1;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_startNs = 0; // CLOCK_MONOTONIC at the start, to find a gap in a profile
    ThreadUse m_lastUse;
    const char* m_step = "start";
    std::vector<Gap> m_gaps;
};

int runControl(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Probe probe;
    // The bench closes this process's input when its measure ends.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            probe.stop();
            input.setEnabled(false);
            app.quit();
        }
    });
    probe.start();
    probe.step("control");
    std::printf("ready\n");
    std::fflush(stdout);
    app.exec();
    if (qEnvironmentVariableIntValue("PLIVORA_BENCH_TRACE"))
        probe.trace("control");
    std::printf("%.4f\n", double(probe.longest()) / 1e9);
    return 0;
}

// Runs the event loop until the home screen has set its lists `loads` times in all.
bool waitForLoads(HomePage* page, int loads) {
    return waitUntil([&] { return page->loadCount() >= loads; }, 10min);
}

void settle(std::chrono::milliseconds time) {
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

double cpuSeconds(const rusage& usage) {
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && qstrcmp(argv[1], "control") == 0)
        return runControl(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: home_stall_bench COUNT\n");
        return 2;
    }
    const bool huge = qstrcmp(argv[1], "huge") == 0;
    const bool names = qstrcmp(argv[1], "names") == 0;
    const int count = huge ? 1 : names ? 0 : QString::fromLocal8Bit(argv[1]).toInt();
    tk::Theme::apply(app);
    TestHome home;
    BenchPlatform platform;
    Platform::install(&platform);
    ServerThread server(count, huge, names);
    if (!server.started()) {
        std::fprintf(stderr, "the loopback server did not start\n");
        return 1;
    }
    if (!runTask(CredentialStore::write(QString::fromLatin1(ApiService::kTokenKey), QStringLiteral("jeton")))
             .finished)
        return 1;
    auto api = std::make_shared<ApiService>(server.url(), 5min);

    tk::AppRoot root;
    root.resize(1280, 720);
    root.show();
    Probe probe(&app);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    auto* page = new HomePage(api, std::make_shared<ShellNavigation>());
    page->setUpdateManifestUrl(QUrl(server.url().toString() + QStringLiteral("/none.json")));
    auto* holder = new tk::Page;
    holder->setBody(page);

    bool ok = true;
    if (names) {
        auto* below = new tk::Page;
        root.navigator()->replaceAll(below);
        settle(300ms);
        probe.start();
        probe.step("folders: load and show");
        auto* folders = new FolderSharingPage(api, {});
        root.navigator()->push(folders);
        ok = waitUntil([&] { return folders->loadCount() >= 1 && !folders->isLoading(); }, 5min);
        ok = ok && folders->shares().size() == 1;
        settle(300ms);
        probe.step("folders: paint and hover");
        paintAndHover(folders->foldersList());
        settle(100ms);
        probe.step("links: show, paint and hover");
        folders->tabs()->tabBar()->setCurrentIndex(1);
        settle(100ms);
        paintAndHover(folders->linksList());
        settle(300ms);
        probe.step("categories: load and show");
        root.navigator()->pop();
        auto store = std::make_shared<DocumentStore>();
        store->setOwnerEmail(QStringLiteral("bench@exemple.fr"));
        auto* categories = new CategoryPage(api, store, {});
        root.navigator()->push(categories);
        ok = ok &&
             waitUntil([&] { return categories->refreshCount() >= 1 && !categories->categories().isEmpty(); },
                       5min);
        settle(300ms);
        probe.step("categories: paint and hover");
        paintAndHover(categories->list());
        settle(300ms);
        probe.stop();
    } else if (count > 0) {
        probe.start();
        probe.step("first load");
        root.navigator()->replaceAll(holder);
        ok = waitForLoads(page, 1);
        probe.step("Accueil shown");
        settle(300ms);
        probe.step("Catégories: load and show");
        detach(page->_selectTab(1), "tab");
        ok = ok && waitForLoads(page, 2);
        probe.step("Catégories shown");
        settle(300ms);
        probe.step("Accueil again");
        detach(page->_selectTab(0), "tab");
        settle(300ms);
        probe.step("preferences written");
        ok = ok && waitUntil([&] { return !home.preferences().hasPendingWrite(); }, 5min);
        settle(300ms);
        probe.stop();
        ok = ok && page->documents().size() == count && page->homeList()->rowCount() >= count;
    } else {
        root.navigator()->replaceAll(holder);
        ok = waitForLoads(page, 1) && waitUntil([&] { return !home.preferences().hasPendingWrite(); }, 1min);
        settle(300ms);
        probe.start();
        probe.step("idle");
        settle(3s);
        probe.stop();
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    if (!ok) {
        std::fprintf(stderr,
                     names ? "the screens did not list the 10 MB names\n"
                           : "the home screen did not list the %d documents\n",
                     count);
        return 1;
    }
    if (qEnvironmentVariableIntValue("PLIVORA_BENCH_TRACE"))
        probe.trace("ours");
    std::printf("gap %.4f control %.4f busy %.4f wall %.3f cpu %.3f rss %ld\n", double(probe.longest()) / 1e9,
                probe.controlGap(), double(probe.longestBusy()) / 1e9, probe.seconds(),
                cpuSeconds(after) - cpuSeconds(before), after.ru_maxrss);
    std::fflush(stdout);
    root.navigator()->replaceAll(new tk::Page);
    settle(50ms);
    Platform::install(nullptr);
    // The search index may still be indexing the 100,000 documents on its thread, which nothing
    // waits for: a teardown of the process meanwhile has crashed in Qt SQL. The figure is out; the
    // process ends here.
    std::_Exit(0);
}
