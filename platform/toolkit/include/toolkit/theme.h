#pragma once

#include <toolkit/theme_colors.h>

#include <QColor>
#include <QFont>
#include <QMargins>

class QApplication;

namespace tk {

// The type scale of the design language, in logical pixels.
enum class TextStyle {
    HeadlineMedium,
    HeadlineSmall,
    TitleLarge,
    TitleMedium,
    TitleSmall,
    BodyLarge,
    BodyMedium,
    BodySmall,
    LabelLarge,
    LabelMedium,
    LabelSmall,
};

// The look of every control: the emerald colour roles, the page background, the type scale and
// the card shape. apply() installs it on the application once, before the first widget is made.
class Theme {
public:
    static void apply(QApplication& app);
    // Loads Qt's French catalogue (qtbase_fr from Qt's translations); apply() does it. False when
    // the catalogue is missing.
    static bool installQtTranslations(QApplication& app);

    static const ColorScheme& colors() { return lightScheme; }
    static QColor color(QRgb argb) { return QColor::fromRgba(argb); }
    // A role at an opacity, for state layers and disabled contents.
    static QColor color(QRgb argb, qreal opacity);

    static QFont font(TextStyle style);
    // "Roboto" when installed, otherwise the system's UI font.
    static QString fontFamily();
    // The ligature font of the icons ("Material Icons").
    static QString iconFamily() { return QStringLiteral("Material Icons"); }

    static constexpr QRgb pageBackground = 0xFFF6F8FA;
    // The focus ring: the primary colour on the light surfaces; on a control filled with the primary
    // colour, tone 0 of the primary palette (the primary has too little contrast with itself and
    // the light tones too little with the page).
    static constexpr QRgb focusRing = lightScheme.primary;
    static constexpr QRgb focusRingOnPrimary = palettePrimary[0];
    static constexpr int cardRadius = 18;
    static constexpr QMargins cardMargins{16, 6, 16, 6};
    // Responsive breakpoint of grids and wide layouts.
    static constexpr int wideBreakpoint = 900;
};

} // namespace tk
