// The program's own API client against the real local account service: what the client sends is what
// the service takes, and what the service answers is what the client reads.

#include "fake_platform.h"
#include "password_reset_api.h"
#include "pdf_fixtures.h"
#include "service_process.h"
#include "services/api_service.h"
#include "services/store/credential_store.h"
#include "task_runner.h"
#include "test_home.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Looks a document up by the id the client gave it, which the service returns as client_id. An id
// that is not listed gives an empty object, so isEmpty() on the result means the document is gone.
QJsonObject serverDocument(const QJsonObject& answer, const QString& clientId) {
    for (const QJsonValue& value : answer.value("documents").toArray()) {
        if (value.toObject().value("client_id").toString() == clientId)
            return value.toObject();
    }
    return {};
}

// Strict on purpose: a missing map, a missing "ok" or any value other than the JSON boolean true,
// such as 1 or "true", counts as failure.
bool isOk(const std::optional<QJsonObject>& map) {
    return map && map->value("ok") == QJsonValue(true);
}

} // namespace

// QTest runs init() and cleanup() around each test slot, so every test has its own home folder,
// service process and client, and none relies on another's account. runTask() hands back the
// outcome of one client call. Where the call's own result is optional too, there are two layers to
// check, the task and then its value, hence the double dereferences below.
class TestServiceClient : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void signInAndSession();
    void documentsThroughTheClient();
    void libraryThroughTheClient();
    void expiredTokenIsRefreshedOnce();
    void passwordFlows();

private:
    // True only when each step both completes as a task and is answered with ok. With
    // registerFirst false the account must already exist.
    bool signIn(const QString& email, const QString& password, bool registerFirst);

    // Declared in the order init() fills them. cleanup() empties them in the reverse order.
    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<FakePlatform> m_platform;
    std::unique_ptr<ServiceProcess> m_service;
    std::unique_ptr<ApiService> m_api;
};

void TestServiceClient::init() {
    m_home = std::make_unique<TestHome>();
    QVERIFY(m_home->isValid());
    m_platform = std::make_unique<FakePlatform>();
    // QTest has already set the name of the coming test when init() runs, which lets one test ask
    // for different service arguments.
    const QString name = QString::fromLatin1(QTest::currentTestFunction());
    // Only the expiry test gets tokens that last a minute and a clock it can move. The others run
    // with the service's defaults, so no token runs out under them because of this setting.
    const QStringList arguments = name == u"expiredTokenIsRefreshedOnce"
                                      ? QStringList{QStringLiteral("--token-lifetime"), QStringLiteral("60"),
                                                    QStringLiteral("--movable-clock")}
                                      : QStringList();
    m_service = std::make_unique<ServiceProcess>(arguments);
    QVERIFY2(m_service->start(), qPrintable(m_service->output()));
    // Built only after start() has succeeded, because the address comes from the running service.
    // baseUrl() ends with a slash, so "api" is appended without one.
    m_api = std::make_unique<ApiService>(QUrl(m_service->baseUrl() + QStringLiteral("api")));
}

// The client goes before the service it talks to, and the home folder last, after everything that
// was created on top of it.
void TestServiceClient::cleanup() {
    m_api.reset();
    m_service.reset();
    m_platform.reset();
    m_home.reset();
}

bool TestServiceClient::signIn(const QString& email, const QString& password, bool registerFirst) {
    if (registerFirst) {
        // The last three numbers are the captcha: two terms and the answer, here 2 + 3 = 5. The
        // login below sends 4 + 4 = 8.
        const auto created =
            runTask(m_api->registerAccount(QStringLiteral("Alice"), email, password, 2, 3, 5));
        if (!TASK_SUCCEEDS(created) || !isOk(*created.value))
            return false;
    }
    const auto login = runTask(m_api->login(email, password, 4, 4, 8));
    return TASK_SUCCEEDS(login) && isOk(*login.value);
}

void TestServiceClient::signInAndSession() {
    // A refused sign-in is still a task that succeeds: the refusal is in the returned map, not
    // thrown. The captcha is right here (1 + 1 = 2), so the message is about the account.
    const auto refused =
        runTask(m_api->login(QStringLiteral("nobody@exemple.test"), QStringLiteral("12345678"), 1, 1, 2));
    QVERIFY_TASK(refused);
    QCOMPARE((*refused.value)->value("error_message").toString(),
             QStringLiteral("Email ou mot de passe incorrect."));
    // The answer 3 is wrong for 1 + 1, so registration stops at the captcha.
    const auto wrongSum = runTask(m_api->registerAccount(
        QStringLiteral("A"), QStringLiteral("a@exemple.test"), QStringLiteral("12345678"), 1, 1, 3));
    QCOMPARE((*wrongSum.value)->value("error").toString(), QStringLiteral("captcha_invalid"));

    QVERIFY(signIn(QStringLiteral("alice@exemple.test"), QStringLiteral("secret-alice"), true));
    QCOMPARE(*runTask(m_api->userEmail()).value,
             std::optional<QString>(QStringLiteral("alice@exemple.test")));
    QCOMPARE(*runTask(m_api->checkSession()).value, std::optional<bool>(true));

    QVERIFY_TASK(runTask(m_api->logout()));
    QVERIFY(!*runTask(m_api->isAuthenticated()).value);
    // Compared with a filled optional: the client must answer a definite no, and an empty result
    // would fail.
    QCOMPARE(*runTask(m_api->checkSession()).value, std::optional<bool>(false));
}

void TestServiceClient::documentsThroughTheClient() {
    QVERIFY(signIn(QStringLiteral("docs@exemple.test"), QStringLiteral("secret-docs"), true));
    const auto category = runTask(m_api->createCategory(QStringLiteral("Factures")));
    QVERIFY_TASK(category);
    // QVERIFY_TASK covers the call only. The category inside is optional as well and must be there
    // before its id is read.
    QVERIFY(*category.value);
    const QString categoryId = (*category.value)->id();

    const QString pdfPath = PdfFixtures::save(
        m_home->path() + QStringLiteral("/local/doc.pdf"),
        PdfFixtures::textDocument({QStringLiteral("Page un"), QStringLiteral("Page deux")}));
    const QString page1 =
        PdfFixtures::save(m_home->path() + QStringLiteral("/local/p1.png"), PdfFixtures::png(50, 70));
    const QString page2 =
        PdfFixtures::save(m_home->path() + QStringLiteral("/local/p2.png"), PdfFixtures::png(50, 70));
    // Two images go with a PDF of two pages, which is where the page counts of 2 checked below
    // come from. The id set here is the client_id the document is later found by.
    ScannedDocument::Fields fields;
    fields.id = QStringLiteral("scan-2024-03");
    fields.name = QStringLiteral("Facture de mars");
    fields.pdfPath = pdfPath;
    fields.imagePaths = {page1, page2};
    fields.ocrText = QStringLiteral("Page un\nPage deux");
    fields.categoryId = categoryId;
    fields.categoryName = QStringLiteral("Factures");
    fields.createdAt = DateTime::now();
    const ScannedDocument document(fields);
    const auto saved = runTask(m_api->saveDocument(document));
    QVERIFY_TASK(saved);
    QVERIFY(*saved.value);

    // Not const: the list is fetched again after each change, since an earlier answer does not
    // follow the server.
    auto listed = runTask(m_api->serverDocuments());
    QVERIFY_TASK(listed);
    QVERIFY(*listed.value);
    QJsonObject remote = serverDocument(**listed.value, fields.id);
    QCOMPARE(remote.value("title").toString(), fields.name);
    QCOMPARE(remote.value("page_count").toInt(), 2);
    QCOMPARE(remote.value("category_id").toString(), categoryId);
    QCOMPARE(remote.value("pages").toArray().size(), 2);

    // Downloaded and rendered into server_documents/ID as the document screen does it.
    const auto downloaded = runTask(m_api->downloadServerDocument(remote));
    QVERIFY_TASK(downloaded);
    QVERIFY(downloaded.value->has_value());
    const ScannedDocument local = **downloaded.value;
    QVERIFY(local.pdfPath().endsWith(QStringLiteral("server_documents/scan-2024-03/document.pdf")));
    // The downloaded PDF must equal the uploaded one byte for byte, not merely open.
    QFile pdf(local.pdfPath());
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    QFile original(pdfPath);
    QVERIFY(original.open(QIODevice::ReadOnly));
    QCOMPARE(pdf.readAll(), original.readAll());
    QCOMPARE(local.imagePaths().size(), 2);
    QCOMPARE(local.categoryName(), std::optional<QString>(QStringLiteral("Factures")));

    // No category at all, as nullopt, takes the document out of its category.
    QVERIFY(*runTask(m_api->updateDocumentCategory(std::nullopt, fields.id)).value);
    listed = runTask(m_api->serverDocuments());
    // This also proves that the document is still listed: on the empty object of a failed search
    // the value would be undefined, which isNull() does not accept.
    QVERIFY(serverDocument(**listed.value, fields.id).value("category_id").isNull());

    // A synchronisation of the document as the server alone knows it keeps the server's files.
    ScannedDocument::Fields remoteOnly = fields;
    // With no paths there is nothing to upload. The page count and has_pdf checked afterwards can
    // therefore only come from what the server kept from the first save.
    remoteOnly.pdfPath.clear();
    remoteOnly.imagePaths.clear();
    remoteOnly.remoteOnly = true;
    remoteOnly.categoryId.reset();
    const auto summary = runTask(m_api->syncDocuments({ScannedDocument(remoteOnly)}));
    QVERIFY_TASK(summary);
    QCOMPARE(summary.value->value("ok"), QJsonValue(true));
    QCOMPARE(summary.value->value("synced").toInt(), 1);
    listed = runTask(m_api->serverDocuments());
    remote = serverDocument(**listed.value, fields.id);
    QCOMPARE(remote.value("page_count").toInt(), 2);
    QCOMPARE(remote.value("has_pdf"), QJsonValue(true));

    QVERIFY_TASK(runTask(m_api->deleteDocument(fields.id)));
    listed = runTask(m_api->serverDocuments());
    QVERIFY(serverDocument(**listed.value, fields.id).isEmpty());
}

void TestServiceClient::libraryThroughTheClient() {
    QVERIFY(signIn(QStringLiteral("lib@exemple.test"), QStringLiteral("secret-lib"), true));
    const auto first = runTask(m_api->createCategory(QStringLiteral("Banque")));
    const auto second = runTask(m_api->createCategory(QStringLiteral("Impôts")));
    QVERIFY(*first.value && *second.value);
    const auto categories = runTask(m_api->getCategories());
    QVERIFY_TASK(categories);
    QVERIFY(*categories.value);
    QCOMPARE((*categories.value)->size(), 2);
    QCOMPARE((*categories.value)->at(1).name(), QStringLiteral("Impôts"));

    const auto folder = runTask(m_api->createFolder(QStringLiteral("Papiers")));
    QCOMPARE(folder.value->value("ok"), QJsonValue(true));
    const QString folderId = folder.value->value("folder").toObject().value("id").toString();
    QCOMPARE(runTask(m_api->renameFolder(folderId, QStringLiteral("Papiers 2024"))).value->value("ok"),
             QJsonValue(true));
    // The ids are sent in the reverse of their creation order. The array comparison further down
    // depends on order, so it shows that the chosen order is kept.
    QVERIFY(
        *runTask(m_api->setFolderCategories(folderId, {(*second.value)->id(), (*first.value)->id()})).value);

    const auto share =
        runTask(m_api->createShare(folderId, QStringLiteral("ami@exemple.test"), QString(), QString()));
    QVERIFY_TASK(share);
    QVERIFY(*share.value);
    // Share links sit under the service's root, in s/, not under the api path the client was
    // given.
    QVERIFY((*share.value)
                ->value("share_url")
                .toString()
                .startsWith(m_service->baseUrl() + QStringLiteral("s/")));
    QCOMPARE((*share.value)->value("email").toString(), QStringLiteral("ami@exemple.test"));
    const QString shareId = (*share.value)->value("share").toObject().value("id").toString();
    QVERIFY(*runTask(m_api->updateShare(shareId, QString(), QStringLiteral("Lien"),
                                        QStringLiteral("mot-de-passe"), false))
                 .value);

    // One call returns both lists. This account made a single folder and a single share, so
    // first() is the right entry in each.
    const auto all = runTask(m_api->getFoldersAndShares());
    const QJsonObject listedFolder = all.value->value("folders").toArray().first().toObject();
    QCOMPARE(listedFolder.value("name").toString(), QStringLiteral("Papiers 2024"));
    QCOMPARE(listedFolder.value("category_ids").toArray(),
             (QJsonArray{(*second.value)->id(), (*first.value)->id()}));
    QCOMPARE(listedFolder.value("share_count").toInt(), 1);
    const QJsonObject listedShare = all.value->value("shares").toArray().first().toObject();
    QCOMPARE(listedShare.value("has_password"), QJsonValue(true));
    QCOMPARE(listedShare.value("folder_id").toString(), folderId);

    QVERIFY(*runTask(m_api->deleteShare(shareId)).value);
    QVERIFY(*runTask(m_api->deleteFolder(folderId)).value);
    QVERIFY_TASK(runTask(m_api->deleteCategory((*first.value)->id())));
    // Two categories were created and one deleted, so one is left.
    QCOMPARE((*runTask(m_api->getCategories()).value)->size(), 1);
    QVERIFY(runTask(m_api->getFoldersAndShares()).value->value("folders").toArray().isEmpty());
}

void TestServiceClient::expiredTokenIsRefreshedOnce() {
    QVERIFY(signIn(QStringLiteral("late@exemple.test"), QStringLiteral("secret-late"), true));
    // Kept to be compared with the token held after the refresh.
    const auto before = *runTask(m_api->_token()).value;
    // The service's clock is moved past the token's minute, so that the refreshed token's own minute
    // holds however slowly the machine runs the steps after it.
    QVERIFY(m_service->advanceClock(61000));
    QCOMPARE(*runTask(m_api->checkSession()).value, std::optional<bool>(false)); // no refresh there

    const auto categories = runTask(m_api->getCategories());
    QVERIFY_TASK(categories);
    QVERIFY(categories.value->has_value()); // 401, refresh, and the repeated request answered
    // Emptied so that the token read next is not one left in the cache.
    CredentialStore::clearCache();
    const auto after = *runTask(m_api->_token()).value;
    // Both optionals are tested before they are dereferenced, so a missing token fails the check
    // instead of being read.
    QVERIFY(after && before && *after != *before);
    QCOMPARE(*runTask(m_api->checkSession()).value, std::optional<bool>(true));
}

void TestServiceClient::passwordFlows() {
    const QString email = QStringLiteral("reset@exemple.test");
    QVERIFY(signIn(email, QStringLiteral("premier-mot"), true));
    // A wrong current password gives false, not an exception, and leaves the password alone: the
    // next call still succeeds with the first one.
    QVERIFY(!*runTask(m_api->changePassword(QStringLiteral("faux-mot"), QStringLiteral("second-mot"))).value);
    QVERIFY(
        *runTask(m_api->changePassword(QStringLiteral("premier-mot"), QStringLiteral("second-mot"))).value);

    PasswordResetApi reset(QUrl(m_service->baseUrl() + QStringLiteral("api")));
    // The leading spaces are deliberate: an address typed with them must still reach the account.
    const auto requested = runTask(reset.requestCode(QStringLiteral("  ") + email));
    QVERIFY_TASK(requested);
    QFile log(m_service->dataDir() + QStringLiteral("/reset-codes.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    // The service writes the code to a log in its data folder, where the test picks up the six
    // digits. Only one code is requested here, so the first match is the right one.
    const auto match =
        QRegularExpression(QStringLiteral(" : (\\d{6}) ")).match(QString::fromUtf8(log.readAll()));
    QVERIFY(match.hasMatch());

    // The wrong code must really differ from the issued one: if that happens to be 000000, 111111
    // is sent instead.
    const auto wrong = runTask(reset.resetPassword(
        QStringLiteral("000000") == match.captured(1) ? QStringLiteral("111111") : QStringLiteral("000000"),
        email, QStringLiteral("troisieme-mot")));
    // Unlike a refused login, a refused reset arrives as an exception carrying the message.
    // finished is checked too, so that a task that never ended does not pass for a refusal.
    QVERIFY(wrong.finished && wrong.threw());
    QCOMPARE(wrong.errorMessage(), QStringLiteral("Code invalide ou expiré."));
    // The right code works after one wrong try, and with a space in front of it.
    const auto done = runTask(
        reset.resetPassword(QStringLiteral(" ") + match.captured(1), email, QStringLiteral("troisieme-mot")));
    QVERIFY_TASK(done);
    // Signs in without registering, so it passes only if the reset really replaced the password.
    QVERIFY(signIn(email, QStringLiteral("troisieme-mot"), false));
}

QTEST_GUILESS_MAIN(TestServiceClient)
#include "tst_service_client.moc"
