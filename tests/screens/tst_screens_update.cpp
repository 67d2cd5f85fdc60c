// The update check: the version comparison, the manifest's answers, the guards and the dialog.
#include "screens_fixture.h"

#include "update_dialog.h"

#include <toolkit/dialog.h>
#include <toolkit/overlay_host.h>

#include <QLabel>

namespace {

// Puts a page on the navigator for the check to run from, with the manifest served by the scripted
// server. A test publishes a reply first, then calls check() and looks at dialog().
struct UpdateFixture {
    ScreensFixture f;
    tk::Page* page = new tk::Page(QStringLiteral("écran"));

    UpdateFixture() { f.navigator()->push(page); }
    QUrl manifestUrl() const {
        return QUrl(f.server.baseUrl().toString() + QStringLiteral("/app-version.json"));
    }
    void publish(const ScriptedReply& reply) { f.server.enqueue("app-version.json", reply); }
    // Looked up again on each call, so it is null while no dialog exists in the window.
    UpdateDialog* dialog() const { return f.root->findChild<UpdateDialog*>(); }
    // Starts a check and waits until it has shown its dialog or given up.
    bool check() {
        // The returned task is not awaited because it lasts as long as the dialog. A check counts
        // as running while its dialog is open, so waiting for isRunning() alone would use up the 5
        // seconds whenever there is an offer.
        UpdateDialog::check(page, manifestUrl());
        return waitUntil([&] { return !UpdateService::isRunning() || (dialog() && dialog()->isOpen()); }, 5s);
    }
    // The dialog must exist, so callers verify dialog() first.
    QStringList buttons() const {
        QStringList texts;
        for (tk::Button* button : dialog()->findChildren<tk::Button*>())
            texts << button->text();
        return texts;
    }
};

} // namespace

class TstScreensUpdate : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test and each data row. UpdateService keeps its running and
    // shown state for the whole process, so without the reset an offer shown in one test would
    // silence the checks of the next.
    void init() { UpdateService::resetForNewRun(); }

    void isNewer_data() {
        QTest::addColumn<QString>("published");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("newer");
        QTest::newRow("patch") << "1.0.1"
                               << "1.0.0" << true;
        QTest::newRow("equal") << "1.0.0"
                               << "1.0.0" << false;
        // Segments are compared one by one as numbers and a missing one counts as 0, so "1.0"
        // equals "1.0.0". In the same way 10 is above 9 in "1.10.0", although it sorts lower as
        // text.
        QTest::newRow("missing segment") << "1.0"
                                         << "1.0.0" << false;
        QTest::newRow("longer") << "1.0.0.1"
                                << "1.0.0" << true;
        QTest::newRow("numbers not text") << "1.10.0"
                                          << "1.9.9" << true;
        QTest::newRow("older") << "0.9.9"
                               << "1.0.0" << false;
        // Only the digits at the start of a segment count: "0-beta2" is read as 0, which makes the
        // versions equal, while "2rc" below is read as 2 and is newer than 1.
        QTest::newRow("beta suffix") << "1.0.0-beta2"
                                     << "1.0.0" << false;
        QTest::newRow("leading digits count") << "1.0.2rc"
                                              << "1.0.1" << true;
        // "v2" does not start with a digit and counts as 0, so the comparison is 0.0 against
        // 1.0.0.
        QTest::newRow("leading letter") << "v2.0"
                                        << "1.0.0" << false;
        QTest::newRow("spaces") << " 2 . 0"
                                << "1.0.0" << true;
        // Twenty nines do not fit in 64 bits. The segment becomes 0 instead of a huge version that
        // would be offered forever.
        QTest::newRow("too large counts as 0") << "99999999999999999999.0"
                                               << "1.0" << false;
        QTest::newRow("empty") << ""
                               << "1.0.0" << false;
    }
    void isNewer() {
        QFETCH(QString, published);
        QFETCH(QString, current);
        QFETCH(bool, newer);
        QCOMPARE(UpdateService::_isNewer(published, current), newer);
    }

    void nothingShown_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("204") << 204 << QByteArray();
        // The body offers a newer version, so the status alone has to rule it out.
        QTest::newRow("500") << 500 << QByteArray(R"({"latest_version":"9.0.0"})");
        QTest::newRow("blank body") << 200 << QByteArray("  \n ");
        QTest::newRow("array") << 200 << QByteArray(R"([{"latest_version":"9.0.0"}])");
        QTest::newRow("not newer") << 200 << QByteArray(R"({"latest_version":"1.0"})");
        QTest::newRow("no version") << 200 << QByteArray(R"({"message":"x"})");
        QTest::newRow("HTML") << 200 << QByteArray("<html>9.0.0</html>");
        // The byte 0xFF cannot occur in UTF-8, so the whole body is refused instead of being read
        // as 9.0.
        QTest::newRow("bad UTF-8") << 200 << QByteArray("{\"latest_version\":\"9.0\xff\"}");
    }
    void nothingShown() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        UpdateFixture u;
        u.publish(ScriptedReply::json(status, body));
        QVERIFY(u.check());
        QVERIFY(!u.dialog());
        // A check that offers nothing must not use up the one offer allowed per run.
        QVERIFY(!UpdateService::wasShown());
        QCOMPARE(u.f.server.count("app-version.json"), 1);
        const RecordedRequest request = u.f.server.firstRequest("app-version.json");
        QCOMPARE(request.method, QByteArray("GET"));
        // The query carries the time in milliseconds, so the address differs from one check to the
        // next. mid(2) skips "t=", and the value may be up to a minute from the test's clock.
        QVERIFY(request.query.startsWith("t="));
        QVERIFY(qAbs(request.query.mid(2).toLongLong() - QDateTime::currentMSecsSinceEpoch()) < 60000);
    }

    void offerAndGuards() {
        UpdateFixture u;
        // The part from "+" on is left out of the dialog, which shows 1.0.0.
        u.f.platform.version = QStringLiteral("1.0.0+build7");
        // The spaces around the version and the address must be trimmed. "true" is a string here,
        // not a JSON boolean, so the update is not forced and "Plus tard" is offered.
        u.publish(ScriptedReply::json(
            200, "{\"latest_version\":\" 1.0.1 \",\"force_update\":\"true\",\"download_url\":\" "
                 "https:/\x2Fplivora.test/telecharger \"}"));
        QVERIFY(u.check());
        QVERIFY(u.dialog());
        QLabel* text = nullptr;
        for (QLabel* label : u.dialog()->findChildren<QLabel*>())
            if (label->text().contains(QStringLiteral("Version actuelle")))
                text = label;
        QVERIFY(text);
        QCOMPARE(
            text->text(),
            QStringLiteral("Une nouvelle version de Plivora est disponible.\n\nVersion actuelle : 1.0.0\n"
                           "Nouvelle version : 1.0.1"));
        QCOMPARE(u.buttons(), (QStringList{"Plus tard", "Mettre à jour"}));
        // While the dialog is open, a second check (the home screen's) does nothing.
        QVERIFY_TASK(runTask(UpdateDialog::check(u.page, u.manifestUrl())));
        QCOMPARE(u.f.server.count("app-version.json"), 1);
        u.dialog()->defaultAction()->click();
        QVERIFY(waitUntil([&] { return u.f.platform.openedUrls.size() == 1; }));
        QCOMPARE(u.f.platform.openedUrls.first(), QUrl("https://plivora.test/telecharger"));
        QVERIFY(u.dialog()->isOpen()); // stays open
        // Not forced: a tap outside closes it.
        QTest::mouseClick(u.dialog(), Qt::LeftButton, {}, QPoint(3, 3));
        QVERIFY(waitUntil([&] { return !UpdateService::isRunning(); }));
        // Shown once per run.
        u.publish(ScriptedReply::json(200, R"({"latest_version":"2.0.0"})"));
        QVERIFY_TASK(runTask(UpdateDialog::check(u.page, u.manifestUrl())));
        QCOMPARE(u.f.server.count("app-version.json"), 1);
    }

    void forcedDialog() {
        UpdateFixture u;
        // Here force_update is a real boolean, so the dialog has only the update button and
        // neither a tap outside nor Esc may close it.
        u.publish(ScriptedReply::json(200, "{\"latest_version\":\"3\",\"force_update\":true,\"message\":"
                                           "\"Version obligatoire.\",\"download_url\":\"ftp:/\x2Fx/y\"}"));
        QVERIFY(u.check());
        QVERIFY(u.dialog());
        QCOMPARE(u.buttons(), QStringList{"Mettre à jour"});
        QVERIFY(!u.dialog()->isBarrierDismissible());
        QVERIFY(!u.dialog()->isEscapeDismissible());
        QTest::mouseClick(u.dialog(), Qt::LeftButton, {}, QPoint(3, 3));
        u.dialog()->escape();
        // Something that must not happen cannot be waited for, so the event loop gets a short time
        // in which a wrong close would take effect.
        QTest::qWait(50);
        QVERIFY(u.dialog() && u.dialog()->isOpen());
        // An ftp address: "Mettre à jour" does nothing.
        u.dialog()->defaultAction()->click();
        QTest::qWait(50);
        QCOMPARE(u.f.platform.openedUrls.size(), 0);
        QVERIFY(UpdateService::isRunning());
    }

    void failureLetsTheNextCheckTry() {
        UpdateFixture u;
        // The connection ends without an answer. This must finish the check without marking the
        // offer as shown, so the second check in the same run asks again.
        ScriptedReply drop;
        drop.drop = true;
        u.publish(drop);
        QVERIFY(u.check());
        QVERIFY(!u.dialog());
        // As with ftp above, a mailto address must not be opened.
        u.publish(ScriptedReply::json(200, R"({"latest_version":"1.2.0","download_url":"mailto:a@b.fr"})"));
        QVERIFY(u.check());
        QVERIFY(u.dialog());
        u.dialog()->defaultAction()->click();
        QTest::qWait(50);
        QCOMPARE(u.f.platform.openedUrls.size(), 0);
    }

    void closedScreenShowsNothing() {
        UpdateFixture u;
        ScriptedReply slow = ScriptedReply::json(200, R"({"latest_version":"5.0.0"})");
        // The delay keeps the answer on its way while the page that started the check is replaced.
        // `page` is not used after that.
        slow.headDelayMs = 300;
        u.publish(slow);
        UpdateDialog::check(u.page, u.manifestUrl());
        u.f.navigator()->replaceAll(new tk::Page);
        QVERIFY(waitUntil([&] { return !UpdateService::isRunning(); }));
        QVERIFY(!u.dialog());
        QVERIFY(!UpdateService::wasShown());
    }
};

QTEST_MAIN(TstScreensUpdate)
#include "tst_screens_update.moc"
