// The local reading of the library's scans: which documents are read and how often, where their texts
// are kept (per account, across a restart, never in the history) and when they go, and a service closed
// while it reads.
#include "services/document_store.h"
#include "services/library/library_recognition.h"
#include "services/ocr_service.h"
#include "services/store/preferences_store.h"

#include "pdf_fixtures.h"
#include "task_runner.h"
#include "test_home.h"

#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

#include <memory>

using namespace std::chrono_literals;

namespace {

const QString kEmail = QStringLiteral("ana@exemple.fr");

ScannedDocument doc(const QString& id, const QString& pdf, const QString& text = {}) {
    ScannedDocument::Fields fields;
    fields.id = id;
    fields.name = QStringLiteral("Document ") + id;
    fields.pdfPath = pdf;
    fields.ocrText = text;
    fields.createdAt = *DateTime::parse(QStringLiteral("2024-03-05T10:00:00.000"));
    fields.remoteOnly = pdf.isEmpty();
    if (pdf.isEmpty())
        fields.remotePages.append(QJsonObject{{"page_number", 1}});
    return ScannedDocument(fields);
}

// A run of the program: a store of the account and a recognition service of its own.
struct Start {
    std::shared_ptr<DocumentStore> store = std::make_shared<DocumentStore>();
    std::shared_ptr<OcrService> ocr = std::make_shared<OcrService>();
    LibraryRecognition recognition{store, ocr};
    QStringList stored; // the ids told as stored, in order

    explicit Start(const QString& email = kEmail) { store->setOwnerEmail(email); }

    QHash<QString, RecognisedText> entries(const QList<ScannedDocument>& library) {
        auto loaded = runTask(store->loadRecognisedTexts(library));
        return TASK_SUCCEEDS(loaded) ? *loaded.value : QHash<QString, RecognisedText>();
    }
    // A load's run over `library`, to its end.
    bool read(const QList<ScannedDocument>& library) {
        auto outcome =
            runTask(recognition.run(library, entries(library),
                                    [this](const QString& id, const RecognisedText&) { stored << id; }),
                    120s);
        return TASK_SUCCEEDS(outcome);
    }
};

} // namespace

class TstLibraryRecognition : public QObject {
    Q_OBJECT
private slots:
    void readsAScanOnceAndKeepsItsTextApart() {
        TestHome home;
        const QString scan = PdfFixtures::save(home.path() + "/scan.pdf",
                                               PdfFixtures::scannedTextDocument({"Facture de chauffage"}));
        const QString typed =
            PdfFixtures::save(home.path() + "/typed.pdf", PdfFixtures::textDocument({"Bulletin de salaire"}));
        const QList<ScannedDocument> library = {doc("scan", scan), doc("typed", typed, "Déjà lu"),
                                                doc("remote", QString()), doc("blank", typed, " \n ")};
        {
            Start start;
            for (const ScannedDocument& document : library)
                QVERIFY_TASK(runTask(start.store->saveDocument(document)));
            QVERIFY(start.read(library));
            // The scan and the document whose server text is blank; not the typed one nor the remote one.
            QCOMPARE(start.ocr->startedCount(), 2);
            QCOMPARE(QSet<QString>(start.stored.cbegin(), start.stored.cend()),
                     (QSet<QString>{"scan", "blank"}));
            const QHash<QString, RecognisedText> entries = start.entries(library);
            QVERIFY2(entries.value("scan").text.contains("chauffage", Qt::CaseInsensitive),
                     qPrintable(entries.value("scan").text));
            QVERIFY(entries.value("scan").finished);
            QCOMPARE(entries.value("blank").text.trimmed(), QStringLiteral("Bulletin de salaire"));
            // A second load reads nothing again.
            QVERIFY(start.read(library));
            QCOMPARE(start.ocr->startedCount(), 2);
            // The history, which a synchronisation sends, holds none of it.
            QVERIFY(!home.preferences().getString(start.store->_historyKey())->contains("chauffage"));
            const auto history = runTask(start.store->loadDocuments());
            QVERIFY_TASK(history);
            for (const ScannedDocument& document : *history.value)
                QVERIFY(!document.ocrText().contains("chauffage"));
        }
        // A later start of the program keeps the text and reads nothing again; another account has none.
        home.reopenPreferences();
        Start later;
        QVERIFY(later.entries(library).value("scan").text.contains("chauffage", Qt::CaseInsensitive));
        QVERIFY(later.read(library));
        QCOMPARE(later.ocr->startedCount(), 0);
        Start other(QStringLiteral("bob@exemple.fr"));
        QVERIFY(other.entries(library).isEmpty());
    }

    // A PDF that cannot be read: one attempt per start of the program, kMaxFailures in all.
    void failedAttemptsAreRetriedAtLaterStarts() {
        TestHome home;
        const QString broken = home.writeFile("broken.pdf", "%PDF-1.4 pas un PDF");
        const QList<ScannedDocument> library = {doc("broken", broken)};
        QVERIFY_TASK(runTask(Start().store->saveDocument(library[0])));
        for (int run = 1; run <= LibraryRecognition::kMaxFailures + 1; ++run) {
            Start start;
            QVERIFY(start.read(library));
            QVERIFY(start.read(library)); // the same start: not again
            const bool tried = run <= LibraryRecognition::kMaxFailures;
            QCOMPARE(start.ocr->startedCount(), tried ? 1 : 0);
            const RecognisedText entry = start.entries(library).value("broken");
            QVERIFY(!entry.finished);
            QCOMPARE(entry.failures, std::min(run, LibraryRecognition::kMaxFailures));
        }
    }

    // An entry goes with its document: deleted, or no longer in the library; one for a document that
    // is not stored is not kept.
    void entriesGoWithTheirDocuments() {
        TestHome home;
        Start start;
        const QList<ScannedDocument> library = {doc("a", home.writeFile("a.pdf", "%PDF")),
                                                doc("b", home.writeFile("b.pdf", "%PDF"))};
        for (const ScannedDocument& document : library)
            QVERIFY_TASK(runTask(start.store->saveDocument(document)));
        for (const char* id : {"a", "b", "ghost"})
            QVERIFY_TASK(
                runTask(start.store->saveRecognisedText(QString::fromLatin1(id), {"texte", true, 0})));
        QCOMPARE(start.entries(library).keys().size(), 2);
        QVERIFY_TASK(runTask(start.store->deleteDocument(library[0])));
        QCOMPARE(start.entries({library[1]}).keys(), QStringList{"b"});
        QCOMPARE(start.entries({}).size(), 0);
        QVERIFY(!home.preferences().contains(start.store->_recognisedKey()));
    }

    // The preferences replaced while a text is being encoded for them (the end of a test home, an
    // account's store swapped): the text read from the old ones is not written into the new ones.
    void preferencesReplacedWhileStoring() {
        TestHome home;
        DocumentStore store;
        auto old = std::make_unique<PreferencesStore>(home.path() + "/old-preferences.json");
        PreferencesStore::install(old.get());
        const ScannedDocument document = doc("a", home.writeFile("a.pdf", "%PDF"));
        QVERIFY_TASK(runTask(store.saveDocument(document)));
        QVERIFY_TASK(runTask(store.loadRecognisedTexts({document})));
        // Every worker of the pool held: the text's encoding waits until the preferences are replaced.
        QThreadPool* pool = QThreadPool::globalInstance();
        const int workers = pool->maxThreadCount();
        QSemaphore held;
        QSemaphore go;
        for (int i = 0; i < workers; ++i)
            pool->start([&held, &go] {
                held.release();
                go.acquire();
            });
        held.acquire(workers);
        QCoro::Task<> saving = store.saveRecognisedText(QStringLiteral("a"), {"texte", true, 0});
        old.reset();
        PreferencesStore::install(&home.preferences());
        go.release(workers);
        const auto saved = runTask(std::move(saving));
        QVERIFY(saved.threw());
        QVERIFY(!home.preferences().contains(store._recognisedKey()));
    }

    // Closing the service while it reads a scan: the run ends and nothing of it is kept.
    void closedWhileReadingKeepsNothing() {
        TestHome home;
        const QString scan = PdfFixtures::save(
            home.path() + "/scan.pdf", PdfFixtures::scannedTextDocument({"Facture", "Quittance", "Relevé"}));
        const QList<ScannedDocument> library = {doc("scan", scan)};
        auto start = std::make_unique<Start>();
        QVERIFY_TASK(runTask(start->store->saveDocument(library[0])));
        bool ended = false;
        auto run = [](Start* start, QList<ScannedDocument> library, bool* ended) -> QCoro::Task<> {
            co_await start->recognition.run(
                library, {}, [start](const QString& id, const RecognisedText&) { start->stored << id; });
            *ended = true;
        };
        QCoro::Task<> running = run(start.get(), library, &ended);
        QVERIFY(waitUntil([&] { return start->ocr->isRecognising(); }, 20s));
        start->ocr->close();
        QVERIFY(waitUntil([&] { return ended; }, 20s));
        QVERIFY(!start->ocr->isRecognising());
        QVERIFY(start->stored.isEmpty());
        QVERIFY(start->entries(library).isEmpty());
        // A closed service refuses at once.
        QVERIFY(runTask(start->ocr->recognise(scan)).threw());
    }
};

QTEST_MAIN(TstLibraryRecognition)
#include "tst_library_recognition.moc"
