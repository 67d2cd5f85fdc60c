/*
 * Checks the toolkit's input widgets by driving real objects with simulated keys, clicks and index
 * changes, then reading back their public state. Each slot builds its own widgets, so none depends
 * on another having run. Most slots look at what a user types or picks; the last reads progress,
 * tabs and a disabled button through QAccessible, as a screen reader would.
 */
#include <toolkit/app_root.h>
#include <toolkit/button.h>
#include <toolkit/drop_down.h>
#include <toolkit/icon_button.h>
#include <toolkit/linear_progress.h>
#include <toolkit/navigation_bar.h>
#include <toolkit/page.h>
#include <toolkit/text_field.h>

#include <QAccessible>
#include <QComboBox>
#include <QTest>

using namespace tk;

class InputsTest : public QObject {
    Q_OBJECT

private slots:
    // The eye's tooltip names what a click would do, not the present state, so tooltip and icon
    // must flip together with the echo mode.
    void obscuredFieldTogglesWithItsTooltip() {
        TextField field(QStringLiteral("Mot de passe"));
        field.setObscured(true);
        field.setText(QStringLiteral("secret 12"));
        IconButton* eye = field.visibilityToggle();
        QVERIFY(eye);
        QVERIFY(field.isObscured());
        QCOMPARE(field.edit()->echoMode(), QLineEdit::Password);
        QCOMPARE(eye->toolTip(), QStringLiteral("Afficher le mot de passe"));
        QCOMPARE(eye->iconName(), QStringLiteral("visibility"));
        field.show();
        // The nine bullets stand for the eight letters and digits of "secret 12" plus its space.
        QCOMPARE(field.edit()->displayText(), QString(9, QChar(0x2022))); // "•" per character
        QVERIFY(eye->focusPolicy() & Qt::TabFocus);                       // reachable by keyboard
        eye->click();
        QVERIFY(!field.isObscured());
        QCOMPARE(eye->toolTip(), QStringLiteral("Masquer le mot de passe"));
        QCOMPARE(eye->iconName(), QStringLiteral("visibility_off"));
        QCOMPARE(field.text(), QStringLiteral("secret 12")); // taken as typed
        eye->click();
        QVERIFY(field.isObscured());
        QCOMPARE(eye->toolTip(), QStringLiteral("Afficher le mot de passe"));
    }

    void obscuredWithoutToggleHasNoEye() {
        TextField field(QStringLiteral("Nouveau mot de passe"));
        field.setObscured(true, false);
        QVERIFY(field.isObscured());
        QVERIFY(field.visibilityToggle() == nullptr);
    }

    // Return is the main key and Enter the keypad's; Qt gives them different codes, so each is
    // pressed once and the count must reach 2.
    void enterSubmitsAndErrorsShow() {
        TextField field(QStringLiteral("Nom"));
        int submitted = 0;
        field.onSubmit([&submitted] { ++submitted; });
        QTest::keyClick(field.edit(), Qt::Key_Return);
        QTest::keyClick(field.edit(), Qt::Key_Enter);
        QCOMPARE(submitted, 2);
        field.setError(QStringLiteral("Requis"));
        QCOMPARE(field.error(), QStringLiteral("Requis"));
        field.setError({});
        QVERIFY(field.error().isEmpty());
    }

    void maxLengthRefusesInputBeyond() {
        TextField field(QStringLiteral("Nom"));
        field.setMaxLength(80);
        // Keys arrive one at a time, as typed: the first 80 land and the last 10 are dropped.
        QTest::keyClicks(field.edit(), QString(90, QLatin1Char('a')));
        QCOMPARE(field.text().size(), 80);
    }

    // Enter is pressed in the text field, not on the button, so the key has to find its way from
    // the field to the page's default button.
    void enterOnAPageRunsItsDefaultButton() {
        Page page(QStringLiteral("Nouvelle catégorie"));
        auto* field = page.setBody(new TextField(QStringLiteral("Nom")));
        int pressed = 0;
        auto* button = new Button(QStringLiteral("Créer la catégorie"));
        button->onClick([&pressed] { ++pressed; });
        // The page becomes the owner and deletes the button when it leaves scope.
        button->setParent(&page);
        page.setDefaultButton(button);
        page.show();
        QTest::keyClick(field->edit(), Qt::Key_Return);
        QCOMPARE(pressed, 1);
        button->setEnabled(false);
        QTest::keyClick(field->edit(), Qt::Key_Return);
        QCOMPARE(pressed, 1);
    }

    void dropDownWithAndWithoutValue() {
        DropDown pages(QStringLiteral("Page"));
        pages.addItem(QStringLiteral("Page 1"), 1)->addItem(QStringLiteral("Page 2"), 2);
        // Without a placeholder the first item added is selected at once.
        QCOMPARE(pages.value(), QVariant(1));
        pages.setValue(2);
        QCOMPARE(pages.value(), QVariant(2));
        DropDown where(QStringLiteral("Emplacement"));
        where.setPlaceholder(QStringLiteral("Choisir"));
        where.addItem(QStringLiteral("Centre"), QStringLiteral("centre"));
        // With a placeholder nothing is selected, so value() is an invalid QVariant until a choice
        // is made. Index 0 below then gives "centre": the placeholder takes no index of its own.
        QVERIFY(!where.value().isValid());
        QVariant seen;
        where.onChanged([&seen](const QVariant& v) { seen = v; });
        where.comboBox()->setCurrentIndex(0);
        QCOMPARE(seen, QVariant(QStringLiteral("centre")));
    }

    // What a screen reader reads of progress (its value, none while indeterminate), of the bottom
    // bar (one tab per destination, the current one selected) and of a disabled control.
    void accessibleStateOfTheControls() {
        AppRoot root; // installs the toolkit's accessibility
        LinearProgress progress;
        // Progress is set as a fraction but reported out of 100: 0.42 reads as 42, and as "42 %"
        // in text.
        progress.setValue(0.42);
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(&progress);
        QVERIFY(bar && bar->valueInterface());
        QCOMPARE(bar->role(), QAccessible::ProgressBar);
        QCOMPARE(bar->valueInterface()->currentValue().toInt(), 42);
        QCOMPARE(bar->valueInterface()->maximumValue().toInt(), 100);
        QCOMPARE(bar->text(QAccessible::Value), QStringLiteral("42 %"));
        // A negative value means indeterminate: the maximum drops to 0 and the busy state is set.
        progress.setValue(-1);
        QCOMPARE(bar->valueInterface()->maximumValue().toInt(), 0);
        QVERIFY(bar->state().busy);
        // The announcements of each change (the value, the busy state) only leave a program whose
        // platform speaks to an accessibility bus: e2e_accessibility_bus hears them.

        NavigationBar tabs;
        tabs.addDestination(QStringLiteral("home"), QStringLiteral("Accueil"));
        tabs.addDestination(QStringLiteral("folder"), QStringLiteral("Catégories"));
        tabs.setCurrentIndex(1);
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(&tabs);
        QVERIFY(node);
        QCOMPARE(node->role(), QAccessible::PageTabList);
        QCOMPARE(node->childCount(), 2);
        QStringList names;
        for (int i = 0; i < node->childCount(); ++i) {
            QCOMPARE(node->child(i)->role(), QAccessible::PageTab);
            QCOMPARE(node->indexOfChild(node->child(i)), i);
            QCOMPARE(node->child(i)->state().selected, i == 1);
            names << node->child(i)->text(QAccessible::Name);
        }
        // The extra parentheses keep the macro from splitting the braced list at its comma.
        QCOMPARE(names, (QStringList{"Accueil", "Catégories"}));

        Button button(QStringLiteral("Créer le PDF"));
        button.setEnabled(false);
        QAccessibleInterface* pushed = QAccessible::queryAccessibleInterface(&button);
        QCOMPARE(pushed->text(QAccessible::Name), QStringLiteral("Créer le PDF"));
        QVERIFY(pushed->state().disabled);
    }
};

// Lets the program's main create the class without a header that declares it; the caller owns the
// object.
QObject* makeInputsTest() {
    return new InputsTest;
}

#include "tst_inputs.moc"
