/*
 * Feeds a SearchIndex a four-document library and checks which document ids a query returns, in
 * what order, and with what highlighted passage. The helpers build the records and categories,
 * update() writes them to a database file, and search() runs the index's task and hands back its
 * hits. Ranking rests on the days and wording given in library(), so changing a text there can
 * change several expected lists. The later tests reopen, corrupt or cut the database file and
 * expect the next update() to make searches work again.
 */
#include "services/library/search_index.h"

#include "task_runner.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The day falls in January 2025 at 09:00 UTC, so a larger day means a newer document; tests on
// order depend on it. A categoryId of std::nullopt files the document nowhere.
ScannedDocument document(const QString& id, const QString& name, const QString& text,
                         std::optional<QString> categoryId, int day) {
    ScannedDocument::Fields fields;
    fields.id = id;
    fields.name = name;
    fields.ocrText = text;
    fields.categoryId = std::move(categoryId);
    fields.createdAt = DateTime(QDateTime(QDate(2025, 1, day), QTime(9, 0), Qt::UTC));
    return ScannedDocument(std::move(fields));
}

// A small library: two invoices, a health booklet (the newest), a contract whose text holds what a
// query language would read as syntax.
QList<ScannedDocument> library() {
    // Overlaps are deliberate parts of the expectations: "EDF" is in one name and in another
    // document's text, and "école" is in two texts with different case.
    return {document("releve", QStringLiteral("Relevé EDF mars"),
                     QStringLiteral("Votre relevé d’électricité. Inscription à l’école du quartier."),
                     QStringLiteral("c1"), 10),
            document("eau", QStringLiteral("Facture eau"), QStringLiteral("Montant dû, copie envoyée à EDF."),
                     QStringLiteral("c1"), 5),
            document("sante", QStringLiteral("Carnet de santé"),
                     QStringLiteral("Vaccins à jour. ÉCOLE maternelle."), QStringLiteral("c2"), 20),
            document("contrat", QStringLiteral("Contrat"),
                     QStringLiteral("Le prix \"spécial\" NEAR OR (clause) <script>x</script> fin."),
                     std::nullopt, 1)};
}

QList<ScanCategory> categories() {
    return {ScanCategory(QStringLiteral("c1"), QStringLiteral("Factures"), 2),
            ScanCategory(QStringLiteral("c2"), QStringLiteral("Santé"), 1)};
}

// Keeps the order of the hits, so comparing the result checks ranking as well as membership.
QStringList ids(const QList<SearchIndex::Hit>& hits) {
    QStringList out;
    for (const SearchIndex::Hit& hit : hits)
        out << hit.documentId;
    return out;
}

} // namespace

class TestSearchIndex : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // The directory lives as long as the test object, so a file written by one data row is still
    // there for the next.
    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    // A failed task and a search with no hits both return an empty list; the outcome's value is
    // read only after the success check.
    QList<SearchIndex::Hit> search(SearchIndex& index, const QString& query) {
        auto outcome = runTask(index.search(query));
        if (!TASK_SUCCEEDS(outcome))
            return {};
        return *outcome.value;
    }

private slots:
    void queries_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("accents ignored") << "releve" << QStringList{"releve"};
        QTest::newRow("case and accent") << "RELEVÉ edf" << QStringList{"releve"};
        QTest::newRow("name match first") << "edf" << QStringList{"releve", "eau"};
        // "eau" (day 5) comes before the newer "releve" (day 10): its own name matches, while the
        // other matches through the category "Factures".
        QTest::newRow("prefix, category name") << "fact" << QStringList{"eau", "releve"};
        // Both match in their text only, so the date decides: day 20 before day 10.
        QTest::newRow("newest first") << "ecole" << QStringList{"sante", "releve"};
        // The words may match in different fields: "vaccins" is in the text only, "sante" in the
        // name and category.
        QTest::newRow("category and text") << "sante vaccins" << QStringList{"sante"};
        QTest::newRow("every word must match") << "edf vaccins" << QStringList{};
        QTest::newRow("quotes typed") << "\"spécial\"" << QStringList{"contrat"};
        QTest::newRow("operators typed") << "NEAR OR" << QStringList{"contrat"};
        QTest::newRow("parentheses and colon") << "(clause) prix:" << QStringList{"contrat"};
        // Typed operators carry no meaning: a leading minus does not exclude the word.
        QTest::newRow("minus and star") << "-clause*" << QStringList{"contrat"};
        QTest::newRow("markup is text") << "script" << QStringList{"contrat"};
        QTest::newRow("no match") << "zzz" << QStringList{};
        QTest::newRow("only punctuation") << "*\"():-^" << QStringList{};
        QTest::newRow("emoji") << "🙂" << QStringList{};
        QTest::newRow("empty") << "" << QStringList{};
    }
    void queries() {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        SearchIndex index(path("queries.sqlite"));
        // From the second row on, the file already holds these documents, so repeating the same
        // update must not double the hits.
        QVERIFY_TASK(runTask(index.update(library(), categories())));
        QCOMPARE(ids(search(index, query)), expected);
    }

    void passageShowsMatchesInBold() {
        SearchIndex index(path("passage.sqlite"));
        QVERIFY_TASK(runTask(index.update(library(), categories())));
        const auto hits = search(index, QStringLiteral("ecole"));
        QCOMPARE(hits.size(), 2);
        // The passage keeps the document's own spelling, accents and capitals, though the query
        // was "ecole".
        QVERIFY2(hits[0].passage.contains(QStringLiteral("<b>ÉCOLE</b>")), qPrintable(hits[0].passage));
        QVERIFY(!hits[0].nameMatch);
        const auto markup = search(index, QStringLiteral("script"));
        QCOMPARE(markup.size(), 1);
        // The document's angle brackets are escaped while the index's own bold tags stay markup,
        // so the passage can be shown as rich text.
        QVERIFY2(markup[0].passage.contains(QStringLiteral("&lt;<b>script</b>&gt;")),
                 qPrintable(markup[0].passage));
        QVERIFY(search(index, QStringLiteral("contrat")).first().nameMatch);
    }

    // Rename, move, delete, then a new process (another index on the same file) finds the same.
    void followsTheLibrary() {
        SearchIndex index(path("follow.sqlite"));
        QList<ScannedDocument> docs = library();
        QVERIFY_TASK(runTask(index.update(docs, categories())));
        // The edits come before removeAt(0), which would shift the positions of "eau" (1) and
        // "sante" (2).
        docs[1] = docs[1].withName(QStringLiteral("Quittance loyer"));
        docs[2] = docs[2].withCategory(QStringLiteral("c1"), QStringLiteral("Factures"));
        docs.removeAt(0);
        // Nothing announces the deletion: "releve" is merely absent from the new list, and that
        // must be enough to drop it.
        QVERIFY_TASK(runTask(index.update(docs, categories())));
        QCOMPARE(ids(search(index, QStringLiteral("quittance"))), QStringList{"eau"});
        // Both now match only through the category "Factures", so the newer "sante" leads.
        QCOMPARE(ids(search(index, QStringLiteral("facture"))), (QStringList{"sante", "eau"}));
        QCOMPARE(ids(search(index, QStringLiteral("releve"))), QStringList{});
        // No update() on this second index, so its hits can come only from the file.
        SearchIndex reopened(path("follow.sqlite"));
        QCOMPARE(ids(search(reopened, QStringLiteral("quittance"))), QStringList{"eau"});
    }

    void brokenCacheIsRebuilt_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not a database") << QByteArray(4096, 'x');
        QTest::newRow("empty") << QByteArray();
        // The explicit length 16 keeps the NUL inside the header; a plain C string would stop
        // before it.
        QTest::newRow("SQLite header only") << QByteArray("SQLite format 3\0", 16) + QByteArray(100, '\0');
    }
    void brokenCacheIsRebuilt() {
        QFETCH(QByteArray, bytes);
        const QString file = path("broken.sqlite");
        // All rows share this file name, so what the previous row left is removed first.
        QFile::remove(file);
        {
            // The enclosing block closes the file, which writes out its bytes before the index
            // opens it.
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(bytes);
        }
        SearchIndex index(file);
        QVERIFY(search(index, QStringLiteral("edf")).isEmpty());
        // The same index object recovers; no new instance is needed after the bad file.
        QVERIFY_TASK(runTask(index.update(library(), categories())));
        QCOMPARE(ids(search(index, QStringLiteral("edf"))), (QStringList{"releve", "eau"}));
    }

    void truncatedCacheIsRebuilt() {
        const QString file = path("cut.sqlite");
        {
            SearchIndex index(file);
            QVERIFY_TASK(runTask(index.update(library(), categories())));
        }
        // The closing job runs on the index's thread; a later index on the same file comes after it.
        {
            SearchIndex waiter(path("other.sqlite"));
            QVERIFY_TASK(runTask(waiter.search(QStringLiteral("x"))));
        }
        QFile cut(file);
        QVERIFY(cut.open(QIODevice::ReadWrite));
        // Half the file keeps its beginning, header included, so the damage is further in than in
        // the rows of brokenCacheIsRebuilt.
        QVERIFY(cut.resize(cut.size() / 2));
        cut.close();
        SearchIndex index(file);
        QVERIFY_TASK(runTask(index.update(library(), categories())));
        QCOMPARE(ids(search(index, QStringLiteral("vaccins"))), QStringList{"sante"});
    }

    void hostileTextsAndQueries() {
        SearchIndex index(path("hostile.sqlite"));
        QString nul = QStringLiteral("avant");
        // The word after the NUL must still be found, so the text may not be cut there.
        nul += QChar(0);
        nul += QStringLiteral("apres");
        QString lone = QStringLiteral("x");
        // Half of a surrogate pair has no valid UTF-8 form; the rest of the text must stay
        // searchable.
        lone += QChar(0xD800);
        lone += QStringLiteral(" surrogat");
        QList<ScannedDocument> docs{
            document("nul", QStringLiteral("Nul"), nul, std::nullopt, 1),
            document("lone", QStringLiteral("Seul"), lone, std::nullopt, 2),
            document("mixed", QStringLiteral("Смешанный 混合"), QStringLiteral("текст"), std::nullopt, 3)};
        QVERIFY_TASK(runTask(index.update(docs, {})));
        QCOMPARE(ids(search(index, QStringLiteral("surrogat"))), QStringList{"lone"});
        QCOMPARE(ids(search(index, QStringLiteral("apres"))), QStringList{"nul"});
        QCOMPARE(ids(search(index, QStringLiteral("ТЕКСТ"))), QStringList{"mixed"});
        // Only success is checked for these oversized queries, not their hits.
        QVERIFY_TASK(runTask(index.search(QString(10000, QLatin1Char('a')) + QStringLiteral(" b c"))));
        QVERIFY_TASK(runTask(index.search(QStringLiteral("a ").repeated(5000))));
    }

    void queryWords() {
        QCOMPARE(SearchIndex::queryWords(QStringLiteral("  Relevé  \"EDF\"*2025 ")),
                 (QStringList{"Relevé", "EDF", "2025"}));
        // Forty words are capped at 16, and repeats count towards the cap.
        QCOMPARE(SearchIndex::queryWords(QStringLiteral("a ").repeated(40)).size(), 16);
        // A word of 100 characters is shortened to 64, not dropped.
        QCOMPARE(SearchIndex::queryWords(QString(100, QLatin1Char('z'))).first().size(), 64);
    }
};

QTEST_GUILESS_MAIN(TestSearchIndex)
#include "tst_search_index.moc"
