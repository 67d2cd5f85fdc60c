// search_index_20000: building the search index of 20,000 documents of about 2 KB of French text
//   each, read from the document store, against writing the same texts to a file (one line each);
//   the longest gap of a 5 ms UI-thread probe timer meanwhile is printed too.
// search_20000: the median time of 100 queries of one to three words over that index, against
//   `grep -c -i -F` of the query's first word over that file (a fresh process each time).
#include "services/document_store.h"
#include "services/library/search_index.h"
#include "services/store/credential_store.h"
#include "services/store/preferences_store.h"
#include "task_runner.h"
#include "test_home.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// A vocabulary of distinct French-looking words (stems with accents and endings), drawn with a Zipf-like
// law as in real text: a few words are everywhere, most are rare.
QStringList vocabulary() {
    const QStringList stems{QStringLiteral("relev"),  QStringLiteral("factur"), QStringLiteral("électr"),
                            QStringLiteral("écol"),   QStringLiteral("impôt"),  QStringLiteral("sant"),
                            QStringLiteral("assur"),  QStringLiteral("contr"),  QStringLiteral("banqu"),
                            QStringLiteral("loyer"),  QStringLiteral("quitt"),  QStringLiteral("déclar"),
                            QStringLiteral("mutu"),   QStringLiteral("véhic"),  QStringLiteral("garant"),
                            QStringLiteral("échéan"), QStringLiteral("prélèv"), QStringLiteral("crédit"),
                            QStringLiteral("employ"), QStringLiteral("salair"), QStringLiteral("congé"),
                            QStringLiteral("médec"),  QStringLiteral("pharm"),  QStringLiteral("ordon"),
                            QStringLiteral("télép"),  QStringLiteral("abonn"),  QStringLiteral("résil"),
                            QStringLiteral("notair"), QStringLiteral("propri"), QStringLiteral("trésor")};
    const QStringList endings{QStringLiteral("é"),    QStringLiteral("e"),     QStringLiteral("es"),
                              QStringLiteral("ant"),  QStringLiteral("ation"), QStringLiteral("ement"),
                              QStringLiteral("ière"), QStringLiteral("eur"),   QStringLiteral("aire"),
                              QStringLiteral("isme"), QStringLiteral("ité"),   QStringLiteral("oire")};
    const QStringList middles{QString(),
                              QStringLiteral("al"),
                              QStringLiteral("ic"),
                              QStringLiteral("ol"),
                              QStringLiteral("ar"),
                              QStringLiteral("in"),
                              QStringLiteral("ev"),
                              QStringLiteral("ur"),
                              QStringLiteral("om"),
                              QStringLiteral("at"),
                              QStringLiteral("ip"),
                              QStringLiteral("ug"),
                              QStringLiteral("ob"),
                              QStringLiteral("ef")};
    QStringList words;
    for (const QString& middle : middles)
        for (const QString& stem : stems)
            for (const QString& ending : endings)
                words << stem + middle + ending;
    return words; // 5,040 words
}

// Word i with a probability that falls as 1 / (i + 1).
int zipfIndex(QRandomGenerator& random, qsizetype count) {
    static const std::vector<double> cumulative = [count] {
        std::vector<double> c;
        double h = 0;
        for (qsizetype i = 1; i <= count; ++i)
            c.push_back(h += 1.0 / double(i));
        return c;
    }();
    const double target = random.generateDouble() * cumulative.back();
    return int(std::lower_bound(cumulative.begin(), cumulative.end(), target) - cumulative.begin());
}

QList<ScannedDocument> library(int count, const QStringList& words) {
    QRandomGenerator random(42);
    QList<ScannedDocument> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        QString text;
        while (text.size() < 2000)
            text += words[zipfIndex(random, words.size())] + QLatin1Char(' ');
        ScannedDocument::Fields f;
        f.id = QStringLiteral("doc-%1").arg(i);
        f.name = QStringLiteral("Document %1 %2").arg(i).arg(words[i % words.size()]);
        f.ocrText = text;
        f.categoryId = QString::number(i % 12);
        f.createdAt = DateTime(QDateTime::fromMSecsSinceEpoch(1700000000000LL + i * 60000LL, Qt::UTC));
        f.remoteOnly = true; // kept by the store without local files
        list.append(ScannedDocument(f));
    }
    return list;
}

QCoro::Task<> saveAll(DocumentStore* store, QList<ScannedDocument> documents) {
    for (const ScannedDocument& document : documents)
        co_await store->saveDocument(document);
}

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    CredentialStore::setServiceName(QStringLiteral("Plivora-bench"));
    TestHome home;
    const QStringList words = vocabulary();
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 20000;
    {
        // The library goes into the store first, as the home screen's load leaves it.
        DocumentStore store;
        store.setOwnerEmail(QStringLiteral("bench@plivora.test"));
        const QList<ScannedDocument> documents = library(count, words);
        auto saved = runTask(saveAll(&store, documents), std::chrono::minutes(5));
        if (!saved.finished) {
            std::fprintf(stderr, "store failed\n");
            return 1;
        }
    }

    // The store's file is written before the clock starts.
    PreferencesStore::instance().flush();
    // Ours: read the library from the store and build the index, with a probe on the UI thread.
    DocumentStore store;
    store.setOwnerEmail(QStringLiteral("bench@plivora.test"));
    QElapsedTimer probeClock;
    qint64 lastTick = 0;
    qint64 longestGap = 0;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = probeClock.elapsed();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
    });
    const QString indexPath = home.path() + QStringLiteral("/bench-index.sqlite");
    SearchIndex index(indexPath);
    QElapsedTimer clock;
    clock.start();
    probeClock.start();
    probe.start();
    auto loaded = runTask(store.loadDocuments());
    if (!loaded.finished || !loaded.value || loaded.value->size() != count) {
        std::fprintf(stderr, "load failed: %d %lld\n", int(loaded.finished),
                     loaded.value ? (long long)loaded.value->size() : -1LL);
        return 1;
    }
    std::fprintf(stderr, "loaded %.3f\n", clock.nsecsElapsed() / 1e9);
    runTask(index.update(*loaded.value, {}), std::chrono::minutes(10));
    std::fprintf(stderr, "indexed %.3f\n", clock.nsecsElapsed() / 1e9);
    probe.stop();
    const double build = clock.nsecsElapsed() / 1e9;

    // The reference: the same texts written to a file, one line per document.
    const QString textsPath = home.path() + QStringLiteral("/texts.txt");
    clock.restart();
    {
        QSaveFile out(textsPath);
        out.open(QIODevice::WriteOnly);
        for (const ScannedDocument& document : *loaded.value)
            out.write(document.ocrText().toUtf8() + '\n');
        out.commit();
    }
    const double write = clock.nsecsElapsed() / 1e9;

    if (qEnvironmentVariableIsSet("BENCH_SEARCH_BUILD_ONLY"))
        return 0;
    QRandomGenerator random(7);
    QList<double> ours;
    QList<double> reference;
    for (int q = 0; q < 100; ++q) {
        QStringList query;
        const int n = 1 + int(random.bounded(3));
        for (int w = 0; w < n; ++w)
            query << words[zipfIndex(random, words.size())];
        clock.restart();
        auto hits = runTask(index.search(query.join(QLatin1Char(' '))));
        ours << clock.nsecsElapsed() / 1e9;
        if (!hits.finished)
            return 1;
        clock.restart();
        QProcess grep;
        grep.start(QStringLiteral("grep"), {QStringLiteral("-c"), QStringLiteral("-i"), QStringLiteral("-F"),
                                            query.first(), textsPath});
        grep.waitForFinished(-1);
        reference << clock.nsecsElapsed() / 1e9;
    }
    const double oursMedian = median(ours);
    const double refMedian = median(reference);
    std::printf("search_index_20000 ui_longest_gap: %lld ms\n", static_cast<long long>(longestGap));
    std::printf("search_index_20000: ours %.3f s, REF %.3f s, ratio %.2f\n", build, write, build / write);
    std::printf("search_20000: ours %.5f s, REF %.5f s, ratio %.3f\n", oursMedian, refMedian,
                oursMedian / refMedian);
    return 0;
}
