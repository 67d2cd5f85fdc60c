#include <toolkit/theme.h>
#include <toolkit/theme_colors.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace tk;

namespace {
QRgb parse(const QJsonValue& value) {
    bool ok = false;
    const QRgb rgb = value.toString().toUInt(&ok, 16);
    return ok ? rgb : 0;
}
} // namespace

// The constants must be what the colour script computed (its output is checked in beside it).
class ThemeColorsTest : public QObject {
    Q_OBJECT

    QJsonObject m_record;

private slots:
    void initTestCase() {
        QFile file(QStringLiteral(PLIVORA_THEME_COLORS_JSON));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        QJsonParseError error;
        m_record = QJsonDocument::fromJson(file.readAll(), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
    }

    void seedIsTheEmeraldGreen() {
        QCOMPARE(seedColor, QRgb(0xFF11B981));
        QCOMPARE(parse(m_record.value(QStringLiteral("seed"))), seedColor);
    }

    void everyRoleEqualsTheScript() {
        const QJsonObject scheme = m_record.value(QStringLiteral("scheme")).toObject();
        QCOMPARE(qsizetype(lightSchemeRoles.size()), scheme.size());
        for (const NamedColor& role : lightSchemeRoles) {
            const QString name = QString::fromLatin1(role.name);
            QVERIFY2(scheme.contains(name), qPrintable(name));
            QVERIFY2(parse(scheme.value(name)) == role.argb, qPrintable(name));
        }
        QCOMPARE(lightScheme.primary, parse(scheme.value(QStringLiteral("primary"))));
        QCOMPARE(Theme::colors().surface, parse(scheme.value(QStringLiteral("surface"))));
    }

    void everyPaletteToneEqualsTheScript() {
        const QJsonObject palettes = m_record.value(QStringLiteral("palettes")).toObject();
        QCOMPARE(qsizetype(tonalPalettes.size()), palettes.size());
        for (const NamedPalette& palette : tonalPalettes) {
            const QJsonObject tones = palettes.value(QString::fromLatin1(palette.name)).toObject();
            QCOMPARE(qsizetype(paletteTones.size()), tones.size());
            for (std::size_t i = 0; i < paletteTones.size(); ++i) {
                const QString tone = QString::number(paletteTones[i]);
                QVERIFY2(parse(tones.value(tone)) == (*palette.tones)[i],
                         qPrintable(QString::fromLatin1(palette.name) + QLatin1Char('/') + tone));
            }
        }
        // The primary key colour sits in the primary palette (tone 40 is the light primary).
        QCOMPARE(palettePrimary[10], lightScheme.primary);
    }
};

QObject* makeThemeColorsTest() {
    return new ThemeColorsTest;
}

#include "tst_theme_colors.moc"
