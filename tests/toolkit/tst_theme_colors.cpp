/*
 * Checks the theme's colour constants against a JSON record, the French texts of Qt's own widgets,
 * and the contrast of colour pairs. initTestCase loads the record into m_record, which the seed,
 * role and palette tests then read through parse. The contrast test runs once for each row that
 * its _data function adds, computing the ratio from the relative luminance of both colours.
 */
#include <toolkit/theme.h>
#include <toolkit/theme_colors.h>

#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <memory>

using namespace tk;

namespace {
// WCAG 2 contrast ratio of two opaque colours.
double luminance(QRgb c) {
    // Undoes the sRGB gamma, with a straight line near black and a power curve above it, because
    // the weights below apply to linear light. Alpha is ignored, hence opaque colours only.
    const auto channel = [](int v) {
        const double x = v / 255.0;
        return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}
double contrast(QRgb a, QRgb b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    // Putting the lighter colour on top makes the order of the arguments irrelevant. White and
    // black give 1.05 / 0.05 = 21, the highest ratio; equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QRgb parse(const QJsonValue& value) {
    bool ok = false;
    // The text is hexadecimal with its alpha digits first, such as FF11B981. A missing key reads
    // as an empty string, fails to convert and becomes 0, which equals no opaque colour, so the
    // comparison in the caller fails.
    const QRgb rgb = value.toString().toUInt(&ok, 16);
    return ok ? rgb : 0;
}
} // namespace

// The constants must be what the colour script computed (its output is checked in beside it).
class ThemeColorsTest : public QObject {
    Q_OBJECT

    QJsonObject m_record;

private slots:
    // Qt Test runs this before the other tests and skips them all if it fails, so they can rely on
    // a loaded record.
    void initTestCase() {
        QFile file(QStringLiteral(PLIVORA_THEME_COLORS_JSON));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        QJsonParseError error;
        m_record = QJsonDocument::fromJson(file.readAll(), &error).object();
        // A parse error leaves m_record empty; stopping here reports the cause instead of a
        // mismatch in each later test.
        QCOMPARE(error.error, QJsonParseError::NoError);
    }

    void seedIsTheEmeraldGreen() {
        QCOMPARE(seedColor, QRgb(0xFF11B981));
        QCOMPARE(parse(m_record.value(QStringLiteral("seed"))), seedColor);
    }

    void everyRoleEqualsTheScript() {
        const QJsonObject scheme = m_record.value(QStringLiteral("scheme")).toObject();
        // The loop only looks up names from the constants, so the equal count is what reveals a
        // role that exists in the record alone.
        QCOMPARE(qsizetype(lightSchemeRoles.size()), scheme.size());
        for (const NamedColor& role : lightSchemeRoles) {
            const QString name = QString::fromLatin1(role.name);
            QVERIFY2(scheme.contains(name), qPrintable(name));
            QVERIFY2(parse(scheme.value(name)) == role.argb, qPrintable(name));
        }
        // The loop covers the table of named roles; these two samples tie the struct and the
        // theme's accessor to the same record.
        QCOMPARE(lightScheme.primary, parse(scheme.value(QStringLiteral("primary"))));
        QCOMPARE(Theme::colors().surface, parse(scheme.value(QStringLiteral("surface"))));
    }

    void everyPaletteToneEqualsTheScript() {
        const QJsonObject palettes = m_record.value(QStringLiteral("palettes")).toObject();
        QCOMPARE(qsizetype(tonalPalettes.size()), palettes.size());
        for (const NamedPalette& palette : tonalPalettes) {
            const QJsonObject tones = palettes.value(QString::fromLatin1(palette.name)).toObject();
            QCOMPARE(qsizetype(paletteTones.size()), tones.size());
            // A palette's tones are stored by position: entry i belongs to the tone number
            // paletteTones[i], whose decimal text is the key in the record. Reordering one list
            // without the other breaks the match.
            for (std::size_t i = 0; i < paletteTones.size(); ++i) {
                const QString tone = QString::number(paletteTones[i]);
                QVERIFY2(parse(tones.value(tone)) == (*palette.tones)[i],
                         qPrintable(QString::fromLatin1(palette.name) + QLatin1Char('/') + tone));
            }
        }
        // The primary key colour sits in the primary palette (tone 40 is the light primary).
        QCOMPARE(palettePrimary[10], lightScheme.primary);
    }

    // Qt's own texts are French: the context menu of a text field and the file picker's labels.
    void qtTextsAreFrench() {
        QLineEdit edit;
        // Qt leaves the deletion of this menu to the caller.
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QStringList entries;
        // Drops the mnemonic mark and the shortcut after the tab: "&Coller\tCtrl+V" becomes
        // "Coller".
        for (QAction* action : menu->actions())
            entries << action->text().remove(u'&').section(u'\t', 0, 0);
        QVERIFY2(entries.contains(QStringLiteral("Annuler")) && entries.contains(QStringLiteral("Coller")),
                 qPrintable(entries.join(u'|')));
        QFileDialog picker(nullptr, QStringLiteral("Choisir un PDF"));
        // A native dialog would have no Qt labels or buttons for findChildren to find.
        picker.setOption(QFileDialog::DontUseNativeDialog);
        QStringList labels;
        for (QLabel* label : picker.findChildren<QLabel*>())
            labels << label->text();
        for (QPushButton* button : picker.findChildren<QPushButton*>())
            labels << button->text().remove(u'&');
        QVERIFY2(!labels.contains(QStringLiteral("Look in:")) && labels.contains(QStringLiteral("Annuler")),
                 qPrintable(labels.join(u'|')));
    }

    // Texts at least 4.5 : 1 against what they are drawn on; the focus ring at least 3 : 1 against
    // both the control it marks and the page around it.
    void contrastOfThePairsDrawn_data() {
        // The names and types must match the QFETCH lines of the test, and each row must stream
        // its values in this column order.
        QTest::addColumn<QRgb>("front");
        QTest::addColumn<QRgb>("back");
        QTest::addColumn<double>("minimum");
        const ColorScheme& s = Theme::colors();
        const QRgb page = Theme::pageBackground;
        const struct {
            const char* name;
            QRgb front;
            QRgb back;
        } texts[] = {
            {"text on the page", s.onSurface, page},
            {"secondary text on the page", s.onSurfaceVariant, page},
            {"text on a card", s.onSurface, s.surfaceContainerLowest},
            {"secondary text on a card", s.onSurfaceVariant, s.surfaceContainerLowest},
            {"text on a dialog", s.onSurfaceVariant, s.surfaceContainerHigh},
            {"text on a sheet", s.onSurface, s.surfaceContainerLow},
            {"text button on the page", s.primary, page},
            {"text button on a dialog", s.primary, s.surfaceContainerHigh},
            {"filled button", s.onPrimary, s.primary},
            {"tonal button and chip", s.onSecondaryContainer, s.secondaryContainer},
            {"floating button", s.onPrimaryContainer, s.primaryContainer},
            {"error text", s.error, page},
            {"tab", s.onSurfaceVariant, page},
            {"menu entry", s.onSurface, s.surfaceContainer},
            {"info card", s.onSurface, s.secondaryContainer},
            {"error card", s.onErrorContainer, s.errorContainer},
        };
        // The minimum must be a double literal, as the column is declared double; an int would not
        // match its type.
        for (const auto& t : texts)
            QTest::newRow(t.name) << t.front << t.back << 4.5;
        // One row holds one neighbour of the ring, so a ring between a control and its
        // surroundings needs a row for each side.
        const struct {
            const char* name;
            QRgb ring;
            QRgb back;
        } rings[] = {
            {"ring on the page", Theme::focusRing, page},
            {"ring on a card or field", Theme::focusRing, s.surfaceContainerLowest},
            {"ring on a dialog", Theme::focusRing, s.surfaceContainerHigh},
            {"ring on a sheet", Theme::focusRing, s.surfaceContainerLow},
            {"ring on a tonal button", Theme::focusRing, s.secondaryContainer},
            {"ring on the floating button", Theme::focusRing, s.primaryContainer},
            {"ring of a filled button, the button", Theme::focusRingOnPrimary, s.primary},
            {"ring of a filled button, the page", Theme::focusRingOnPrimary, page},
            {"ring of a filled button, a dialog", Theme::focusRingOnPrimary, s.surfaceContainerHigh},
        };
        for (const auto& r : rings)
            QTest::newRow(r.name) << r.ring << r.back << 3.0;
    }
    void contrastOfThePairsDrawn() {
        QFETCH(QRgb, front);
        QFETCH(QRgb, back);
        QFETCH(double, minimum);
        const double ratio = contrast(front, back);
        // The unrounded ratio is compared: 4.496 fails a minimum of 4.5 although the message
        // prints it as 4.50.
        QVERIFY2(ratio >= minimum, qPrintable(QString::number(ratio, 'f', 2)));
    }
};

// The object has no parent, so deleting it is up to the caller.
QObject* makeThemeColorsTest() {
    return new ThemeColorsTest;
}

#include "tst_theme_colors.moc"
