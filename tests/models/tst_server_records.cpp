// The server's objects as records: folders and shares read key by key with their fallbacks, and the
// server's form of a document in both directions.
#include "models/folder.h"
#include "models/json_text.h"
#include "models/server_document.h"
#include "models/share.h"

#include <QJsonArray>
#include <QTest>

namespace {

// JsonText keeps the spelling of numbers, which the rows expecting "7.0" and "1.0" depend on.
QJsonObject object(const QByteArray& json) {
    return JsonText::parse(json).object();
}

// Stands for an absent optional in the data tables, whose QString columns could not otherwise tell
// "absent" from "empty". No row may use it as a real value.
constexpr auto kNone = "<none>";

QString orNone(const std::optional<QString>& text) {
    return text.value_or(QString::fromLatin1(kNone));
}

} // namespace

class TstServerRecords : public QObject {
    Q_OBJECT
private slots:
    // A folder is read whatever the object holds: each key has its own fallback, and a null is
    // treated like a missing key.
    void folderFromJson_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("id"); // kNone for none
        QTest::addColumn<QString>("name");
        // What the user sees, which differs from the name only when that is empty: "Dossier" then
        // takes its place.
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("categoryIds");
        // Kept apart from the length of categoryIds because the two can differ. For
        // ["2",1,"2",{"x":1},null,1.0] the count is 6, while the ids are the four distinct texts
        // "2", "1", {"x":1} and "1.0": the second "2" and the null are left out, and 1 and 1.0
        // differ as text.
        QTest::addColumn<qsizetype>("categoryCount");
        // Text rather than a number, since the value is passed on as sent: 2.5 stays "2.5" and the
        // string "3" stays "3".
        QTest::addColumn<QString>("shareCount");
        QTest::newRow("every key")
            << QByteArray(R"({"id":7,"name":"Impôts","category_ids":["1",2],"share_count":1})") << "7"
            << "Impôts"
            << "Impôts" << QStringList{"1", "2"} << qsizetype(2) << "1";
        QTest::newRow("no key") << QByteArray("{}") << kNone << ""
                                << "Dossier" << QStringList{} << qsizetype(0) << "0";
        QTest::newRow("nulls") << QByteArray(
                                      R"({"id":null,"name":null,"category_ids":null,"share_count":null})")
                               << kNone << ""
                               << "Dossier" << QStringList{} << qsizetype(0) << "0";
        // The stored name stays empty; only the displayed one is replaced.
        QTest::newRow("empty name") << QByteArray(R"({"id":"a","name":""})") << "a"
                                    << ""
                                    << "Dossier" << QStringList{} << qsizetype(0) << "0";
        // Counted as sent; chosen once each, by text form, without the null.
        QTest::newRow("repeats and odd ids")
            << QByteArray(R"({"category_ids":["2",1,"2",{"x":1},null,1.0]})") << kNone << ""
            << "Dossier" << QStringList{"2", "1", R"({"x":1})", "1.0"} << qsizetype(6) << "0";
        // A string where a list belongs gives no ids and a count of 0, without splitting at the
        // comma and without losing the other keys.
        QTest::newRow("ids not a list")
            << QByteArray(R"({"category_ids":"1,2","share_count":"3"})") << kNone << ""
            << "Dossier" << QStringList{} << qsizetype(0) << "3";
        QTest::newRow("scalars as text") << QByteArray(R"({"id":7.0,"name":12,"share_count":2.5})") << "7.0"
                                         << "12"
                                         << "12" << QStringList{} << qsizetype(0) << "2.5";
    }
    void folderFromJson() {
        QFETCH(QByteArray, json);
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QFETCH(QStringList, categoryIds);
        QFETCH(qsizetype, categoryCount);
        QFETCH(QString, shareCount);
        const Folder folder = Folder::fromJson(object(json));
        QCOMPARE(orNone(folder.id()), id);
        // idText() flattens the optional: no id becomes an empty string, so only id() can tell the
        // two apart.
        QCOMPARE(folder.idText(), id == QLatin1String(kNone) ? QString() : id);
        QCOMPARE(folder.name(), name);
        QCOMPARE(folder.displayName(), shown);
        QCOMPARE(folder.categoryIds(), categoryIds);
        QCOMPARE(folder.categoryCount(), categoryCount);
        QCOMPARE(folder.shareCount(), shareCount);
    }

    // Shares follow the folders' rule of one fallback per key. A missing id is an empty string
    // here, but a missing folder_id stays an absent optional.
    void shareFromJson_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("folderId"); // kNone for none
        QTest::addColumn<QString>("label");
        // The label, or "Partage" when the label is empty or missing; the label itself is left
        // empty.
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("hasPassword");
        QTest::addColumn<QString>("url");
        // In JSON "\/" is only another way to write a slash, so the url comes out without
        // backslashes.
        QTest::newRow("every key")
            << QByteArray(
                   R"({"id":9,"folder_id":7,"label":"Famille","email":"ada@exemple.fr","has_password":true,"share_url":"https:\/\/x.test/s/a"})")
            << "9"
            << "7"
            << "Famille"
            << "Famille"
            << "ada@exemple.fr" << true << "https://x.test/s/a";
        QTest::newRow("no key") << QByteArray("{}") << "" << kNone << ""
                                << "Partage"
                                << "" << false << "";
        QTest::newRow("nulls")
            << QByteArray(
                   R"({"id":null,"folder_id":null,"label":null,"email":null,"has_password":null,"share_url":null})")
            << "" << kNone << ""
            << "Partage"
            << "" << false << "";
        // Only the boolean true protects a link.
        QTest::newRow("password as text")
            << QByteArray(R"({"label":"","has_password":"true"})") << "" << kNone << ""
            << "Partage"
            << "" << false << "";
        // The number 1 does not count as a password flag either, while folder_id given as text is
        // taken as it is.
        QTest::newRow("password as number") << QByteArray(R"({"has_password":1,"folder_id":"404"})") << ""
                                            << "404"
                                            << ""
                                            << "Partage"
                                            << "" << false << "";
    }
    void shareFromJson() {
        QFETCH(QByteArray, json);
        QFETCH(QString, id);
        QFETCH(QString, folderId);
        QFETCH(QString, label);
        QFETCH(QString, title);
        QFETCH(QString, email);
        QFETCH(bool, hasPassword);
        QFETCH(QString, url);
        const Share share = Share::fromJson(object(json));
        QCOMPARE(share.id(), id);
        QCOMPARE(orNone(share.folderId()), folderId);
        QCOMPARE(share.label(), label);
        QCOMPARE(share.title(), title);
        QCOMPARE(share.email(), email);
        QCOMPARE(share.hasPassword(), hasPassword);
        QCOMPARE(share.shareUrl(), url);
    }

    // Server keys differ from those the client stores: client_id, title and created_at become id,
    // name and createdAt.
    void serverDocumentFromJson_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ocrText");
        QTest::addColumn<QString>("categoryId");   // kNone for none
        QTest::addColumn<QString>("categoryName"); // kNone for none
        QTest::addColumn<QString>("createdAt");    // "" for about now
        // Blanks around the category name are kept. The date has no zone, so it stays local and is
        // written without a Z.
        QTest::newRow("every key")
            << QByteArray(
                   R"({"client_id":12,"title":"Facture","ocr_text":"Total","category_id":3,"category_name":" Impôts ","created_at":"2024-03-05 14:07:09"})")
            << "12"
            << "Facture"
            << "Total"
            << "3"
            << " Impôts "
            << "2024-03-05T14:07:09.000";
        // A missing client_id gives an empty id, not the text "null" that
        // ScannedDocument::fromJson uses.
        QTest::newRow("no key") << QByteArray("{}") << ""
                                << "Document"
                                << "" << kNone << kNone << "";
        QTest::newRow("nulls")
            << QByteArray(
                   R"({"client_id":null,"title":null,"ocr_text":null,"category_id":null,"category_name":null,"created_at":null})")
            << ""
            << "Document"
            << "" << kNone << kNone << "";
        // An empty category_id is kept as an empty id, which is not the same as none. The
        // unreadable date falls back to now without failing the record.
        QTest::newRow("unreadable date, numbers as text")
            << QByteArray(R"({"client_id":"d1","title":7.5,"category_id":"","created_at":"hier"})") << "d1"
            << "7.5"
            << ""
            << "" << kNone << "";
        // 14:07:09.5 at +01:00 is 13:07:09.500 in UTC.
        QTest::newRow("UTC date") << QByteArray(R"({"created_at":"2024-03-05T14:07:09.5+01:00"})") << ""
                                  << "Document"
                                  << "" << kNone << kNone << "2024-03-05T13:07:09.500Z";
    }
    void serverDocumentFromJson() {
        QFETCH(QByteArray, json);
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(QString, ocrText);
        QFETCH(QString, categoryId);
        QFETCH(QString, categoryName);
        QFETCH(QString, createdAt);
        const QJsonObject server = object(json);
        const ScannedDocument document = ServerDocument::fromJson(server);
        // clientId() reads the raw object without building a document, and must agree with the id
        // the document gets.
        QCOMPARE(ServerDocument::clientId(server), id);
        QCOMPARE(document.id(), id);
        QCOMPARE(document.name(), name);
        QCOMPARE(document.ocrText(), ocrText);
        QCOMPARE(orNone(document.categoryId()), categoryId);
        QCOMPARE(orNone(document.categoryName()), categoryName);
        // A fallback to the clock cannot be compared exactly, hence the five-second margin; rows
        // with a readable date are checked to the microsecond.
        if (createdAt.isEmpty())
            QVERIFY(qAbs(document.createdAt().toQDateTime().secsTo(QDateTime::currentDateTime())) < 5);
        else
            QCOMPARE(document.createdAt().toText(), createdAt);
        // The server's values only: files, the remote-only flag and the pages are the callers'.
        QVERIFY(document.pdfPath().isEmpty() && document.imagePaths().isEmpty());
        QVERIFY(!document.remoteOnly());
        QVERIFY(document.remotePages().isEmpty());
    }

    // Pages come from the "pages" list when it has entries, otherwise from "page_count". A wrong
    // type in the key that is used makes the whole read fail, and the fault tells which key it
    // was.
    void serverDocumentPages_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("pages"); // -1: unreadable
        // Holds the enum as an int, which a data column can store and QCOMPARE can print without
        // further registration.
        QTest::addColumn<int>("fault");
        const int none = int(ServerDocument::PagesFault::None);
        const int pages = int(ServerDocument::PagesFault::Pages);
        const int count = int(ServerDocument::PagesFault::PageCount);
        // The list wins over the count: 7 and "x" are dropped, two objects remain, and the 9 is
        // not looked at.
        QTest::newRow("objects only, count ignored")
            << QByteArray(R"({"pages":[{"n":1},7,"x",{"n":2}],"page_count":9})") << 2 << none;
        // An empty list gives way to the count, so three pages are made up from the number alone.
        QTest::newRow("empty pages, count") << QByteArray(R"({"pages":[],"page_count":3})") << 3 << none;
        // Read by its value, unlike a category's document_count, where an exponent gives 0.
        QTest::newRow("count written 1e1") << QByteArray(R"({"page_count":1e1})") << 10 << none;
        // A null count means no pages and is no fault, whereas a null "pages" in a row below is
        // one.
        QTest::newRow("count null") << QByteArray(R"({"page_count":null})") << 0 << none;
        QTest::newRow("nothing") << QByteArray("{}") << 0 << none;
        // The usable page_count does not rescue a "pages" key that is present but not a list.
        QTest::newRow("pages null") << QByteArray(R"({"pages":null,"page_count":2})") << -1 << pages;
        QTest::newRow("pages object") << QByteArray(R"({"pages":{"n":1}})") << -1 << pages;
        QTest::newRow("count text") << QByteArray(R"({"page_count":"3"})") << -1 << count;
        // There is an upper bound, so a bogus count cannot make the client build a huge list of
        // pages.
        QTest::newRow("count beyond any document") << QByteArray(R"({"page_count":100001})") << -1 << count;
    }
    void serverDocumentPages() {
        QFETCH(QByteArray, json);
        QFETCH(int, pages);
        QFETCH(int, fault);
        const QJsonObject server = object(json);
        // Starts at a fault so that a successful read has to write None itself; starting at None
        // would hide a call that never sets it.
        ServerDocument::PagesFault said = ServerDocument::PagesFault::PageCount;
        const std::optional<QList<QJsonObject>> read = ServerDocument::pages(server, &said);
        QCOMPARE(int(said), fault);
        QCOMPARE(read ? int(read->size()) : -1, pages);
        // Looks at the "pages" key only, so a bad page_count still counts as readable here.
        QCOMPARE(ServerDocument::hasReadablePages(server), fault != int(ServerDocument::PagesFault::Pages));
        // Pages made from a count are numbered from 1 and marked as remote jpg images. Rows whose
        // list holds objects are skipped, since those objects come back as the server sent them.
        if (read && !json.contains("\"pages\":[{"))
            for (int i = 0; i < read->size(); ++i)
                QCOMPARE((*read)[i],
                         (QJsonObject{{"page_number", i + 1}, {"extension", "jpg"}, {"remote_only", true}}));
    }

    // What the document screen hands the download reads back as the same document; the description the
    // client sends has its own page count and key order.
    void serverDocumentBothWays_data() {
        QTest::addColumn<bool>("withCategory");
        QTest::addColumn<QStringList>("images");
        // Two local images against the three remote pages set below, so the two page counts cannot
        // be mistaken for each other.
        QTest::newRow("filed, with its page images") << true << QStringList{"/tmp/p1.png", "/tmp/p2.png"};
        // Described with no pages, though the server has three.
        QTest::newRow("filed nowhere, no local image") << false << QStringList{};
    }
    void serverDocumentBothWays() {
        QFETCH(bool, withCategory);
        QFETCH(QStringList, images);
        ScannedDocument::Fields f;
        // The blank, plus sign and accent must come through unchanged, as nothing here is
        // URL-encoded.
        f.id = QStringLiteral("doc 1+é");
        f.name = QStringLiteral("Facture «été»");
        f.pdfPath = QStringLiteral("/tmp/x.pdf");
        f.imagePaths = images;
        f.ocrText = QStringLiteral("ligne\ndeux");
        if (withCategory) {
            f.categoryId = QStringLiteral("7");
            f.categoryName = QStringLiteral("Impôts");
        }
        // The extra 456 µs show that the date survives its trip through text at full precision.
        f.createdAt = DateTime(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 120), Qt::UTC), 456);
        f.remotePages = {QJsonObject{{"page_number", 1}}, QJsonObject{{"page_number", 2}},
                         QJsonObject{{"page_number", 3}}};
        const ScannedDocument document(f);

        const QJsonObject server = ServerDocument::toJson(document);
        // This form counts the remote pages, three in both rows, however many images are on disk.
        QCOMPARE(server.value("page_count"), QJsonValue(3));
        // A missing key would read as undefined, not null, so this also checks that both category
        // keys are written when the document is filed nowhere.
        QCOMPARE(server.value("category_id").isNull(), !withCategory);
        QCOMPARE(server.value("category_name").isNull(), !withCategory);
        // The local pdf and image paths are not compared: fromJson leaves them empty, as the
        // caller has to fill them in.
        const ScannedDocument back = ServerDocument::fromJson(server);
        QCOMPARE(back.id(), document.id());
        QCOMPARE(back.name(), document.name());
        QCOMPARE(back.ocrText(), document.ocrText());
        QCOMPARE(back.categoryId(), document.categoryId());
        QCOMPARE(back.categoryName(), document.categoryName());
        QCOMPARE(back.createdAt(), document.createdAt());
        // Pages are fetched by their own call because fromJson does not put them in the document;
        // the server's objects come back whole.
        QCOMPARE(ServerDocument::pages(server), std::optional(document.remotePages()));

        // Prepared as JSON, quotes included, so that null can be spliced in bare.
        const QByteArray category = withCategory ? QByteArray(R"("7")") : QByteArray("null");
        // The description counts local images instead, 2 or 0 where toJson said 3, and has neither
        // category name nor date. Comparing text rather than objects also fixes the key order.
        QCOMPARE(JsonWriter::object(ServerDocument::description(document)),
                 R"({"client_id":"doc 1+é","title":"Facture «été»","page_count":)" +
                     QByteArray::number(images.size()) + R"(,"ocr_text":"ligne\ndeux","category_id":)" +
                     category + "}");
    }
};

QTEST_GUILESS_MAIN(TstServerRecords)
#include "tst_server_records.moc"
