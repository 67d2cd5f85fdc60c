// The merge's pattern: a sequence of awaited DocumentStore::saveDocument calls (documents with a page
// text of about 2 KB), then one loadDocuments, with the preferences file written.
//   library_scaling: 20,000 documents against 2,000 (linear work gives about 10).
//   save_20000: the 20,000 saves and the file, against writing the same file's bytes once with QSaveFile.
#include "services/document_store.h"
#include "services/store/credential_store.h"
#include "services/store/preferences_store.h"
#include "task_runner.h"
#include "test_home.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QSaveFile>

#include <cstdio>

namespace {

QList<ScannedDocument> library(int count) {
    const QString text = QStringLiteral("Relevé de compte, opérations du mois. ").repeated(52); // ~2 KB
    QList<ScannedDocument> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        ScannedDocument::Fields f;
        f.id = QStringLiteral("doc-%1").arg(i);
        f.name = QStringLiteral("Document %1").arg(i);
        f.ocrText = text;
        f.categoryId = QString::number(i % 12);
        f.categoryName = QStringLiteral("Catégorie %1").arg(i % 12);
        f.createdAt = DateTime::now();
        f.remoteOnly = true;
        for (int page = 1; page <= 3; ++page)
            f.remotePages.append(QJsonObject{{QStringLiteral("page_number"), page},
                                             {QStringLiteral("extension"), QStringLiteral("jpg")},
                                             {QStringLiteral("remote_only"), true}});
        list.append(ScannedDocument(f));
    }
    return list;
}

QCoro::Task<qsizetype> merge(DocumentStore* store, QList<ScannedDocument> documents) {
    for (const ScannedDocument& document : documents)
        co_await store->saveDocument(document);
    const QList<ScannedDocument> loaded = co_await store->loadDocuments();
    co_return loaded.size();
}

QCoro::Task<> saveAll(DocumentStore* store, QList<ScannedDocument> documents) {
    for (const ScannedDocument& document : documents)
        co_await store->saveDocument(document);
}

// Seconds for the merge of `count` documents into an empty store, the file written.
double timeMerge(int count, bool withLoad, QString* filePath = nullptr) {
    TestHome home;
    const QList<ScannedDocument> documents = library(count);
    DocumentStore store;
    store.setOwnerEmail(QStringLiteral("bench@plivora.test"));
    QElapsedTimer clock;
    clock.start();
    if (withLoad) {
        auto result = runTask(merge(&store, documents), std::chrono::minutes(10));
        if (!result.finished || *result.value != count)
            return -1;
    } else {
        if (!runTask(saveAll(&store, documents), std::chrono::minutes(10)).finished)
            return -1;
    }
    if (!home.preferences().flush())
        return -1;
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (filePath) {
        // Keep the file for the reference write.
        *filePath = QDir::tempPath() + QStringLiteral("/plivora-bench-history.json");
        QFile::remove(*filePath);
        QFile::copy(home.preferencesPath(), *filePath);
    }
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    CredentialStore::setServiceName(QStringLiteral("Plivora-bench"));

    double small = 1e9, large = 1e9;
    // Best of several runs: the machine is shared, and the small case lasts a few tens of milliseconds.
    for (int run = 0; run < 9; ++run)
        small = std::min(small, timeMerge(2000, true));
    for (int run = 0; run < 3; ++run)
        large = std::min(large, timeMerge(20000, true));
    if (small <= 0 || large <= 0)
        return 1;
    std::printf("library_scaling: ours %.3f s, 2000 documents %.3f s, ratio %.2f\n", large, small,
                large / small);

    QString filePath;
    double saves = 1e9;
    for (int run = 0; run < 3; ++run)
        saves = std::min(saves, timeMerge(20000, false, &filePath));
    QFile file(filePath);
    if (saves <= 0 || !file.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray bytes = file.readAll();
    file.close();
    double write = 1e9;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer clock;
        clock.start();
        QSaveFile out(filePath + QStringLiteral(".copy"));
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
            return 1;
        write = std::min(write, clock.nsecsElapsed() / 1e9);
    }
    QFile::remove(filePath);
    QFile::remove(filePath + QStringLiteral(".copy"));
    std::printf("save_20000: ours %.3f s, QSaveFile %.3f s, ratio %.2f\n", saves, write, saves / write);
    return 0;
}
