// Records and their JSON forms: defaults per key, failures, key order, date-time texts.
#include "models/date_time.h"
#include "models/json_text.h"
#include "models/scan_category.h"
#include "models/scanned_document.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {
// Reads through JsonText rather than QJsonDocument, so a number keeps the form it was written in,
// such as 7.0.
QJsonObject object(const char* json) {
    return JsonText::parse(json).object();
}
} // namespace

class TstModels : public QObject {
    Q_OBJECT
private slots:
    // A null list counts as an empty one and does not fail the record, unlike the wrong types in
    // documentFailsOnWrongListTypes.
    void documentDefaults() {
        const auto doc = ScannedDocument::fromJson(object(R"({"imagePaths":null,"remoteOnly":"true"})"));
        QVERIFY(doc);
        // A missing id becomes the four-letter text "null", not an empty string.
        QCOMPARE(doc->id(), QStringLiteral("null"));
        QCOMPARE(doc->name(), QStringLiteral("Document"));
        QCOMPARE(doc->pdfPath(), QString());
        QVERIFY(doc->imagePaths().isEmpty());
        QCOMPARE(doc->categoryId(), std::nullopt);
        QCOMPARE(doc->categoryName(), std::nullopt);
        QVERIFY(!doc->remoteOnly()); // the string "true" is not the boolean
        // With no createdAt the record takes the current time, so the check allows five seconds;
        // the next line but one shows that time is local, not UTC.
        QVERIFY(qAbs(doc->createdAt().toQDateTime().secsTo(QDateTime::currentDateTime())) < 5);
        QVERIFY(!doc->createdAt().isUtc());
    }

    // Scalars where text is expected are converted, not refused: 12 becomes "12", 7.5 becomes
    // "7.5", and list entries follow the same rule.
    void documentTextForms() {
        const auto doc = ScannedDocument::fromJson(object(
            R"({"id":12,"name":7.5,"categoryId":3,"imagePaths":["a",2,true],"remotePages":[5,{"page_number":1},"x"]})"));
        QVERIFY(doc);
        QCOMPARE(doc->id(), QStringLiteral("12"));
        QCOMPARE(doc->name(), QStringLiteral("7.5"));
        QCOMPARE(doc->categoryId(), QStringLiteral("3"));
        QCOMPARE(doc->imagePaths(), QStringList({"a", "2", "true"}));
        // Entries that are not objects are dropped one by one; 5 and "x" go and the object stays.
        QCOMPARE(doc->remotePages().size(), 1);
        QCOMPARE(doc->remotePages()[0].value("page_number").toInt(), 1);
        // The three image paths give the count; the one remote page is not added to it.
        QCOMPARE(doc->pageCount(), 3);
    }

    void documentFailsOnWrongListTypes_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("imagePaths string") << QByteArray(R"({"imagePaths":"a.png"})");
        QTest::newRow("imagePaths object") << QByteArray(R"({"imagePaths":{}})");
        QTest::newRow("remotePages number") << QByteArray(R"({"remotePages":3})");
    }
    // One list of the wrong type makes the whole document unreadable, so fromJson returns nothing
    // rather than a record with an empty list.
    void documentFailsOnWrongListTypes() {
        QFETCH(QByteArray, json);
        QVERIFY(!ScannedDocument::fromJson(QJsonDocument::fromJson(json).object()));
    }

    void documentJsonOrderAndRoundTrip() {
        ScannedDocument::Fields f;
        f.id = "d1";
        f.name = "Facture «été»";
        f.pdfPath = "/tmp/x.pdf";
        f.imagePaths = {"/tmp/p1.png"};
        f.ocrText = "ligne\n\"deux\"\t\\";
        f.categoryName = "Impôts";
        // QDateTime stops at milliseconds, so the microseconds travel beside it: 120 ms and 456 µs
        // are written as ".120456". Local time gets no trailing Z.
        f.createdAt = DateTime(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 120), Qt::LocalTime), 456);
        const ScannedDocument doc(f);
        const QByteArray text = doc.toJsonText();
        const QByteArray expected =
            "{\"id\":\"d1\",\"name\":\"Facture «été»\",\"pdfPath\":\"/tmp/x.pdf\","
            "\"imagePaths\":[\"/tmp/"
            "p1.png\"],\"ocrText\":\"ligne\\n\\\"deux\\\"\\t\\\\\",\"categoryId\":null,"
            "\"categoryName\":\"Impôts\",\"createdAt\":\"2024-03-05T14:07:09.120456\",\"remoteOnly\":false,"
            "\"remotePages\":[]}";
        // Compared byte by byte, so key order, escapes and the explicit null of categoryId are all
        // part of the stored form.
        QCOMPARE(text, expected);
        // toJson gives the same members in the same order.
        QCOMPARE(JsonWriter::object(doc.toJson()), text);
        const auto back = ScannedDocument::fromJson(QJsonDocument::fromJson(text).object());
        QVERIFY(back);
        QCOMPARE(back->toJsonText(), text);
        QCOMPARE(back->createdAt(), doc.createdAt());
        // A null category comes back as none, not as the text "null" that a missing id gets.
        QCOMPARE(back->categoryId(), std::nullopt);
        QVERIFY(back->remotePages().isEmpty());
    }

    // A category never fails to read in these rows: a missing id becomes "null", a missing name
    // "Catégorie", and an unusable count 0.
    void categoryFromJson_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("count");
        QTest::newRow("numbers") << QByteArray(R"({"id":12,"name":"Factures","document_count":7})") << "12"
                                 << "Factures" << qint64(7);
        // Blanks around a count sent as text are ignored.
        QTest::newRow("count string") << QByteArray(R"({"id":"a","document_count":" 7 "})") << "a"
                                      << "Catégorie" << qint64(7);
        // A fraction is not rounded or cut to 7; it counts as no integer and gives 0.
        QTest::newRow("count fraction") << QByteArray(R"({"id":"a","document_count":7.5})") << "a"
                                        << "Catégorie" << qint64(0);
        // Hexadecimal text is accepted: 0x1F is 1 × 16 + 15 = 31.
        QTest::newRow("count hex") << QByteArray(R"({"document_count":"0x1F"})") << "null"
                                   << "Catégorie" << qint64(31);
        // A sign is accepted too, and a negative count is kept as it is.
        QTest::newRow("count signed") << QByteArray(R"({"document_count":"-3"})") << "null"
                                      << "Catégorie" << qint64(-3);
        QTest::newRow("count empty") << QByteArray(R"({"document_count":""})") << "null"
                                     << "Catégorie" << qint64(0);
        QTest::newRow("count bool") << QByteArray(R"({"document_count":true})") << "null"
                                    << "Catégorie" << qint64(0);
        // Numbers as the server wrote them: 7.0 is no integer, so neither a count nor the id "7".
        QTest::newRow("count 7.0") << QByteArray(R"({"id":7.0,"document_count":7.0})") << "7.0"
                                   << "Catégorie" << qint64(0);
        // An exponent makes a number a non-integer as a decimal point does: 1E0 gives the count 0,
        // and 1e2 as an id is spelled "100.0".
        QTest::newRow("id 1e2") << QByteArray(R"({"id":1e2,"document_count":1E0})") << "100.0"
                                << "Catégorie" << qint64(0);
        // An id too large for 64 bits keeps every digit; going through a double would lose most of
        // them.
        QTest::newRow("id beyond 64 bits")
            << QByteArray(R"({"id":123456789012345678901234567890})") << "123456789012345678901234567890"
            << "Catégorie" << qint64(0);
    }
    void categoryFromJson() {
        QFETCH(QByteArray, json);
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(qint64, count);
        // The rows with 7.0 and 1e2 need this reader; after Qt's own, 7.0 could not be told from
        // 7.
        const ScanCategory category = ScanCategory::fromJson(JsonText::parse(json).object());
        QCOMPARE(category.id(), id);
        QCOMPARE(category.name(), name);
        QCOMPARE(category.documentCount(), count);
    }

    void categoryJson() {
        // The id stays a quoted string even when it looks like a number, while the count is
        // written bare.
        QCOMPARE(ScanCategory("7", "Reçus", 3).toJsonText(),
                 QByteArray(R"({"id":"7","name":"Reçus","document_count":3})"));
    }

    void textForms() {
        QCOMPARE(JsonText::of(QJsonValue(qint64(12))), QStringLiteral("12"));
        QCOMPARE(JsonText::of(QJsonValue(7.25)), QStringLiteral("7.25"));
        QCOMPARE(JsonText::of(QJsonValue(0.1)), QStringLiteral("0.1"));
        // The exponent has no leading zero, unlike the "1e-07" that printf would give.
        QCOMPARE(JsonText::of(QJsonValue(1e-7)), QStringLiteral("1e-7"));
        QCOMPARE(JsonText::of(QJsonValue(false)), QStringLiteral("false"));
        // Null has no text form, so callers have to choose their own fallback.
        QCOMPARE(JsonText::of(QJsonValue()), std::nullopt);
        QVERIFY(JsonText::isTrue(QJsonValue(true)));
        // Only the JSON boolean counts as true; 1 and "true" do not.
        QVERIFY(!JsonText::isTrue(QJsonValue(1)));
        QVERIFY(!JsonText::isTrue(QJsonValue(QStringLiteral("true"))));
    }

    // The reader keeps what Qt's would lose, and nothing else changes: strings (even with the mark's
    // characters but no number after them), other numbers and the written form.
    void numberLexemes() {
        const QJsonObject read =
            JsonText::parse("{\"a\":7.0,\"b\":7,\"c\":7.5,\"d\":\"7.0\",\"e\":[-0.0,1e21],"
                            "\"f\":\"\\uE000\\uE001x\",\"g\":\"x\\\"7.0\"}")
                .object();
        QCOMPARE(JsonText::of(read.value("a")), QStringLiteral("7.0"));
        QCOMPARE(JsonText::of(read.value("b")), QStringLiteral("7"));
        QCOMPARE(JsonText::of(read.value("c")), QStringLiteral("7.5"));
        QCOMPARE(JsonText::of(read.value("d")), QStringLiteral("7.0"));
        QVERIFY(read.value("d").isString());
        // The text form is normalised to "1e+21", though writing the value back below gives the
        // original 1e21.
        QCOMPARE(JsonText::of(read.value("e").toArray().at(1)), QStringLiteral("1e+21"));
        // Reads the numeric value whatever the spelling; the string "7.0" on the next line is not
        // a number.
        QCOMPARE(JsonText::number(read.value("a")), std::optional<double>(7.0));
        QCOMPARE(JsonText::number(read.value("d")), std::nullopt);
        QCOMPARE(JsonText::of(read.value("f")), QString::fromUtf16(u"\uE000\uE001x"));
        QCOMPARE(JsonText::of(read.value("g")), QStringLiteral("x\"7.0"));
        // Written back as the numbers they were.
        QCOMPARE(JsonWriter::value(read.value("e")), QByteArray("[-0.0,1e21]"));
        QCOMPARE(JsonWriter::value(read.value("a")), QByteArray("7.0"));
    }

    void dateTimeParse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("written");
        // The written form has a T separator and at least three fraction digits, whatever the
        // input had.
        QTest::newRow("blank separator") << "2024-03-05 14:07:09" << true << "2024-03-05T14:07:09.000";
        QTest::newRow("date only") << "2024-03-05" << true << "2024-03-05T00:00:00.000";
        QTest::newRow("compact") << "20240305T1407" << true << "2024-03-05T14:07:00.000";
        // The seventh digit is cut, not rounded: .1234567 gives .123456 and not .123457.
        QTest::newRow("micro") << "2024-03-05T14:07:09.1234567" << true << "2024-03-05T14:07:09.123456";
        QTest::newRow("comma fraction") << "2024-03-05T14:07:09,5" << true << "2024-03-05T14:07:09.500";
        QTest::newRow("utc") << "2024-03-05T14:07:09Z" << true << "2024-03-05T14:07:09.000Z";
        // An offset is converted to UTC and then forgotten: 14:07:09 minus 2:30 is 11:37:09Z.
        QTest::newRow("offset") << "2024-03-05T14:07:09+02:30" << true << "2024-03-05T11:37:09.000Z";
        // A negative offset is added back: 01:00 at -01 is 02:00Z.
        QTest::newRow("offset hours blank")
            << "2024-03-05T01:00:00 -01" << true << "2024-03-05T02:00:00.000Z";
        QTest::newRow("big year") << "+012345-01-02" << true << "+012345-01-02T00:00:00.000";
        QTest::newRow("year 0") << "0000-01-01" << true << "0000-01-01T00:00:00.000";
        // Four digits are accepted for a negative year, but it is written with a sign and six
        // digits.
        QTest::newRow("ISO year -1") << "-0001-01-01" << true << "-000001-01-01T00:00:00.000";
        // Day 0 is the day before the 1st, so this steps back into December of the year before.
        QTest::newRow("year 0 carries back") << "0000-01-00" << true << "-000001-12-31T00:00:00.000";
        // Out-of-range months carry over instead of failing: month 13 of 2024 is January 2025.
        QTest::newRow("month overflow") << "2024-13-01" << true << "2025-01-01T00:00:00.000";
        QTest::newRow("garbage") << "hier" << false << "";
        QTest::newRow("trailing") << "2024-03-05T14:07:09x" << false << "";
        // A year needs at least four digits; no century is assumed.
        QTest::newRow("short year") << "24-03-05" << false << "";
        QTest::newRow("empty") << "" << false << "";
    }
    void dateTimeParse() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QString, written);
        const auto parsed = DateTime::parse(text);
        // The written text is compared only for valid rows, so the empty string in the others is a
        // placeholder.
        QCOMPARE(parsed.has_value(), valid);
        if (valid)
            QCOMPARE(parsed->toText(), written);
    }

    void isoYearsBeforeOne() {
        // ISO year 0 is 1 BC and -1 is 2 BC; QDate counts 1 BC as -1.
        QCOMPARE(DateTime::parse(u"0000-03-01")->toQDateTime().date(), QDate(-1, 3, 1));
        // For years up to 0, QDate's year is the ISO year minus one: -1 becomes -2.
        QCOMPARE(DateTime::parse(u"-0001-03-01")->toQDateTime().date(), QDate(-2, 3, 1));
        // The same shift in reverse when writing, so a date before year 1 survives a round trip.
        QCOMPARE(DateTime(QDateTime(QDate(-2, 3, 1), QTime(0, 0), Qt::UTC)).toText(),
                 QStringLiteral("-000001-03-01T00:00:00.000Z"));
    }

    // An unreadable date does not fail the document, unlike a list of the wrong type; the current
    // time replaces it.
    void unreadableDateIsNow() {
        const auto doc = ScannedDocument::fromJson(object(R"({"createdAt":"n/a"})"));
        QVERIFY(doc);
        QVERIFY(qAbs(doc->createdAt().toQDateTime().secsTo(QDateTime::currentDateTime())) < 5);
    }
};

QTEST_GUILESS_MAIN(TstModels)
#include "tst_models.moc"
