/*
 * Sets the look of the whole application and supplies fonts and colours to controls that paint
 * themselves. apply is the entry point: it loads Qt's translations, sets up accessibility, then
 * installs the Fusion style, the palette, the default font and finally one large style sheet. That
 * sheet is text built from lightScheme, with css turning colours into rgba() values, so a colour
 * changed later does not reach it until it is built again. font and color can also be called on
 * their own; the font family behind font is looked up once.
 */
#include <toolkit/accessibility.h>
#include <toolkit/theme.h>

#include "logging_p.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QPalette>
#include <QStyleFactory>
#include <QTranslator>

// Debug and info messages in this category are off unless logging rules enable them; warnings are
// on.
Q_LOGGING_CATEGORY(lcUi, "plivora.ui", QtWarningMsg)

namespace tk {

namespace {

QString css(QRgb argb) {
    const QColor c = QColor::fromRgba(argb);
    // The alpha is written as 0 to 255, which Qt's style sheets accept, unlike the 0 to 1 of web
    // CSS.
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QString css(QRgb argb, qreal opacity) {
    const QColor c = QColor::fromRgba(argb);
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(int(opacity * 255));
}

// Styles of the stock widgets that the controls are made of; the painted controls take their
// colours from Theme directly.
QString styleSheet() {
    // The order of the rules matters: between selectors of equal specificity the later one wins.
    // For the field box that puts error above focused, and off above both. In type selectors a
    // namespace is written with two hyphens, so tk--Button matches tk::Button. The numbered places
    // refer to positions in the arg list, and a number can occur several times in one rule text.
    const ColorScheme& s = lightScheme;
    QString q;
    q += QStringLiteral(
             "QToolTip { color: %1; background: %2; border: none; border-radius: 4px; padding: 4px 8px; }\n")
             .arg(css(s.inverseOnSurface), css(s.inverseSurface));
    q += QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget#tkColumnFrame { background: "
                        "transparent; border: none; }\n");
    // A type selector matches subclasses too, so this also covers item views and text edits; the
    // drop-down's list gets its own background from a more specific rule further down.
    q += QStringLiteral("QAbstractScrollArea { background: transparent; border: none; }\n");
    q += QStringLiteral(
             "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }\n"
             "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 32px; }\n"
             "QScrollBar::handle:vertical:hover { background: %2; }\n"
             "QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }\n"
             "QScrollBar::add-page, QScrollBar::sub-page { background: none; }\n"
             "QScrollBar:horizontal { height: 0; }\n")
             .arg(css(s.outlineVariant), css(s.outline));

    // Buttons (tk::Button sets the "variant" property).
    // A transparent border of the focus ring's width keeps a button's size when it takes the focus.
    q += QStringLiteral(
        "tk--Button { border: 2px solid transparent; border-radius: 20px; min-height: 36px; padding: 0 22px;"
        " font-weight: 500; outline: none; }\n");
    // lighter(112) raises the brightness by 12 percent for hover, and darker(112) divides it by
    // 1.12 for a press. Both work on QColor, hence the conversion from and back to QRgb.
    q += QStringLiteral("tk--Button[variant=\"filled\"] { background: %1; color: %2; }\n"
                        "tk--Button[variant=\"filled\"]:hover { background: %3; }\n"
                        "tk--Button[variant=\"filled\"]:pressed { background: %4; }\n")
             .arg(css(s.primary), css(s.onPrimary), css(QColor::fromRgba(s.primary).lighter(112).rgba()),
                  css(QColor::fromRgba(s.primary).darker(112).rgba()));
    q += QStringLiteral("tk--Button[variant=\"tonal\"] { background: %1; color: %2; }\n"
                        "tk--Button[variant=\"tonal\"]:hover { background: %3; }\n")
             .arg(css(s.secondaryContainer), css(s.onSecondaryContainer),
                  css(QColor::fromRgba(s.secondaryContainer).darker(106).rgba()));
    // The border here is 1 pixel instead of 2, so height and padding make up the difference: 38 +
    // 2 × 1 equals the 36 + 2 × 2 of the base rule, and 23 + 1 equals 22 + 2 at each side.
    q += QStringLiteral("tk--Button[variant=\"outlined\"] { background: transparent; color: %1; "
                        "border-width: 1px; border-style: solid; border-color: %2; border-radius: 20px; "
                        "min-height: 38px; padding: 0 23px; }\n"
                        "tk--Button[variant=\"outlined\"]:hover { background: %3; }\n")
             .arg(css(s.primary), css(s.outline), css(s.primary, 0.08));
    q += QStringLiteral(
             "tk--Button[variant=\"text\"] { background: transparent; color: %1; padding: 0 10px; }\n"
             "tk--Button[variant=\"text\"]:hover { background: %2; }\n"
             "tk--Button[variant=\"text\"]:pressed { background: %3; }\n")
             .arg(css(s.primary), css(s.primary, 0.08), css(s.primary, 0.12));
    q += QStringLiteral(
             "tk--Button[variant=\"link\"] { background: transparent; color: %1; padding: 0 4px;"
             " text-decoration: underline; font-weight: 400; min-height: 24px; border-radius: 6px; }\n"
             "tk--Button[variant=\"link\"]:hover { background: %2; }\n")
             .arg(css(s.primary), css(s.primary, 0.08));
    // Naming the variant gives the disabled rules the same specificity as that variant's hover and
    // pressed rules, and coming later they win. A bare :disabled selector would lose to them.
    q += QStringLiteral("tk--Button:disabled, tk--Button[variant=\"filled\"]:disabled, "
                        "tk--Button[variant=\"tonal\"]:disabled"
                        " { background: %1; color: %2; }\n"
                        "tk--Button[variant=\"text\"]:disabled, tk--Button[variant=\"link\"]:disabled { "
                        "background: transparent; color: %2; }\n"
                        "tk--Button[variant=\"outlined\"]:disabled { background: transparent; color: %2; "
                        "border-color: %1; }\n")
             .arg(css(s.onSurface, 0.12), css(s.onSurface, 0.38));
    // The outlined variant takes back the base height and padding together with the 2-pixel ring,
    // so its outer height stays at 40. The filled variant gets a ring colour of its own, as its
    // ring borders on the primary fill.
    q += QStringLiteral("tk--Button:focus { border: 2px solid %1; }\n"
                        "tk--Button[variant=\"outlined\"]:focus { border: 2px solid %1; border-radius: 20px; "
                        "min-height: 36px; padding: 0 22px; }\n"
                        "tk--Button[variant=\"filled\"]:focus { border: 2px solid %2; }\n")
             .arg(css(Theme::focusRing), css(Theme::focusRingOnPrimary));

    q += QStringLiteral(
             "tk--Fab { background: %1; color: %2; border: none; border-radius: 16px; min-height: 56px;"
             " padding: 0 20px 0 16px; font-weight: 500; }\n"
             "tk--Fab:hover { background: %3; }\n"
             "tk--Fab:focus { border: 2px solid %4; }\n"
             "tk--Fab:disabled { background: %5; color: %6; }\n")
             .arg(css(s.primaryContainer), css(s.onPrimaryContainer),
                  css(QColor::fromRgba(s.primaryContainer).darker(106).rgba()), css(s.primary),
                  css(s.surfaceContainerHigh), css(s.onSurface, 0.38));

    // Equal minimum and maximum fix the size at 40, and a radius of half that gives a circle. The
    // menu indicator is suppressed, so Qt's arrow is not drawn beside the icon.
    q += QStringLiteral(
             "tk--IconButton, tk--MenuButton { border: none; border-radius: 20px; background: transparent;"
             " min-width: 40px; min-height: 40px; max-width: 40px; max-height: 40px; }\n"
             "tk--IconButton:hover, tk--MenuButton:hover { background: %1; }\n"
             "tk--IconButton:pressed, tk--MenuButton:pressed { background: %2; }\n"
             "tk--IconButton:focus, tk--MenuButton:focus { border: 2px solid %3; }\n"
             "tk--MenuButton::menu-indicator { image: none; width: 0; }\n")
             .arg(css(s.onSurface, 0.08), css(s.onSurface, 0.12), css(s.primary));

    // Text fields: the box is a frame around a frameless line edit.
    q += QStringLiteral("QFrame#tkFieldBox { background: %1; border: 1px solid %2; border-radius: 12px; }\n"
                        "QFrame#tkFieldBox[focused=\"true\"] { border: 2px solid %3; }\n"
                        "QFrame#tkFieldBox[error=\"true\"] { border: 2px solid %4; }\n"
                        "QFrame#tkFieldBox[off=\"true\"] { border: 1px solid %5; background: %6; }\n")
             .arg(css(s.surfaceContainerLowest), css(s.outline), css(s.primary), css(s.error),
                  css(s.onSurface, 0.12), css(s.onSurface, 0.04));
    // 8226 is 0x2022, the same bullet that PasswordStyle in the text field returns, so the two
    // settings agree; change them together. The frame draws the background and border, so the line
    // edit has none of its own.
    q += QStringLiteral(
             "QFrame#tkFieldBox QLineEdit { background: transparent; border: none; padding: 0; color: %1;"
             " selection-background-color: %2; selection-color: %3; lineedit-password-character: 8226; }\n"
             "QFrame#tkFieldBox QLineEdit:disabled { color: %4; }\n")
             .arg(css(s.onSurface), css(s.primaryContainer), css(s.onPrimaryContainer),
                  css(s.onSurface, 0.38));
    // The places are numbered by argument, not by appearance: the error takes the second colour
    // and the counter the first.
    q += QStringLiteral("QLabel#tkFieldError { color: %2; }\n"
                        "QLabel#tkFieldCounter { color: %1; }\n")
             .arg(css(s.onSurfaceVariant), css(s.error));

    // Drop-downs.
    q += QStringLiteral(
             "QComboBox#tkDropDown { background: %1; border: 1px solid %2; border-radius: 12px;"
             " padding: 0 12px; min-height: 46px; color: %3; }\n"
             "QComboBox#tkDropDown:focus { border: 2px solid %4; }\n"
             "QComboBox#tkDropDown:disabled { color: %5; border-color: %6; }\n"
             "QComboBox#tkDropDown::drop-down { border: none; width: 32px; }\n"
             "QComboBox#tkDropDown QAbstractItemView { background: %7; border: none; border-radius: 8px;"
             " padding: 4px; selection-background-color: %8; selection-color: %9; outline: none; }\n")
             .arg(css(s.surfaceContainerLowest), css(s.outline), css(s.onSurface), css(s.primary),
                  css(s.onSurface, 0.38), css(s.onSurface, 0.12), css(s.surfaceContainer),
                  css(s.secondaryContainer), css(s.onSecondaryContainer));

    // Menus.
    q += QStringLiteral("QMenu { background: %1; border: none; border-radius: 8px; padding: 8px 0; }\n"
                        "QMenu::item { padding: 10px 24px 10px 16px; color: %2; min-width: 140px; }\n"
                        "QMenu::item:selected { background: %3; }\n"
                        "QMenu::item:disabled { color: %4; }\n")
             .arg(css(s.surfaceContainer), css(s.onSurface), css(s.onSurface, 0.08), css(s.onSurface, 0.38));

    // Tabs under an app bar.
    q += QStringLiteral(
             "QTabBar#tkTabBar { background: transparent; qproperty-drawBase: 0; }\n"
             "QTabBar#tkTabBar::tab { background: transparent; color: %1; padding: 12px 20px; border: none;"
             " border-bottom: 3px solid transparent; font-weight: 500; }\n"
             "QTabBar#tkTabBar::tab:selected { color: %2; border-bottom: 3px solid %2; }\n"
             "QTabBar#tkTabBar::tab:hover { background: %3; }\n"
             "QTabBar#tkTabBar:focus { outline: none; }\n"
             // The current tab of a focused bar carries the ring (the bar is one Tab stop).
             "QTabBar#tkTabBar::tab:focus { border: 2px solid %4; border-bottom: 3px solid %4;"
             " border-radius: 6px; padding: 10px 18px; }\n")
             .arg(css(s.onSurfaceVariant), css(s.primary), css(s.onSurface, 0.06), css(Theme::focusRing));

    // Column headers (the file picker's list).
    q += QStringLiteral("QHeaderView::section { background: %1; color: %2; border: none;"
                        " border-bottom: 1px solid %3; padding: 4px 8px; }\n")
             .arg(css(s.surfaceContainer), css(s.onSurface), css(s.outlineVariant));
    q += QStringLiteral("tk--Chip { background: %1; color: %2; border-radius: 8px; padding: 2px 8px; }\n")
             .arg(css(s.secondaryContainer), css(s.onSecondaryContainer));
    // The transparent border reserves the space of the focus border, so taking the focus does not
    // shift the text.
    q += QStringLiteral("tk--SelectableText { color: %1; selection-background-color: %2; selection-color: %3;"
                        " border: 2px solid transparent; border-radius: 4px; }\n"
                        "tk--SelectableText:focus { border-color: %4; }\n")
             .arg(css(s.onSurface), css(s.primaryContainer), css(s.onPrimaryContainer), css(s.primary));
    q += QStringLiteral("QFrame#tkOverlayCard { background: %1; border-radius: 28px; }\n"
                        "QFrame#tkSheetCard { background: %2; border-top-left-radius: 28px; "
                        "border-top-right-radius: 28px; }\n")
             .arg(css(s.surfaceContainerHigh), css(s.surfaceContainerLow));
    return q;
}

} // namespace

QColor Theme::color(QRgb argb, qreal opacity) {
    QColor c = QColor::fromRgba(argb);
    // Replaces the alpha held in argb instead of multiplying it, so a half-transparent argb with
    // opacity 1 comes out opaque.
    c.setAlphaF(float(opacity));
    return c;
}

QString Theme::fontFamily() {
    // Looked up on the first call and kept for the rest of the run. QFontDatabase needs a
    // QGuiApplication, so that call must come after it is created, and a font registered later
    // does not change the answer.
    static const QString family = [] {
        const QStringList families = QFontDatabase::families();
        if (families.contains(QStringLiteral("Roboto")))
            return QStringLiteral("Roboto");
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    }();
    return family;
}

QFont Theme::font(TextStyle style) {
    QFont f(fontFamily());
    // Starting values for the cases below; those that set no weight stay Normal.
    int px = 14;
    QFont::Weight weight = QFont::Normal;
    // There is no default case, so compilers that warn about unhandled enumerators can point out a
    // new style.
    switch (style) {
    case TextStyle::HeadlineMedium:
        px = 28;
        break;
    case TextStyle::HeadlineSmall:
        px = 24;
        break;
    case TextStyle::TitleLarge:
        px = 22;
        break;
    case TextStyle::TitleMedium:
        px = 16;
        weight = QFont::Medium;
        break;
    case TextStyle::TitleSmall:
        px = 14;
        weight = QFont::Medium;
        break;
    case TextStyle::BodyLarge:
        px = 16;
        break;
    case TextStyle::BodyMedium:
        px = 14;
        break;
    case TextStyle::BodySmall:
        px = 12;
        break;
    case TextStyle::LabelLarge:
        px = 14;
        weight = QFont::Medium;
        break;
    case TextStyle::LabelMedium:
        px = 12;
        weight = QFont::Medium;
        break;
    case TextStyle::LabelSmall:
        px = 11;
        weight = QFont::Medium;
        break;
    }
    f.setPixelSize(px);
    f.setWeight(weight);
    return f;
}

bool Theme::installQtTranslations(QApplication& app) {
    // Qt's own texts (its dialogs, the context menu of a text field) in the program's language;
    // one catalogue per application.
    static QTranslator* installed = nullptr;
    if (installed)
        return true;
    auto* translator = new QTranslator(&app);
    // The search goes from the most specific name to the more general, so qtbase_fr_FR is tried
    // before qtbase_fr.
    if (!translator->load(QLocale(QLocale::French, QLocale::France), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        qCWarning(lcUi) << "Qt's French catalogue (qtbase_fr.qm) is not installed";
        // Nothing is remembered on failure, so a later call tries again.
        delete translator;
        return false;
    }
    app.installTranslator(translator);
    installed = translator;
    // The translator is a child of app and is destroyed with it. Clearing the pointer lets a
    // second QApplication in the same process install its own.
    QObject::connect(translator, &QObject::destroyed, [] { installed = nullptr; });
    return true;
}

void Theme::apply(QApplication& app) {
    const ColorScheme& s = lightScheme;
    // The result is ignored: without the catalogue Qt's own texts stay untranslated and the setup
    // goes on.
    installQtTranslations(app);
    installAccessibility();
    // The style comes before the palette, because installing a style can bring in its own standard
    // palette. The application takes ownership of fusion.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        app.setStyle(fusion);

    QPalette p;
    p.setColor(QPalette::Window, color(pageBackground));
    p.setColor(QPalette::WindowText, color(s.onSurface));
    p.setColor(QPalette::Base, color(s.surfaceContainerLowest));
    p.setColor(QPalette::AlternateBase, color(s.surfaceContainerLow));
    p.setColor(QPalette::Text, color(s.onSurface));
    p.setColor(QPalette::PlaceholderText, color(s.onSurfaceVariant, 0.8));
    p.setColor(QPalette::Button, color(s.surfaceContainerLow));
    p.setColor(QPalette::ButtonText, color(s.onSurface));
    p.setColor(QPalette::Highlight, color(s.primary));
    p.setColor(QPalette::HighlightedText, color(s.onPrimary));
    p.setColor(QPalette::ToolTipBase, color(s.inverseSurface));
    p.setColor(QPalette::ToolTipText, color(s.inverseOnSurface));
    p.setColor(QPalette::Link, color(s.primary));
    // The calls above set a role for all colour groups at once; this one narrows it to Disabled,
    // so it has to follow them or be overwritten.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, color(s.onSurface, 0.38));
    app.setPalette(p);

    app.setFont(font(TextStyle::BodyMedium));
    if (!QFontDatabase::families().contains(Theme::iconFamily()))
        qCWarning(lcUi) << "icon font" << Theme::iconFamily() << "is not installed";
    app.setStyleSheet(styleSheet());
}

} // namespace tk
