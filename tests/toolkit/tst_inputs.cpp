#include <toolkit/button.h>
#include <toolkit/drop_down.h>
#include <toolkit/icon_button.h>
#include <toolkit/page.h>
#include <toolkit/text_field.h>

#include <QComboBox>
#include <QTest>

using namespace tk;

class InputsTest : public QObject {
    Q_OBJECT

private slots:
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
        QTest::keyClicks(field.edit(), QString(90, QLatin1Char('a')));
        QCOMPARE(field.text().size(), 80);
    }

    void enterOnAPageRunsItsDefaultButton() {
        Page page(QStringLiteral("Nouvelle catégorie"));
        auto* field = page.setBody(new TextField(QStringLiteral("Nom")));
        int pressed = 0;
        auto* button = new Button(QStringLiteral("Créer la catégorie"));
        button->onClick([&pressed] { ++pressed; });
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
        QCOMPARE(pages.value(), QVariant(1));
        pages.setValue(2);
        QCOMPARE(pages.value(), QVariant(2));
        DropDown where(QStringLiteral("Emplacement"));
        where.setPlaceholder(QStringLiteral("Choisir"));
        where.addItem(QStringLiteral("Centre"), QStringLiteral("centre"));
        QVERIFY(!where.value().isValid());
        QVariant seen;
        where.onChanged([&seen](const QVariant& v) { seen = v; });
        where.comboBox()->setCurrentIndex(0);
        QCOMPARE(seen, QVariant(QStringLiteral("centre")));
    }
};

QObject* makeInputsTest() {
    return new InputsTest;
}

#include "tst_inputs.moc"
