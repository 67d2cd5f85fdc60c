// The PDF tools screen with the fake platform's picker: the grids, the output names, every tool's
// dialogs and messages, the signature flow, drops on the cards, the busy rule and cancel.
#include "screens_fixture.h"

#include "pdf_busy_layer.h"
#include "pdf_fixtures.h"
#include "pdf_tool_card.h"
#include "pdf_tools_page.h"

#include <toolkit/dialog.h>
#include <toolkit/drop_down.h>
#include <toolkit/icon_button.h>
#include <toolkit/responsive_grid.h>
#include <toolkit/signature_pad.h>
#include <toolkit/theme.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

namespace {

using Tool = PdfToolsPage::Tool;

// Puts the tools page in a navigator and gives the tests short ways to act as the user and to look
// at the results. Inputs go to an "in" folder under the fake home's documents, and the tools write
// to the output folder beside it. Members are initialised in the order they are declared, so f
// must stay first: the page is built while the fixture exists, and the message record comes from
// f.
struct ToolsFixture {
    ScreensFixture f;
    PdfToolsPage* page = new PdfToolsPage;
    std::shared_ptr<QStringList> snacks = f.recordSnacks();

    // The navigator takes the page, which is why nothing here deletes it. The "Accueil" page lies
    // below, as it would in the program.
    ToolsFixture() {
        f.navigator()->push(new tk::Page(QStringLiteral("Accueil")));
        f.navigator()->push(page);
    }
    QString documents() const { return f.home.documentsPath(); }
    QString outputFolder() const { return documents() + QStringLiteral("/Plivora/OutilsPDF"); }
    // A missing folder and an empty one both give an empty list, so tests that care whether the
    // folder was created check for its existence as well. Hidden files are left out.
    QStringList outputs() const {
        return QDir(outputFolder()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    }
    // Writes a document with one page per text, so {"1", "2"} makes two pages, and returns its
    // full path for the picker or a drop.
    QString pdf(const QString& name, const QStringList& texts) const {
        return PdfFixtures::save(documents() + "/in/" + name, PdfFixtures::textDocument(texts));
    }
    // Gives null while the dialog is missing or closed, so it can be polled inside waitUntil. A
    // closed dialog that is still in the widget tree does not count as found.
    template <typename T = tk::Dialog> T* dialog(const QString& name) const {
        auto* found = f.root->findChild<T*>(name);
        return found && found->isOpen() ? found : nullptr;
    }
    // Matches the visible text exactly, within the given widget and its descendants, and gives
    // null when no button has it.
    tk::Button* button(QWidget* in, const QString& text) const {
        for (tk::Button* b : in->findChildren<tk::Button*>())
            if (b->text() == text)
                return b;
        return nullptr;
    }
    // With PLIVORA_SCREENSHOT_DIR set, the window as it is now, for a look at it.
    void shot(const QString& name) const {
        if (const QByteArray dir = qgetenv("PLIVORA_SCREENSHOT_DIR"); !dir.isEmpty())
            f.root->grab().save(QString::fromLocal8Bit(dir) + "/pdf_tools_" + name + ".png");
    }
    // Shows every queued message at once, so that the record holds them all.
    void flushSnacks() {
        // Dismissing a message brings up the next one, and an empty current text marks the end of
        // the queue. The last message is dismissed too, so its action can no longer be used
        // afterwards.
        while (!f.snacks()->currentText().isEmpty())
            f.snacks()->dismissCurrent();
    }
    void tap(Tool tool) { QTest::mouseClick(page->card(tool), Qt::LeftButton); }
    // Gives false after 30 seconds, so callers wrap it in QVERIFY. It is true at once when the
    // page is not busy, and so says nothing about whether a tool did any work; the outputs and
    // messages show that.
    bool idle() {
        return waitUntil([&] { return !page->isBusy(); }, 30s);
    }
    // Plays a drag by sending the enter event and then the drop straight to the card. sendEvent
    // delivers before it returns, so the mime data can live on the stack; it must outlast both
    // events, which keep only a pointer to it.
    void drop(Tool tool, const QStringList& paths) {
        PdfToolCard* card = page->card(tool);
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        data.setUrls(urls);
        QDragEnterEvent enter(card->rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(card, &enter);
        QDropEvent dropped(card->rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(card, &dropped);
    }
    // Reads a PDF back with the program's own extraction. A failure becomes a marker text, so a
    // comparison fails with a readable difference instead of dereferencing an empty value.
    QString textOf(const QString& path) {
        const PdfToolsService service;
        const auto text = runTask(service.extractText(path));
        return text.value ? *text.value : QStringLiteral("<unreadable>");
    }
};

} // namespace

// Runs each tool as a user would: the picker's answers are scripted first, a click or a drop
// starts the tool, its dialogs are found by object name and filled in, and the test waits for the
// page to be idle. The results are then read from what the fixture recorded: files in the output
// folder, messages, shares and opened addresses. Each test builds its own ToolsFixture, so no
// state passes from one to the next.
class TstScreensPdfTools : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // Screenshots show the program's own look.
        if (!qEnvironmentVariableIsEmpty("PLIVORA_SCREENSHOT_DIR"))
            tk::Theme::apply(*qApp);
    }
    // The two rows sit on either side of the limit: 899 pixels still gives two columns, 900 gives
    // three. The ratio is a card's width divided by its height.
    void gridsFollowTheWindowWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<double>("ratio");
        QTest::newRow("899") << 899 << 2 << 1.55;
        QTest::newRow("900") << 900 << 3 << 2.15;
    }
    void gridsFollowTheWindowWidth() {
        QFETCH(int, width);
        QFETCH(int, columns);
        QFETCH(double, ratio);
        ToolsFixture t;
        t.f.root->resize(width, 800);
        // The resize reaches the page through its layout, so the test waits until the page has the
        // full window width before it measures the cards.
        QVERIFY(waitUntil([&] { return t.page->width() == width; }));
        for (tk::ResponsiveGrid* grid : {t.page->convertGrid(), t.page->toolsGrid()}) {
            // Every card shown whole: the grid takes the height of its rows.
            QVERIFY(waitUntil([&] { return grid->height() == grid->heightForWidth(grid->width()); }, 2s));
            QCOMPARE(grid->columnCount(), columns);
            QWidget* card = grid->findChild<PdfToolCard*>();
            // Whole pixels cannot meet the ratio exactly. A card 430 wide at 1.55 would be 277.4
            // high; at 277 its ratio is 1.552, well within 0.03.
            QVERIFY(qAbs(double(card->width()) / card->height() - ratio) < 0.03);
        }
        QStringList titles;
        // The list is compared in order, so moving a card on the page changes this test as much as
        // renaming one.
        for (PdfToolCard* card : t.page->cards())
            titles << card->title() + " / " + card->subtitle();
        QCOMPARE(titles, (QStringList{
                             "PDF vers texte / Extraire le texte", "PDF vers Word / Document Word compatible",
                             "Fusionner les PDF / Plusieurs PDF en un", "Diviser le PDF / Une page par PDF",
                             "Verrouiller le PDF / Ajouter un mot de passe",
                             "Déverrouiller le PDF / Retirer un mot de passe",
                             "Signer / Signature manuscrite", "Filigrane / Ajouter un texte",
                             "Rendre le PDF consultable / Texte invisible sur les pages scannées"}));
        // The added card comes last in the tools grid.
        QCOMPARE(t.page->toolsGrid()->findChildren<PdfToolCard*>().last(), t.page->card(Tool::Searchable));
        if (const QByteArray dir = qgetenv("PLIVORA_SCREENSHOT_DIR"); !dir.isEmpty())
            t.f.root->grab().save(QString::fromLocal8Bit(dir) +
                                  QStringLiteral("/pdf_tools_%1.png").arg(width));
    }

    // One ".pdf" is removed, in any case, and just at the end. "scan.pdf.pdf" therefore keeps its
    // first ending, and "a.pdf.txt" stays whole because ".pdf" is not last.
    void outputNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("base");
        QTest::newRow("upper-case ending") << "Contrat.PDF"
                                           << "Contrat";
        QTest::newRow("double ending") << "scan.pdf.pdf"
                                       << "scan.pdf";
        QTest::newRow("no ending") << "notes"
                                   << "notes";
        QTest::newRow("ending inside") << "a.pdf.txt"
                                       << "a.pdf.txt";
    }
    void outputNames() {
        QFETCH(QString, name);
        QFETCH(QString, base);
        QCOMPARE(PdfToolsPage::_baseName(name), base);
        // The stamp is milliseconds since the epoch. It is held between two clock readings, one
        // taken before the call and one after, so the test needs no fixed time.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const QString stamp = PdfToolsPage::_timeStamp();
        // Checked before the conversion, because toLongLong() gives 0 for text that is not a
        // number.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9]+$")).match(stamp).hasMatch());
        QVERIFY(stamp.toLongLong() >= before && stamp.toLongLong() <= QDateTime::currentMSecsSinceEpoch());
    }

    void mergeTakesThePickerOrder() {
        ToolsFixture t;
        const QString a = t.pdf("a.pdf", {"Page A1", "Page A2"}), b = t.pdf("b.pdf", {"Page B1"});
        // Each opening of the picker takes the next list: one file, then nothing as after a
        // cancel, then two files. The last list puts b before a, so a merge that sorted its inputs
        // would fail the text check below.
        t.f.platform.pickerResults = {{a}, {}, {b, a}};
        t.tap(Tool::Merge);
        QVERIFY(t.idle());
        QCOMPARE(*t.snacks, QStringList{"Sélectionnez au moins 2 PDF."});
        QVERIFY(!QFileInfo::exists(t.outputFolder())); // nothing created before it is needed
        t.tap(Tool::Merge);                            // cancelled picker: nothing
        QVERIFY(t.idle());
        QCOMPARE(t.snacks->size(), 1);
        t.tap(Tool::Merge);
        QVERIFY(t.idle());
        // One entry per opening: the picker was asked three times, each time for PDF files.
        QCOMPARE(t.f.platform.pickerExtensions, (QStringList{"pdf", "pdf", "pdf"}));
        const QStringList outputs = t.outputs();
        QCOMPARE(outputs.size(), 1);
        // The name holds the time stamp and cannot be known beforehand, so it is matched by its
        // form.
        QVERIFY(
            QRegularExpression(QStringLiteral("^PDF_fusionne_[0-9]+\\.pdf$")).match(outputs[0]).hasMatch());
        const QString merged = t.outputFolder() + "/" + outputs[0];
        // The picker's order holds for the files, and each file keeps its own page order: B1, then
        // A1 and A2. Page texts are joined by a carriage return and a line feed.
        QCOMPARE(t.textOf(merged), QStringLiteral("Page B1\r\nPage A1\r\nPage A2"));
        QCOMPARE(t.f.platform.shares.size(), 1);
        QCOMPARE(t.f.platform.shares[0].paths, QStringList{merged});
        QCOMPARE(t.f.platform.openedUrls.value(0), QUrl::fromLocalFile(merged));
        // Stops with the last message still on screen. flushSnacks() would dismiss that one as
        // well, and its action is needed next.
        while (t.f.snacks()->pendingCount() > 0)
            t.f.snacks()->dismissCurrent();
        QCOMPARE(t.f.snacks()->currentText(), QStringLiteral("PDF fusionné : ") + outputs[0]);
        QCOMPARE(t.f.snacks()->currentActionText(), QStringLiteral("Ouvrir le dossier"));
        // The merged file was opened first, so the folder opened by the action is the second
        // recorded address.
        t.f.snacks()->triggerAction();
        QCOMPARE(t.f.platform.openedUrls.value(1), QUrl::fromLocalFile(t.outputFolder()));
    }

    // Goes through the dialog's refusals twice on the same input. The second run meets the first
    // one's output, and the single name expected at the end shows that it is replaced and not
    // numbered.
    void lockDialogRules() {
        ToolsFixture t;
        const QString input = t.pdf("Rapport.PDF", {"Secret"});
        t.f.platform.pickerResults = {{input}, {input}};
        for (int run = 0; run < 2; ++run) {
            t.tap(Tool::Protect);
            tk::Dialog* dialog = nullptr;
            // The lambda both stores the pointer and returns it as the condition, so the wait ends
            // with dialog set to the open dialog.
            QVERIFY(waitUntil([&] { return (dialog = t.dialog("PdfPasswordDialog")); }));
            auto* password = dialog->findChild<tk::TextField*>("PdfPassword");
            auto* again = dialog->findChild<tk::TextField*>("PdfPasswordConfirm");
            QVERIFY(password->isObscured() && again->isObscured());
            QTest::mouseClick(t.button(dialog, "Valider"), Qt::LeftButton); // empty: nothing
            QVERIFY(dialog->isOpen());
            password->setText("un");
            again->setText("deux");
            QTest::mouseClick(t.button(dialog, "Valider"), Qt::LeftButton);
            t.shot("lock_dialog");
            QVERIFY(dialog->isOpen());
            QCOMPARE(t.snacks->last(), QStringLiteral("Les mots de passe ne correspondent pas."));
            // A refusal must not clear what was typed. Joining the two texts checks both fields at
            // once: "un" and "deux" give "undeux".
            QCOMPARE(password->text() + again->text(), QStringLiteral("undeux"));
            again->setText("un");
            QTest::mouseClick(t.button(dialog, "Valider"), Qt::LeftButton);
            QVERIFY(t.idle());
        }
        // The input's upper-case ending is dropped before the suffix is added, so "Rapport.PDF"
        // gives "Rapport_protege.pdf".
        QCOMPARE(t.outputs(), QStringList{"Rapport_protege.pdf"});
        // The two checks belong together. The first shows that the file opens with the chosen
        // password and that qpdf itself runs; after that, the failure with an empty password can
        // be put down to the encryption.
        QVERIFY(qpdfCheck(t.outputFolder() + "/Rapport_protege.pdf", "un"));
        QVERIFY(!qpdfCheck(t.outputFolder() + "/Rapport_protege.pdf", ""));
    }

    // A failing tool shows the general prefix followed by the underlying error text, and leaves no
    // file. Comparing the whole message also proves that the typed password is not repeated in it.
    void unlockWithAWrongPassword() {
        ToolsFixture t;
        const QString input = PdfFixtures::save(
            t.documents() + "/in/locked.pdf",
            PdfFixtures::encrypted(PdfFixtures::textDocument({"x"}), {"juste", "juste", 6}));
        t.f.platform.pickerResults = {{input}};
        t.tap(Tool::RemovePassword);
        tk::Dialog* dialog = nullptr;
        QVERIFY(waitUntil([&] { return (dialog = t.dialog("PdfPasswordDialog")); }));
        // Unlocking asks for an existing password, so the shared dialog comes without its
        // confirmation field here.
        QVERIFY(!dialog->findChild<tk::TextField*>("PdfPasswordConfirm"));
        dialog->findChild<tk::TextField*>("PdfPassword")->setText("faux-secret");
        QTest::mouseClick(t.button(dialog, "Valider"), Qt::LeftButton);
        QVERIFY(t.idle());
        QCOMPARE(t.snacks->last(),
                 QStringLiteral("Impossible de traiter le PDF : Cannot open an encrypted document. "
                                "The password is invalid."));
        QCOMPARE(t.outputs(), QStringList());
    }

    // The tools that make one file of one PDF: the output's name and message, and the ending: the edited
    // PDFs are offered to share and opened, the conversions only opened.
    void oneFileTools_data() {
        QTest::addColumn<int>("tool");
        QTest::addColumn<QString>("dialog"); // empty: the tool asks nothing
        QTest::addColumn<QString>("accept");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("shared");
        QTest::newRow("text") << int(Tool::Text) << QString() << QString() << "Rapport.txt"
                              << "Texte extrait avec succès." << false;
        QTest::newRow("word") << int(Tool::Word) << QString() << QString() << "Rapport.docx"
                              << "Fichier Word créé dans le dossier OutilsPDF." << false;
        QTest::newRow("protect") << int(Tool::Protect) << "PdfPasswordDialog"
                                 << "Valider"
                                 << "Rapport_protege.pdf"
                                 << "PDF protégé : Rapport_protege.pdf" << true;
        QTest::newRow("remove password") << int(Tool::RemovePassword) << "PdfPasswordDialog"
                                         << "Valider"
                                         << "Rapport_sans_mot_de_passe.pdf"
                                         << "PDF sans mot de passe : Rapport_sans_mot_de_passe.pdf" << true;
        QTest::newRow("watermark") << int(Tool::Watermark) << "PdfWatermarkDialog"
                                   << "Appliquer"
                                   << "Rapport_filigrane.pdf"
                                   << "Filigrane ajouté : Rapport_filigrane.pdf" << true;
    }
    // The same steps serve every row. The lists are compared whole, so each tool must leave
    // exactly one file and show exactly one message.
    void oneFileTools() {
        QFETCH(int, tool);
        QFETCH(QString, dialog);
        QFETCH(QString, accept);
        QFETCH(QString, output);
        QFETCH(QString, message);
        QFETCH(bool, shared);
        ToolsFixture t;
        // Every field of a dialog gets "juste", the password of the input that the unlock tool opens.
        QByteArray input = PdfFixtures::textDocument({"Secret"});
        if (Tool(tool) == Tool::RemovePassword)
            input = PdfFixtures::encrypted(input, {"juste", "juste", 6});
        t.f.platform.pickerResults = {{PdfFixtures::save(t.documents() + "/in/Rapport.pdf", input)}};
        t.tap(Tool(tool));
        if (!dialog.isEmpty()) {
            tk::Dialog* shown = nullptr;
            QVERIFY(waitUntil([&] { return (shown = t.dialog(dialog)); }));
            // Filling all the fields alike suits each dialog: the password and its confirmation
            // match, the unlock password is the right one, and the watermark gets a text that is
            // not blank.
            for (tk::TextField* field : shown->findChildren<tk::TextField*>())
                field->setText("juste");
            QTest::mouseClick(t.button(shown, accept), Qt::LeftButton);
        }
        QVERIFY(t.idle());
        QCOMPARE(t.outputs(), QStringList{output});
        QCOMPARE(*t.snacks, QStringList{message});
        QCOMPARE(t.f.platform.shares.size(), shared ? 1 : 0);
        QCOMPARE(t.f.platform.openedUrls.size(), 1);
        QCOMPARE(t.f.platform.openedUrls[0].toLocalFile(), t.outputFolder() + "/" + output);
        // With the password removed the file must open with an empty one, which the output's name
        // alone would not show.
        if (Tool(tool) == Tool::RemovePassword)
            QVERIFY(qpdfCheck(t.outputFolder() + "/" + output, ""));
    }

    // The new card is a Tab stop after the watermark's, named by its title for a screen reader.
    void searchableCardByKeyboard() {
        ToolsFixture t;
        // hasFocus() is true only in the active window, so the window is activated before the Tab
        // key is tried.
        t.f.root->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(t.f.root.get()));
        PdfToolCard* watermark = t.page->card(Tool::Watermark);
        PdfToolCard* searchable = t.page->card(Tool::Searchable);
        watermark->setFocus(Qt::TabFocusReason);
        QTest::keyClick(watermark, Qt::Key_Tab);
        QVERIFY(searchable->hasFocus());
        QAccessibleInterface* card = QAccessible::queryAccessibleInterface(searchable);
        QCOMPARE(card->text(QAccessible::Name), QStringLiteral("Rendre le PDF consultable"));
    }

    // The busy layer's line while the worker recognises pages: the page being read, in the text and
    // in the bar's description that a screen reader reads.
    void recognitionProgressLine_data() {
        // The line names the page being read, which is done + 1 held at total: 0 gives page 1 and
        // 1 gives page 2, but 3 of 3 stays at page 3. The bar's value is done / total, so the
        // second row gives one third.
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("line");
        QTest::addColumn<double>("value");
        QTest::newRow("first page") << 0 << 3 << "Reconnaissance du texte : page 1 / 3" << 0.0;
        QTest::newRow("second page") << 1 << 3 << "Reconnaissance du texte : page 2 / 3" << 1.0 / 3;
        QTest::newRow("all read") << 3 << 3 << "Reconnaissance du texte : page 3 / 3" << 1.0;
    }
    void recognitionProgressLine() {
        QFETCH(int, done);
        QFETCH(int, total);
        QFETCH(QString, line);
        QFETCH(double, value);
        // The layer is tested alone, without a page or a worker, so each state can be set
        // directly.
        PdfBusyLayer layer;
        layer.setJobRunning(true);
        layer.setProgress(done, total, false, true);
        QCOMPARE(layer.progressText(), line);
        QVERIFY(qAbs(layer.progressValue() - value) < 1e-9);
        QAccessibleInterface* bar =
            QAccessible::queryAccessibleInterface(layer.findChild<QWidget*>("PdfBusyBar"));
        QCOMPARE(bar->text(QAccessible::Description), line);
    }

    // A scan without a text layer: "Rendre le PDF consultable" writes a copy whose text holds the
    // scan's words, and "PDF vers texte" writes them; both show the recognition's progress.
    void scannedPdf_data() {
        QTest::addColumn<int>("tool");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("shared");
        QTest::newRow("searchable") << int(Tool::Searchable) << "Scan_consultable.pdf"
                                    << "PDF consultable : Scan_consultable.pdf" << true;
        QTest::newRow("text") << int(Tool::Text) << "Scan.txt"
                              << "Texte extrait avec succès." << false;
    }
    void scannedPdf() {
        QFETCH(int, tool);
        QFETCH(QString, output);
        QFETCH(QString, message);
        QFETCH(bool, shared);
        ToolsFixture t;
        const QString input = PdfFixtures::save(
            t.documents() + "/in/Scan.pdf",
            PdfFixtures::scannedTextDocument({"Facture de chauffage\nMontant total", "Quittance de loyer"}));
        t.f.platform.pickerResults = {{input}};
        QStringList lines;
        // Looks at the progress line every millisecond while waitUntil runs the event loop, and
        // keeps each different text once. The lines are replaced as the work goes on, so looking
        // after the end would be too late.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const QString line = t.page->busyLayer()->progressText();
            if (!line.isEmpty() && !lines.contains(line))
                lines << line;
        });
        watch.start(1);
        t.tap(Tool(tool));
        // Text recognition gets 120 seconds here in place of the 30 that idle() allows.
        QVERIFY(waitUntil([&] { return !t.page->isBusy(); }, 120s));
        watch.stop();
        QCOMPARE(*t.snacks, QStringList{message});
        QCOMPARE(t.outputs(), QStringList{output});
        QCOMPARE(t.f.platform.shares.size(), shared ? 1 : 0);
        // Sampling can miss a line that is shown briefly, so one line of the right form is enough.
        // The " / 2" comes from the two scanned pages.
        QVERIFY2(std::any_of(lines.cbegin(), lines.cend(),
                             [](const QString& line) {
                                 return line.startsWith(QStringLiteral("Reconnaissance du texte : page ")) &&
                                        line.endsWith(QStringLiteral(" / 2"));
                             }),
                 qPrintable(lines.join(" | ")));
        const QString written = t.outputFolder() + "/" + output;
        QString text;
        // The searchable copy is read through PDF extraction, which proves that it has a text
        // layer. The other tool's output is a plain file, read as UTF-8.
        if (output.endsWith(".pdf")) {
            text = t.textOf(written);
        } else {
            QFile file(written);
            QVERIFY(file.open(QIODevice::ReadOnly));
            text = QString::fromUtf8(file.readAll());
        }
        // Single words are looked for, whatever their case, because recognition need not give back
        // the exact spacing, line breaks or capitals. They come from both pages, so a tool that
        // stopped after the first would fail.
        for (const char* word : {"Facture", "chauffage", "Montant", "Quittance", "loyer"})
            QVERIFY2(text.contains(QLatin1String(word), Qt::CaseInsensitive), qPrintable(text));
    }

    // Unlike an empty password, a blank watermark does not hold the dialog open: "Appliquer" ends
    // the tool silently, before the output folder is created.
    void blankWatermarkWritesNothing() {
        ToolsFixture t;
        t.f.platform.pickerResults = {{t.pdf("w.pdf", {"x"})}};
        t.tap(Tool::Watermark);
        tk::Dialog* dialog = nullptr;
        QVERIFY(waitUntil([&] { return (dialog = t.dialog("PdfWatermarkDialog")); }));
        auto* text = dialog->findChild<tk::TextField*>("PdfWatermarkText");
        QCOMPARE(text->text(), QStringLiteral("Plivora"));
        t.shot("watermark_dialog");
        text->setText("   ");
        QTest::mouseClick(t.button(dialog, "Appliquer"), Qt::LeftButton);
        QVERIFY(t.idle());
        QCOMPARE(*t.snacks, QStringList());
        QVERIFY(!QFileInfo::exists(t.outputFolder()));
    }

    // Two pages give two files, counted in one message. A single file is opened, the one for page
    // 1 with its number padded to three digits, and nothing is offered to share.
    void splitOpensPageOne() {
        ToolsFixture t;
        t.f.platform.pickerResults = {{t.pdf("two.pdf", {"1", "2"})}};
        t.tap(Tool::Split);
        QVERIFY(t.idle());
        QCOMPARE(*t.snacks, QStringList{"2 PDF créé(s)."});
        QCOMPARE(t.f.platform.openedUrls.size(), 1);
        QVERIFY(t.f.platform.openedUrls[0].toLocalFile().endsWith("/page_001.pdf"));
        QVERIFY(t.f.platform.shares.isEmpty());
    }

    // The page counts as busy from the tap until the dialog is answered, not just while a file is
    // processed. During that time neither another tool nor a drop may start.
    void secondTapWhileBusy() {
        ToolsFixture t;
        // The second answer is there for a picker that must not open. That it is still waiting at
        // the end proves that no tool took it.
        t.f.platform.pickerResults = {{t.pdf("x.pdf", {"x"})}, {t.pdf("y.pdf", {"y"})}};
        t.tap(Tool::Protect);
        QVERIFY(waitUntil([&] { return t.dialog("PdfPasswordDialog") != nullptr; }));
        QVERIFY(t.page->isBusy());
        QVERIFY(t.page->busyLayer()->isVisible());
        // Calls the tool directly, because the busy layer is up; the rule must hold in the page
        // itself and not depend on clicks being blocked.
        t.page->_run(Tool::Merge);
        t.drop(Tool::Split, {t.documents() + "/in/y.pdf"});
        QCOMPARE(t.f.platform.pickerExtensions.size(), 1);
        // Cancelling the dialog frees the page without any message.
        QTest::mouseClick(t.button(t.dialog("PdfPasswordDialog"), "Annuler"), Qt::LeftButton);
        QVERIFY(t.idle());
        QCOMPARE(*t.snacks, QStringList());
        QCOMPARE(t.f.platform.pickerResults.size(), 1);
    }

    // Follows the tool through its two dialogs, first the drawing and then the places on the
    // pages, and tries each refusal on the way. A document of two pages is used so that a page
    // other than the first can be chosen.
    void signatureFlow() {
        ToolsFixture t;
        const QString input = t.pdf("Lettre.pdf", {"1", "2"});
        t.f.platform.pickerResults = {{input}};
        t.tap(Tool::Signature);
        tk::Dialog* pads = nullptr;
        QVERIFY(waitUntil([&] { return (pads = t.dialog("PdfSignatureDialog")); }));
        auto* pad = pads->findChild<tk::SignaturePad*>();
        QCOMPARE(pad->size(), QSize(360, 210));
        // A screen reader reads the pad as a named canvas that says whether something is drawn.
        QAccessibleInterface* canvas = QAccessible::queryAccessibleInterface(pad);
        QCOMPARE(canvas->role(), QAccessible::Canvas);
        QCOMPARE(canvas->text(QAccessible::Name), QStringLiteral("Zone de signature"));
        QVERIFY(canvas->text(QAccessible::Description).startsWith(QStringLiteral("Vide")));
        QTest::mouseClick(t.button(pads, "Continuer"), Qt::LeftButton);
        QVERIFY(pads->isOpen()); // an empty pad gives nothing
        pad->addStroke({{5, 5}, {25, 15}, {35, 30}});
        QCOMPARE(canvas->text(QAccessible::Description), QStringLiteral("Signature dessinée (1 trait(s))"));
        // After a clear the pad must count as empty again, so "Continuer" is refused just as it
        // was before anything was drawn.
        QTest::mouseClick(t.button(pads, "Effacer"), Qt::LeftButton);
        QTest::mouseClick(t.button(pads, "Continuer"), Qt::LeftButton);
        QVERIFY(pads->isOpen());
        pad->addStroke({{5, 5}, {25, 15}, {35, 30}}); // small, in a corner
        t.shot("signature_dialog");
        // The exported image has its own size, whatever the pad's. The drawing is moved to the
        // middle without being scaled, and the background stays transparent so that the page shows
        // through.
        const QImage image = QImage::fromData(pad->toPng(QSize(700, 300)));
        QCOMPARE(image.size(), QSize(700, 300));
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        // Grows from an empty rectangle by joining each pixel that is not fully transparent, and
        // ends as the bounds of the drawn ink.
        QRect ink;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 0)
                    ink |= QRect(x, y, 1, 1);
        // The stroke was drawn in the pad's top left corner, yet its middle must lie at 350,150,
        // the centre of 700 by 300. Two pixels are allowed for rounding.
        QVERIFY2(qAbs(ink.center().x() - 350) <= 2 && qAbs(ink.center().y() - 150) <= 2,
                 qPrintable(QStringLiteral("ink at %1,%2").arg(ink.center().x()).arg(ink.center().y())));
        // The points span 5 to 35 across and 5 to 30 down, so 30 by 25. The 8 extra pixels leave
        // room for the pen's width; a drawing stretched to fill the image would go far beyond
        // them.
        QVERIFY(ink.width() <= 30 + 8 && ink.height() <= 25 + 8); // unscaled
        QTest::mouseClick(t.button(pads, "Continuer"), Qt::LeftButton);

        tk::Dialog* places = nullptr;
        QVERIFY(waitUntil([&] { return (places = t.dialog("PdfPlacementDialog")); }));
        QVERIFY(!places->isBarrierDismissible());
        auto* pageChoice = places->findChild<tk::DropDown*>("PdfPlacementPage");
        auto* position = places->findChild<tk::DropDown*>("PdfPlacementPosition");
        // One entry for each page of the document.
        QCOMPARE(pageChoice->comboBox()->count(), 2);
        QCOMPARE(position->comboBox()->itemText(0), QStringLiteral("Haut gauche"));
        // The starting choice is the bottom right, although the list begins with the top left.
        QCOMPARE(position->value().toString(), QStringLiteral("bas-droite"));
        auto* create = places->findChild<tk::Button*>("PdfPlacementCreate");
        auto* add = places->findChild<tk::Button*>("PdfPlacementAdd");
        // Nothing can be created until at least one place has been added.
        QVERIFY(!create->isEnabled());
        // Searches the dialog again at each call, because the labels come and go as places are
        // added and removed.
        auto lines = [&] {
            QStringList texts;
            for (QLabel* line : places->findChildren<QLabel*>("PdfPlacementLine"))
                texts << line->text();
            return texts;
        };
        // The value is the page's number and not its index in the list: 2 selects the second of
        // the two entries, and the lines below read "Page 2".
        pageChoice->setValue(2);
        // The dialog keeps its place and size as lines are added: its buttons stay under the pointer.
        QTRY_VERIFY(places->card()->height() > 0);
        const QRect card = places->card()->geometry();
        const QPoint addAt = add->mapTo(t.f.root.get(), QPoint(0, 0));
        // "centre" comes twice because the same place may be added again: the list keeps
        // duplicates and the order of adding.
        for (const char* where : {"centre", "bas-droite", "centre", "haut-gauche"}) {
            position->setValue(QString::fromLatin1(where));
            QTest::mouseClick(add, Qt::LeftButton);
            // Lets the pending layout work run, so that a card that did grow or move would show it
            // in the comparison below.
            QApplication::processEvents();
            QCOMPARE(places->card()->geometry(), card);
            QCOMPARE(add->mapTo(t.f.root.get(), QPoint(0, 0)), addAt);
        }
        QCOMPARE(lines(), (QStringList{"Page 2 • Centre", "Page 2 • Bas droite", "Page 2 • Centre",
                                       "Page 2 • Haut gauche"}));
        QTest::mouseClick(places->findChildren<tk::IconButton*>().last(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return lines().size() == 3; }));
        t.shot("placement_dialog");
        QVERIFY(create->isEnabled());
        // Looks for a remove button afresh on each pass, since the one just used goes away with
        // its line. The counts expected are 2, 1 and 0, and at 0 the create button must be
        // disabled again.
        for (int i = 0; i < 3; ++i) {
            QTest::mouseClick(places->findChild<tk::IconButton*>(), Qt::LeftButton);
            QVERIFY(waitUntil([&] { return lines().size() == 2 - i; }));
        }
        QVERIFY(!create->isEnabled());
        // One place is enough to create the file. The choices in the lists are still those made
        // last, so nothing has to be selected again.
        QTest::mouseClick(add, Qt::LeftButton);
        QTest::mouseClick(create, Qt::LeftButton);
        QVERIFY(t.idle());
        QCOMPARE(t.outputs(), QStringList{"Lettre_signe.pdf"});
        QCOMPARE(t.f.platform.shares.size(), 1);
    }

    // Tries the two refusals before the drop that works. Neither refusal creates the output
    // folder, and the upper-case ending of b.PDF is accepted.
    void drops() {
        ToolsFixture t;
        const QString a = t.pdf("a.pdf", {"Page A"}), b = t.pdf("b.PDF", {"Page B"});
        const QString note = t.f.home.writeFile("Documents/in/note.txt", "texte");
        t.drop(Tool::Split, {note});
        QVERIFY(t.idle());
        t.drop(Tool::Split, {a, b});
        QVERIFY(t.idle());
        // Both refusals come in quick succession, so the second message may still be queued behind
        // the first; flushing brings it into the record.
        t.flushSnacks();
        QCOMPARE(*t.snacks, (QStringList{"Seuls les fichiers PDF peuvent être déposés ici.",
                                         "Cet outil traite un seul PDF à la fois."}));
        QVERIFY(!QFileInfo::exists(t.outputFolder()));
        t.drop(Tool::Merge, {b, a});
        QVERIFY(t.idle());
        QCOMPARE(t.f.platform.pickerExtensions, QStringList()); // no picker for a drop
        const QStringList outputs = t.outputs();
        QCOMPARE(outputs.size(), 1);
        // The files are merged in the order of the drop, b before a, just as with the picker.
        QCOMPARE(t.textOf(t.outputFolder() + "/" + outputs[0]), QStringLiteral("Page B\r\nPage A"));
        // The drag entered the card before the drop, so the highlight has to be gone once the
        // files are taken.
        QVERIFY(!t.page->card(Tool::Merge)->isDropHighlighted());
    }

    void cancelLeavesNoOutput() {
        ToolsFixture t;
        QStringList texts;
        // Two inputs of 600 pages each make the merge long enough to be caught while it runs.
        for (int i = 0; i < 600; ++i)
            texts << QStringLiteral("Page %1").arg(i);
        const QString a = t.pdf("big-a.pdf", texts), b = t.pdf("big-b.pdf", texts);
        t.f.platform.pickerResults = {{a, b}};
        t.tap(Tool::Merge);
        // Ends on the first progress line or on the end of the work. A merge that is too quick
        // then fails the next check with its own message instead of running into the time limit.
        QVERIFY(waitUntil([&] { return !t.page->busyLayer()->progressText().isEmpty() || !t.page->isBusy(); },
                          20s));
        QVERIFY2(t.page->isBusy(), "the merge ended before it could be cancelled");
        QVERIFY(t.page->busyLayer()->progressText().startsWith("Page "));
        // A screen reader reads the layer by its name and its bar as progress with the page line.
        QCOMPARE(QAccessible::queryAccessibleInterface(t.page->busyLayer())->text(QAccessible::Name),
                 QStringLiteral("Traitement en cours"));
        QAccessibleInterface* bar =
            QAccessible::queryAccessibleInterface(t.page->busyLayer()->findChild<QWidget*>("PdfBusyBar"));
        QCOMPARE(bar->role(), QAccessible::ProgressBar);
        QVERIFY(bar->text(QAccessible::Description).startsWith("Page "));
        t.shot("busy");
        // Escape goes to the busy layer, which turns it into a cancel. The worker may need a
        // moment to stop, hence the wait for the page to be idle.
        QTest::keyClick(t.page->busyLayer(), Qt::Key_Escape);
        QVERIFY(t.idle());
        QCOMPARE(t.snacks->last(), QStringLiteral("Traitement annulé."));
        // Hidden files are listed as well, so a half-written file under a hidden name would also
        // count as left behind. The folder itself may exist, because the work had already begun.
        QCOMPARE(QDir(t.outputFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());
        QVERIFY(t.f.platform.shares.isEmpty());
    }

private:
    // Runs the external qpdf program, which must be on the search path. It is true only when qpdf
    // ends within 30 seconds with exit code 0. A program that does not start, a wrong password, a
    // damaged file or mere warnings, for which qpdf uses another exit code, all give false.
    static bool qpdfCheck(const QString& path, const QString& password) {
        QProcess process;
        process.start("qpdf", {"--check", "--password=" + password, path});
        return process.waitForFinished(30000) && process.exitCode() == 0;
    }
};

// The test needs widgets, so the macro creates a QApplication and then runs the private slots in
// the order they are declared. The .moc include must follow the class, since Q_OBJECT is used in a
// source file and not in a header.
QTEST_MAIN(TstScreensPdfTools)
#include "tst_screens_pdf_tools.moc"
