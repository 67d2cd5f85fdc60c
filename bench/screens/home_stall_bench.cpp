// home_stall_100000: the longest gap between two ticks of a 5 ms timer on the UI thread while the home
// screen loads a library from a loopback server (in a thread of its own) and both tabs are shown:
// the first load, the "Catégories" tab (which loads again, merging into the stored history), back to
// "Accueil", until the preferences file has been written.
//
//     home_stall_bench COUNT    prints "gap SECONDS wall SECONDS cpu SECONDS rss KB"
//     home_stall_bench huge     the same for one document whose title and text are 10 MB each
//     home_stall_bench names    huge_names_stall: the folders screen (both tabs) and the category
//                               screen over a folder name, share label, link, e-mail and category
//                               name of 10 MB each, every card painted and hovered
//
// COUNT 0 is the reference: the same probe over the home screen standing idle after loading an empty
// library. PLIVORA_BENCH_TRACE=1 prints the five longest gaps and the step each came in to stderr.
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
#include <QTabBar>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <memory>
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

// The gaps between the ticks of a 5 ms timer, each with the step it came in.
class Probe {
public:
    Probe() {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start() {
        m_clock.start();
        m_last = 0;
        m_timer.start(5);
    }
    void stop() {
        tick();
        m_timer.stop();
    }
    void step(const char* name) { m_step = name; }
    qint64 longest() const {
        qint64 longest = 0;
        for (const Gap& gap : m_gaps)
            longest = std::max(longest, gap.ns);
        return longest;
    }
    double seconds() const { return double(m_clock.nsecsElapsed()) / 1e9; }
    void trace() const {
        std::vector<Gap> gaps = m_gaps;
        std::sort(gaps.begin(), gaps.end(), [](const Gap& a, const Gap& b) { return a.ns > b.ns; });
        for (size_t i = 0; i < std::min<size_t>(5, gaps.size()); ++i)
            std::fprintf(stderr, "gap %.1f ms at %.3f s in %s\n", gaps[i].ns / 1e6, gaps[i].at / 1e9,
                         gaps[i].step);
    }

private:
    struct Gap {
        qint64 ns;
        qint64 at;
        const char* step;
    };
    void tick() {
        const qint64 now = m_clock.nsecsElapsed();
        m_gaps.push_back({now - m_last, m_last, m_step});
        m_last = now;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    const char* m_step = "start";
    std::vector<Gap> m_gaps;
};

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
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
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
    Probe probe;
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
        probe.trace();
    std::printf("gap %.4f wall %.3f cpu %.3f rss %ld\n", double(probe.longest()) / 1e9, probe.seconds(),
                cpuSeconds(after) - cpuSeconds(before), after.ru_maxrss);
    root.navigator()->replaceAll(new tk::Page);
    settle(50ms);
    Platform::install(nullptr);
    return 0;
}
