// The category rules that the library load, the home screen and the category screen share: which
// category a document belongs to, and which category is the default.
#include "services/library/category_rules.h"

#include <QTest>

namespace {

// A column of strings cannot hold "no value", so this text stands for it. An empty string is
// something else: a value that was given but is empty, which has its own row.
constexpr auto kNone = "<none>";

std::optional<QString> optional(const QString& text) {
    if (text == QLatin1String(kNone))
        return std::nullopt;
    return text;
}

QList<ScanCategory> categoriesOf(const QStringList& ids) {
    QList<ScanCategory> categories;
    for (const QString& id : ids)
        categories.append(ScanCategory(id, QStringLiteral("Catégorie ") + id, 0));
    return categories;
}

} // namespace

// Both cases call CategoryRules on lists held in memory, so no store, server or window is needed.
class TstCategoryRules : public QObject {
    Q_OBJECT
private slots:
    void match_data() {
        QTest::addColumn<QString>("id");   // kNone for none
        QTest::addColumn<QString>("name"); // kNone for none
        QTest::addColumn<int>("found");    // -1 for none
        QTest::newRow("by id") << "2" << kNone << 1;
        // Id 1 stands at positions 0 and 3 of the list in match(); the first one wins.
        QTest::newRow("the first of an id") << "1" << kNone << 0;
        // The name alone would give position 0, but id 2 is found at position 1 and the name is
        // not looked at.
        QTest::newRow("id wins over name") << "2"
                                           << "Factures" << 1;
        // After trimming and without regard to case, positions 0 and 2 both match, and the earlier
        // one is taken.
        QTest::newRow("by name, case and blanks ignored") << kNone << "  FACTURES " << 0;
        QTest::newRow("by name when the id names nothing") << "9"
                                                           << "santé" << 1;
        QTest::newRow("by name when the id is empty") << ""
                                                      << "Santé" << 1;
        // Names are trimmed but ids are not: " 2 " differs from "2", and without a name nothing
        // else can match.
        QTest::newRow("ids compare exactly") << " 2 " << kNone << -1;
        QTest::newRow("a name of blanks matches nothing") << kNone << "   " << -1;
        QTest::newRow("unknown name") << "9"
                                      << "Voyages" << -1;
        QTest::newRow("nothing") << kNone << kNone << -1;
    }
    void match() {
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(int, found);
        // A name of blanks in the list too: only a name that is not empty after trimming may match it.
        const CategoryRules rules({ScanCategory("1", " Factures ", 0), ScanCategory("2", "Santé", 0),
                                   ScanCategory("3", "factures", 0), ScanCategory("1", "Double", 0),
                                   ScanCategory("4", "  ", 0)});
        QCOMPARE(rules.indexOf(optional(id), optional(name)), qsizetype(found));
        const ScanCategory* category = rules.find(optional(id), optional(name));
        // find() returns a pointer into the list that `rules` holds, so the distance from its
        // start is the position. It must agree with indexOf(), with a null pointer standing for
        // -1.
        QCOMPARE(category ? int(category - rules.categories().constData()) : -1, found);
    }

    void defaultChoice_data() {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("stored"); // kNone for none
        QTest::addColumn<QString>("chosen"); // kNone for none
        QTest::addColumn<bool>("replacesStored");
        QTest::newRow("stored one kept") << QStringList{"1", "2"} << "2"
                                         << "2" << false;
        // Id 9 is not in the list, so the first category takes its place, and the flag tells the
        // caller to store that choice.
        QTest::newRow("stored one gone") << QStringList{"1", "2"} << "9"
                                         << "1" << true;
        QTest::newRow("none stored") << QStringList{"1", "2"} << kNone << "1" << true;
        QTest::newRow("ids compare exactly") << QStringList{"1", "2"} << " 2"
                                             << "1" << true;
        // With no category left there is no id to choose. The flag is still true, so the caller
        // removes the stored one.
        QTest::newRow("empty list drops the stored one") << QStringList{} << "1" << kNone << true;
        QTest::newRow("empty list, none stored") << QStringList{} << kNone << kNone << true;
    }
    void defaultChoice() {
        QFETCH(QStringList, ids);
        QFETCH(QString, stored);
        QFETCH(QString, chosen);
        QFETCH(bool, replacesStored);
        const CategoryRules::DefaultChoice choice =
            CategoryRules(categoriesOf(ids)).defaultFor(optional(stored));
        QCOMPARE(choice.id, optional(chosen));
        QCOMPARE(choice.replacesStored, replacesStored);
    }
};

QTEST_GUILESS_MAIN(TstCategoryRules)
#include "tst_category_rules.moc"
