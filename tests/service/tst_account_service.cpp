// The local account service, spoken to over HTTP exactly as the program speaks to it.

#include "http_client.h"
#include "service_process.h"

#include <QBuffer>
#include <QFile>
#include <QHttpMultiPart>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

using Headers = QList<QPair<QByteArray, QByteArray>>;

QByteArray pngBytes(const QColor& color, int width = 40, int height = 56) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

QByteArray pdfBytes(const QByteArray& marker) {
    return "%PDF-1.4\n% " + marker +
           "\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
}

QHttpPart textPart(const QByteArray& name, const QByteArray& value) {
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"" + name + "\"");
    part.setBody(value);
    return part;
}

QHttpPart filePart(const QByteArray& name, const QByteArray& fileName, const QByteArray& data) {
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   "form-data; name=\"" + name + "\"; filename=\"" + fileName + "\"");
    part.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
    part.setBody(data);
    return part;
}

// The upload as the program builds it: text fields first, then the PDF, then the page images.
QHttpMultiPart* uploadParts(const QString& clientId, const QString& categoryId, const QByteArray& pdf,
                            const QList<QByteArray>& images) {
    auto* parts = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    parts->append(textPart("client_id", clientId.toUtf8()));
    if (!categoryId.isEmpty())
        parts->append(textPart("category_id", categoryId.toUtf8()));
    if (!pdf.isEmpty())
        parts->append(filePart("pdf", "document.pdf", pdf));
    for (int i = 0; i < images.size(); ++i)
        parts->append(
            filePart("images[]", QByteArray("page-00") + QByteArray::number(i + 1) + ".png", images.at(i)));
    return parts;
}

QJsonObject describeBody(const QString& clientId, const QString& title, int pageCount,
                         const QJsonValue& categoryId) {
    return QJsonObject{{"client_id", clientId},
                       {"title", title},
                       {"page_count", pageCount},
                       {"ocr_text", QStringLiteral("texte de %1").arg(title)},
                       {"category_id", categoryId}};
}

QJsonObject findById(const QJsonArray& list, const QString& key, const QString& value) {
    for (const QJsonValue& item : list) {
        if (item.toObject().value(key).toString() == value)
            return item.toObject();
    }
    return {};
}

bool isOk(const HttpAnswer& answer) {
    return answer.json.value("ok") == QJsonValue(true);
}

} // namespace

class TestAccountService : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void sessionLife();
    void tokenExpiryAndRefresh();
    void signOut_data();
    void signOut();
    void lookAlikeAddresses_data();
    void lookAlikeAddresses();
    void passwordResetByCode();
    void passwordChange();
    void documentsRoundTrip();
    void uploadRefusals();
    void categoriesFoldersAndShares();
    void sharePages();
    void accountsAreIsolated();
    void sqlMetacharactersAreData();
    void badInput_data();
    void badInput();
    void manifestAndLanding();
    void demoSeed();

private:
    QString newAccount(const QString& name);

    std::unique_ptr<ServiceProcess> m_service;
    std::unique_ptr<HttpClient> m_http;
    // A service whose clock the tests move (token 60 s, grace 30 s).
    std::unique_ptr<ServiceProcess> m_clockService;
    QString m_tokenA;
    QString m_tokenB;
    int m_accounts = 0;
};

void TestAccountService::initTestCase() {
    m_service =
        std::make_unique<ServiceProcess>(QStringList{QStringLiteral("--max-body-kb"), QStringLiteral("64"),
                                                     QStringLiteral("--max-upload-mb"), QStringLiteral("2")});
    QVERIFY2(m_service->start(), qPrintable(m_service->output()));
    m_http = std::make_unique<HttpClient>(m_service->baseUrl());
    m_tokenA = newAccount(QStringLiteral("alice"));
    m_tokenB = newAccount(QStringLiteral("bruno"));
    QVERIFY(!m_tokenA.isEmpty());
    QVERIFY(!m_tokenB.isEmpty());
    m_clockService = std::make_unique<ServiceProcess>(
        QStringList{QStringLiteral("--movable-clock"), QStringLiteral("--token-lifetime"),
                    QStringLiteral("60"), QStringLiteral("--refresh-grace"), QStringLiteral("30")});
    QVERIFY2(m_clockService->start(), qPrintable(m_clockService->output()));
}

QString TestAccountService::newAccount(const QString& name) {
    return m_http->signIn(QStringLiteral("%1.%2@exemple.test").arg(name).arg(++m_accounts),
                          QStringLiteral("mot-de-passe-%1").arg(name), true);
}

void TestAccountService::sessionLife() {
    const QJsonObject account{{"email", "  Claire@Exemple.test "},
                              {"password", "un-long-secret"},
                              {"display_name", "Claire"},
                              {"captcha_a", 3},
                              {"captcha_b", 5},
                              {"captcha_answer", 9}};
    HttpAnswer answer = m_http->json("POST", "api/auth_register.php", account);
    QCOMPARE(answer.status, 400);
    QCOMPARE(answer.text("error"), QStringLiteral("captcha_invalid"));
    QCOMPARE(answer.json.value("ok"), QJsonValue(false));

    QJsonObject good = account;
    good["captcha_answer"] = 8;
    answer = m_http->json("POST", "api/auth_register.php", good);
    QCOMPARE(answer.status, 201);
    QVERIFY(isOk(answer));
    QCOMPARE(answer.text("email"), QStringLiteral("claire@exemple.test"));
    answer = m_http->json("POST", "api/auth_register.php", good);
    QCOMPARE(answer.status, 409);
    QCOMPARE(answer.text("error"), QStringLiteral("email_taken"));
    QVERIFY(!answer.text("error_message").isEmpty());

    QJsonObject wrong{{"email", "claire@exemple.test"},
                      {"password", "pas-le-bon"},
                      {"captcha_a", 1},
                      {"captcha_b", 1},
                      {"captcha_answer", 2}};
    answer = m_http->json("POST", "api/auth_login.php", wrong);
    QCOMPARE(answer.status, 401);
    QCOMPARE(answer.json.value("ok"), QJsonValue(false));
    QCOMPARE(answer.text("error_message"), QStringLiteral("Email ou mot de passe incorrect."));
    QVERIFY(!answer.json.contains("token"));

    wrong["password"] = "un-long-secret";
    answer = m_http->json("POST", "api/auth_login.php", wrong);
    QCOMPARE(answer.status, 200);
    QVERIFY(isOk(answer));
    QCOMPARE(answer.text("email"), QStringLiteral("claire@exemple.test"));
    QCOMPARE(answer.text("display_name"), QStringLiteral("Claire"));
    const QString token = answer.text("token");
    QVERIFY(token.size() >= 40);

    // Either header alone is enough.
    answer = m_http->send("GET", "api/auth_me.php", {}, {},
                          Headers{{"Authorization", "Bearer " + token.toUtf8()}});
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.text("email"), QStringLiteral("claire@exemple.test"));
    answer = m_http->send("GET", "api/auth_me.php", {}, {}, Headers{{"X-Plivora-Token", token.toUtf8()}});
    QCOMPARE(answer.status, 200);

    answer = m_http->send("POST", "api/auth_logout.php", {}, token);
    QCOMPARE(answer.status, 200);
    QVERIFY(isOk(answer));
    answer = m_http->send("GET", "api/auth_me.php", {}, token);
    QCOMPARE(answer.status, 401);
    QCOMPARE(answer.json.value("ok"), QJsonValue(false));
    QCOMPARE(m_http->send("POST", "api/auth_refresh.php", {}, token).status, 401);
}

void TestAccountService::tokenExpiryAndRefresh() {
    ServiceProcess service({QStringLiteral("--token-lifetime"), QStringLiteral("60"),
                            QStringLiteral("--refresh-grace"), QStringLiteral("120"),
                            QStringLiteral("--session-lifetime"), QStringLiteral("360"),
                            QStringLiteral("--movable-clock")});
    QVERIFY2(service.start(), qPrintable(service.output()));
    HttpClient http(service.baseUrl());
    const QString token =
        http.signIn(QStringLiteral("expire@exemple.test"), QStringLiteral("12345678"), true);
    QVERIFY(!token.isEmpty());
    QCOMPARE(http.send("GET", "api/auth_me.php", {}, token).status, 200);

    QCOMPARE(http.send("GET", "api/documents.php", {}, token).status, 200);

    QVERIFY(service.advanceClock(78000));
    HttpAnswer answer = http.send("GET", "api/categories.php", {}, token);
    QCOMPARE(answer.status, 401);
    QCOMPARE(answer.text("error"), QStringLiteral("token_expired"));
    // The document list checks the session within its own statement: the same refusal, to the byte.
    const HttpAnswer expiredList = http.send("GET", "api/documents.php", {}, token);
    QCOMPARE(expiredList.status, 401);
    QCOMPARE(expiredList.body, answer.body);

    // The program's parallel requests each refresh the expired token on their own: all of them get
    // the same new token.
    QNetworkAccessManager parallel;
    QList<QNetworkReply*> replies;
    for (int i = 0; i < 5; ++i) {
        QNetworkRequest request(QUrl(service.baseUrl() + QStringLiteral("api/auth_refresh.php")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        replies.append(parallel.post(request, QByteArray()));
    }
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(replies.cbegin(), replies.cend(),
                                         [](QNetworkReply* reply) { return reply->isFinished(); }),
                             20000);
    QSet<QString> renewedTokens;
    for (QNetworkReply* reply : std::as_const(replies)) {
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
        QCOMPARE(body.value("ok"), QJsonValue(true));
        QCOMPARE(body.value("email").toString(), QStringLiteral("expire@exemple.test"));
        renewedTokens.insert(body.value("token").toString());
        reply->deleteLater();
    }
    QCOMPARE(renewedTokens.size(), 1);
    const QString renewed = *renewedTokens.cbegin();
    QVERIFY(!renewed.isEmpty());
    QVERIFY(renewed != token);
    QCOMPARE(http.send("GET", "api/categories.php", {}, renewed).status, 200);
    QCOMPARE(http.send("GET", "api/documents.php", {}, renewed).status, 200);

    // After the grace the old token is neither accepted nor exchangeable again.
    QVERIFY(service.advanceClock(132000));
    answer = http.send("POST", "api/auth_refresh.php", {}, token);
    QCOMPARE(answer.status, 401);
    QCOMPARE(answer.json.value("ok"), QJsonValue(false));
    answer = http.send("POST", "api/auth_refresh.php", {}, renewed);
    QCOMPARE(answer.status, 200);
    const QString third = answer.text("token");
    QCOMPARE(http.send("GET", "api/auth_me.php", {}, third).status, 200);

    // Refreshes never carry a session beyond its lifetime from the sign-in (6 minutes here; the times are
    // minutes so that a slow machine's own seconds never count).
    QVERIFY(service.advanceClock(180000));
    answer = http.send("POST", "api/auth_refresh.php", {}, third);
    QCOMPARE(answer.status, 401);
    QCOMPARE(answer.text("error"), QStringLiteral("token_expired"));
}

void TestAccountService::signOut_data() {
    QTest::addColumn<qint64>("beforeExchangeMs"); // clock moved before the token is exchanged
    QTest::addColumn<qint64>("beforeSignOutMs");  // and after, before the sign-out
    QTest::addColumn<int>("signOutWith");         // 0: the first token, 1: the one it was exchanged for
    QTest::newRow("old token in its grace") << qint64(0) << qint64(0) << 0;
    QTest::newRow("new token") << qint64(0) << qint64(0) << 1;
    QTest::newRow("old token, expired, in its grace") << qint64(61000) << qint64(0) << 0;
    QTest::newRow("new token, expired") << qint64(61000) << qint64(61000) << 1;
}

// Signing out ends every token of the sign-in, whichever of them signs out, expired or not.
void TestAccountService::signOut() {
    QFETCH(qint64, beforeExchangeMs);
    QFETCH(qint64, beforeSignOutMs);
    QFETCH(int, signOutWith);
    HttpClient http(m_clockService->baseUrl());
    const QString email = QStringLiteral("sortie%1@exemple.test").arg(++m_accounts);
    const QString first = http.signIn(email, QStringLiteral("12345678"), true);
    const QString otherDevice = http.signIn(email, QStringLiteral("12345678"), false);
    QVERIFY(!first.isEmpty() && !otherDevice.isEmpty());
    QVERIFY(m_clockService->advanceClock(beforeExchangeMs));
    HttpAnswer answer = http.send("POST", "api/auth_refresh.php", {}, first);
    QCOMPARE(answer.status, 200);
    const QStringList tokens{first, answer.text("token")};
    QVERIFY(m_clockService->advanceClock(beforeSignOutMs));

    answer = http.send("POST", "api/auth_logout.php", {}, tokens.at(signOutWith));
    QCOMPARE(answer.status, 200);
    QVERIFY(isOk(answer));
    for (const QString& token : tokens) {
        const HttpAnswer me = http.send("GET", "api/auth_me.php", {}, token);
        QCOMPARE(me.status, 401);
        QCOMPARE(http.send("GET", "api/documents.php", {}, token).body, me.body);
        QCOMPARE(http.send("POST", "api/auth_refresh.php", {}, token).status, 401);
    }
    // The account's other sign-in goes on (exchanged first when it has expired meanwhile).
    answer = http.send("POST", "api/auth_refresh.php", {}, otherDevice);
    QCOMPARE(answer.status, 200);
    QCOMPARE(http.send("GET", "api/auth_me.php", {}, answer.text("token")).status, 200);
}

void TestAccountService::lookAlikeAddresses_data() {
    QTest::addColumn<QString>("email");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    // The account that the others look like: "démo-forme@exemple.test", é as one character (NFC).
    const QString base = QStringLiteral("d\u00e9mo-forme@exemple.test");
    const QString invalid = QStringLiteral("invalid_email");
    const QString taken = QStringLiteral("email_taken");
    QTest::newRow("NFD") << QStringLiteral("de\u0301mo-forme@exemple.test") << 409 << taken;
    QTest::newRow("case and blanks") << QStringLiteral("  D\u00c9MO-forme@Exemple.TEST ") << 409 << taken;
    QTest::newRow("zero-width space") << base + QChar(0x200B) << 400 << invalid;
    QTest::newRow("zero-width joiner inside")
        << QStringLiteral("d\u00e9mo\u200d-forme@exemple.test") << 400 << invalid;
    QTest::newRow("word joiner") << QStringLiteral("d\u00e9mo-forme\u2060@exemple.test") << 400 << invalid;
    QTest::newRow("byte order mark") << QChar(0xFEFF) + base << 400 << invalid;
    QTest::newRow("right-to-left override")
        << QStringLiteral("d\u00e9mo-\u202eemrof@exemple.test") << 400 << invalid;
    QTest::newRow("trailing dot") << base + u'.' << 400 << invalid;
    QTest::newRow("Cyrillic e among Latin")
        << QStringLiteral("d\u0435mo-forme@exemple.test") << 400 << invalid;
    QTest::newRow("Cyrillic alone") << QStringLiteral("\u0434\u0435\u043c\u043e@exemple.test") << 201
                                    << QString();
}

// Addresses that differ only in what a reader cannot see name one account, or none.
void TestAccountService::lookAlikeAddresses() {
    QFETCH(QString, email);
    QFETCH(int, status);
    QFETCH(QString, error);
    HttpClient http(m_clockService->baseUrl());
    const QString base = QStringLiteral("d\u00e9mo-forme@exemple.test");
    const QJsonObject account{{"password", "un-long-secret"},
                              {"display_name", "Forme"},
                              {"captcha_a", 2},
                              {"captcha_b", 2},
                              {"captcha_answer", 4}};
    QJsonObject first = account;
    first["email"] = base;
    const int made = http.json("POST", "api/auth_register.php", first).status;
    QVERIFY(made == 201 || made == 409);

    QJsonObject lookAlike = account;
    lookAlike["email"] = email;
    // Escaped, as a client that writes ASCII JSON sends it (Qt's JSON reader drops a raw U+FEFF: the
    // address then is the account's own).
    const HttpAnswer answer =
        http.send("POST", "api/auth_register.php",
                  QJsonDocument(lookAlike).toJson(QJsonDocument::Compact).replace("\xef\xbb\xbf", "\\ufeff"));
    QCOMPARE(answer.status, status);
    if (!error.isEmpty())
        QCOMPARE(answer.text("error"), error);
    // An address that names the account signs in to it.
    if (status == 409) {
        const HttpAnswer signedIn = http.json("POST", "api/auth_login.php", lookAlike);
        QCOMPARE(signedIn.status, 200);
        QCOMPARE(signedIn.text("email"), base);
    }
}

void TestAccountService::passwordResetByCode() {
    const QString email = QStringLiteral("oubli@exemple.test");
    const QString oldToken = m_http->signIn(email, QStringLiteral("ancien-secret"), true);
    QVERIFY(!oldToken.isEmpty());

    const HttpAnswer unknown =
        m_http->json("POST", "api/auth_forgot_password.php", {{"email", "personne@exemple.test"}});
    const HttpAnswer known =
        m_http->json("POST", "api/auth_forgot_password.php", {{"email", "  Oubli@exemple.test"}});
    QCOMPARE(unknown.status, 200);
    QCOMPARE(known.status, 200);
    QCOMPARE(unknown.json, known.json); // nothing tells whether the account exists

    QFile log(m_service->dataDir() + QStringLiteral("/reset-codes.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString lines = QString::fromUtf8(log.readAll());
    QVERIFY(!lines.contains(QStringLiteral("personne@")));
    const auto match =
        QRegularExpression(QStringLiteral("pour oubli@exemple\\.test : (\\d{6})")).match(lines);
    QVERIFY2(match.hasMatch(), qPrintable(lines));
    const QString code = match.captured(1);
    QString wrongCode = code;
    wrongCode[0] = code[0] == u'1' ? u'2' : u'1';

    HttpAnswer answer =
        m_http->json("POST", "api/auth_reset_password.php",
                     {{"email", email}, {"code", wrongCode}, {"new_password", "nouveau-secret"}});
    QCOMPARE(answer.status, 400);
    QCOMPARE(answer.text("error"), QStringLiteral("invalid_code"));
    answer = m_http->json("POST", "api/auth_reset_password.php",
                          {{"email", email}, {"code", code}, {"new_password", "court"}});
    QCOMPARE(answer.status, 400);
    QCOMPARE(answer.text("error"), QStringLiteral("weak_password"));

    answer = m_http->json("POST", "api/auth_reset_password.php",
                          {{"email", email}, {"code", code}, {"new_password", "nouveau-secret"}});
    QCOMPARE(answer.status, 200);
    QVERIFY(isOk(answer));

    QVERIFY(m_http->signIn(email, QStringLiteral("ancien-secret"), false).isEmpty());
    QVERIFY(!m_http->signIn(email, QStringLiteral("nouveau-secret"), false).isEmpty());
    QCOMPARE(m_http->send("GET", "api/auth_me.php", {}, oldToken).status, 401);
    answer = m_http->json("POST", "api/auth_reset_password.php",
                          {{"email", email}, {"code", code}, {"new_password", "encore-autre"}});
    QCOMPARE(answer.status, 400);
}

void TestAccountService::passwordChange() {
    const QString email = QStringLiteral("change@exemple.test");
    const QString token = m_http->signIn(email, QStringLiteral("premier-secret"), true);
    const QString otherDevice = m_http->signIn(email, QStringLiteral("premier-secret"), false);
    QVERIFY(!token.isEmpty() && !otherDevice.isEmpty());

    HttpAnswer answer =
        m_http->json("POST", "api/auth_change_password.php",
                     {{"current_password", "pas-celui-la"}, {"new_password", "second-secret"}}, token);
    QCOMPARE(answer.status, 403);
    QCOMPARE(answer.json.value("ok"), QJsonValue(false));
    answer = m_http->json("POST", "api/auth_change_password.php",
                          {{"current_password", "premier-secret"}, {"new_password", "second-secret"}}, token);
    QCOMPARE(answer.status, 200);
    QVERIFY(isOk(answer));
    QCOMPARE(m_http->send("GET", "api/auth_me.php", {}, token).status, 200);
    QCOMPARE(m_http->send("GET", "api/auth_me.php", {}, otherDevice).status, 401);
    QVERIFY(!m_http->signIn(email, QStringLiteral("second-secret"), false).isEmpty());
}

void TestAccountService::documentsRoundTrip() {
    const HttpAnswer category = m_http->json("POST", "api/categories.php", {{"name", "Factures"}}, m_tokenA);
    QCOMPARE(category.status, 201);
    const QString categoryId = category.json.value("category").toObject().value("id").toString();
    QVERIFY(!categoryId.isEmpty());

    // Description, then files, as the program saves a document.
    HttpAnswer answer = m_http->json("POST", "api/documents.php",
                                     describeBody("scan-1", "Relevé de mars", 2, QJsonValue()), m_tokenA);
    QCOMPARE(answer.status, 201);
    QVERIFY(isOk(answer));
    const QByteArray pdf = pdfBytes("scan-1");
    const QList<QByteArray> images{pngBytes(Qt::red), pngBytes(Qt::blue, 60, 80)};
    answer = m_http->multipart("api/upload_document.php", uploadParts("scan-1", categoryId, pdf, images),
                               m_tokenA);
    QCOMPARE(answer.status, 200);
    QVERIFY2(isOk(answer), answer.body.constData());

    answer = m_http->send("GET", "api/documents.php", {}, m_tokenA);
    QCOMPARE(answer.status, 200);
    QJsonObject document = findById(answer.json.value("documents").toArray(), "client_id", "scan-1");
    QCOMPARE(document.value("title").toString(), QStringLiteral("Relevé de mars"));
    QCOMPARE(document.value("ocr_text").toString(), QStringLiteral("texte de Relevé de mars"));
    QCOMPARE(document.value("category_id").toString(), categoryId);
    QCOMPARE(document.value("category_name").toString(), QStringLiteral("Factures"));
    QCOMPARE(document.value("page_count").toInt(), 2);
    QVERIFY(document.value("created_at").toString().endsWith(u'Z'));
    const QJsonArray pages = document.value("pages").toArray();
    QCOMPARE(pages.size(), 2);
    QCOMPARE(pages.at(1).toObject().value("page_number").toInt(), 2);
    QCOMPARE(pages.at(1).toObject().value("width").toInt(), 60);
    // A newer document with a page of its own: the list gives it first, and each document its own pages.
    QVERIFY(isOk(m_http->json("POST", "api/documents.php",
                              describeBody("scan-2", "Relevé d'avril", 1, QJsonValue()), m_tokenA)));
    QVERIFY(isOk(m_http->multipart(
        "api/upload_document.php",
        uploadParts("scan-2", {}, pdfBytes("scan-2"), {pngBytes(Qt::green, 30, 40)}), m_tokenA)));
    const QJsonArray listed =
        m_http->send("GET", "api/documents.php", {}, m_tokenA).json.value("documents").toArray();
    QCOMPARE(listed.size(), 2);
    QCOMPARE(listed.at(0).toObject().value("client_id").toString(), QStringLiteral("scan-2"));
    const QJsonArray newerPages = listed.at(0).toObject().value("pages").toArray();
    QCOMPARE(newerPages.size(), 1);
    QCOMPARE(newerPages.at(0).toObject().value("width").toInt(), 30);
    QCOMPARE(listed.at(1).toObject().value("pages").toArray(), pages);
    QVERIFY(isOk(m_http->json("DELETE", "api/document_delete.php", {{"client_id", "scan-2"}}, m_tokenA)));

    answer = m_http->send("GET", "api/document_download.php?client_id=scan-1&kind=pdf", {}, m_tokenA);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.header("Content-Type"), QByteArray("application/pdf"));
    QCOMPARE(answer.body, pdf);
    answer =
        m_http->send("GET", "api/document_download.php?client_id=scan-1&kind=image&page=2", {}, m_tokenA);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.body, images.at(1));

    // Filed elsewhere, then nowhere.
    answer = m_http->json("POST", "api/documents.php",
                          {{"category_only", true}, {"client_id", "scan-1"}, {"category_id", QJsonValue()}},
                          m_tokenA);
    QCOMPARE(answer.status, 200);
    QVERIFY(isOk(answer));
    QVERIFY(answer.json.value("document").toObject().value("category_id").isNull());

    // A synchronisation of a document that has no local files must not wipe the stored ones.
    answer = m_http->json("POST", "api/documents.php",
                          describeBody("scan-1", "Relevé renommé", 0, categoryId), m_tokenA);
    QCOMPARE(answer.status, 200);
    answer =
        m_http->multipart("api/upload_document.php", uploadParts("scan-1", categoryId, {}, {}), m_tokenA);
    QVERIFY(isOk(answer));
    document = answer.json.value("document").toObject();
    QCOMPARE(document.value("title").toString(), QStringLiteral("Relevé renommé"));
    QCOMPARE(document.value("page_count").toInt(), 2);
    QCOMPARE(document.value("has_pdf"), QJsonValue(true));
    QCOMPARE(m_http->send("GET", "api/document_download.php?client_id=scan-1&kind=pdf", {}, m_tokenA).body,
             pdf);

    answer = m_http->json("DELETE", "api/document_delete.php", {{"client_id", "scan-1"}}, m_tokenA);
    QCOMPARE(answer.status, 200);
    QVERIFY(isOk(answer));
    answer = m_http->send("GET", "api/documents.php", {}, m_tokenA);
    QVERIFY(findById(answer.json.value("documents").toArray(), "client_id", "scan-1").isEmpty());
    QCOMPARE(m_http->send("GET", "api/document_download.php?client_id=scan-1&kind=pdf", {}, m_tokenA).status,
             404);
    QCOMPARE(m_http->json("DELETE", "api/document_delete.php", {{"client_id", "scan-1"}}, m_tokenA).status,
             404);
}

void TestAccountService::uploadRefusals() {
    QVERIFY(isOk(
        m_http->json("POST", "api/documents.php", describeBody("scan-r", "R", 1, QJsonValue()), m_tokenA)));
    const QByteArray goodPdf = pdfBytes("keep");
    QVERIFY(
        isOk(m_http->multipart("api/upload_document.php", uploadParts("scan-r", {}, goodPdf, {}), m_tokenA)));

    // The limits a client checks before sending: for a signed-in user only.
    HttpAnswer answer = m_http->send("GET", "api/upload_document.php", {}, m_tokenA);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.json.value("max_upload_bytes").toInteger(), 2 * 1024 * 1024);
    QCOMPARE(answer.json.value("max_pages").toInt(), 5000);
    QCOMPARE(m_http->send("GET", "api/upload_document.php").status, 401);

    answer =
        m_http->multipart("api/upload_document.php", uploadParts("scan-r", {}, "pas un pdf", {}), m_tokenA);
    QCOMPARE(answer.status, 400);
    QCOMPARE(answer.text("error"), QStringLiteral("invalid_pdf"));
    answer =
        m_http->multipart("api/upload_document.php", uploadParts("scan-r", {}, {}, {"GIF89a..."}), m_tokenA);
    QCOMPARE(answer.status, 400);
    QCOMPARE(answer.text("error"), QStringLiteral("invalid_image"));
    answer = m_http->multipart("api/upload_document.php", uploadParts("../x", {}, goodPdf, {}), m_tokenA);
    QCOMPARE(answer.status, 400);
    QCOMPARE(answer.text("error"), QStringLiteral("invalid_client_id"));
    // Beyond the upload limit (2 MiB here): refused before the body is kept.
    answer = m_http->multipart("api/upload_document.php",
                               uploadParts("scan-r", {}, goodPdf + QByteArray(3 * 1024 * 1024, 'x'), {}),
                               m_tokenA);
    QCOMPARE(answer.status, 413);
    QCOMPARE(answer.text("error"), QStringLiteral("payload_too_large"));
    answer = m_http->send("POST", "api/upload_document.php", R"({"client_id":"scan-r"})", m_tokenA);
    QCOMPARE(answer.status, 415);
    answer = m_http->send("POST", "api/upload_document.php", "--x\r\nbroken", m_tokenA,
                          Headers{{"Content-Type", "multipart/form-data; boundary=x"}});
    QCOMPARE(answer.status, 400);
    QCOMPARE(answer.text("error"), QStringLiteral("invalid_multipart"));

    // None of the refusals touched the stored PDF.
    QCOMPARE(m_http->send("GET", "api/document_download.php?client_id=scan-r&kind=pdf", {}, m_tokenA).body,
             goodPdf);
}

void TestAccountService::categoriesFoldersAndShares() {
    HttpAnswer answer = m_http->json("POST", "api/categories.php", {{"name", "  Banque  "}}, m_tokenA);
    QCOMPARE(answer.status, 201);
    const QJsonObject category = answer.json.value("category").toObject();
    QCOMPARE(category.value("name").toString(), QStringLiteral("Banque"));
    QCOMPARE(category.value("document_count"), QJsonValue(0));
    const QString categoryId = category.value("id").toString();
    QCOMPARE(m_http->json("POST", "api/categories.php", {{"name", "banque"}}, m_tokenA).status, 409);

    answer = m_http->send("GET", "api/categories.php", {}, m_tokenA);
    QVERIFY(!findById(answer.json.value("categories").toArray(), "id", categoryId).isEmpty());

    answer = m_http->json("POST", "api/folders.php", {{"action", "create"}, {"name", "Banque et impôts"}},
                          m_tokenA);
    QCOMPARE(answer.status, 201);
    QVERIFY(isOk(answer));
    const QString folderId = answer.json.value("folder").toObject().value("id").toString();
    answer = m_http->json("POST", "api/folders.php",
                          {{"action", "rename"}, {"id", folderId}, {"name", "Banque"}}, m_tokenA);
    QVERIFY(isOk(answer));
    answer = m_http->json("POST", "api/folders.php",
                          {{"action", "set_categories"},
                           {"id", folderId},
                           {"category_ids", QJsonArray{categoryId, "999999", "../x", categoryId}}},
                          m_tokenA);
    QVERIFY(isOk(answer));
    QCOMPARE(answer.json.value("folder").toObject().value("category_ids").toArray(), QJsonArray{categoryId});

    answer = m_http->json("POST", "api/shares.php",
                          {{"action", "create"},
                           {"folder_id", folderId},
                           {"email", "ami@exemple.test"},
                           {"label", ""},
                           {"password", ""}},
                          m_tokenA);
    QCOMPARE(answer.status, 201);
    QVERIFY(isOk(answer));
    QCOMPARE(answer.text("email"), QStringLiteral("ami@exemple.test"));
    const QString shareUrl = answer.text("share_url");
    QVERIFY(shareUrl.startsWith(m_service->baseUrl() + QStringLiteral("s/")));
    const QString shareId = answer.json.value("share").toObject().value("id").toString();
    QCOMPARE(answer.json.value("share").toObject().value("has_password"), QJsonValue(false));

    answer = m_http->send("GET", "api/folders.php", {}, m_tokenA);
    const QJsonObject folder = findById(answer.json.value("folders").toArray(), "id", folderId);
    QCOMPARE(folder.value("name").toString(), QStringLiteral("Banque"));
    QCOMPARE(folder.value("share_count"), QJsonValue(1));
    QCOMPARE(findById(answer.json.value("shares").toArray(), "id", shareId).value("folder_id").toString(),
             folderId);

    answer = m_http->json("POST", "api/shares.php",
                          {{"action", "update"},
                           {"id", shareId},
                           {"email", ""},
                           {"label", "Pour Paul"},
                           {"password", "secret-du-lien"},
                           {"remove_password", false}},
                          m_tokenA);
    QVERIFY(isOk(answer));
    QCOMPARE(answer.json.value("share").toObject().value("has_password"), QJsonValue(true));
    QCOMPARE(answer.json.value("share").toObject().value("label").toString(), QStringLiteral("Pour Paul"));
    // An empty password keeps the current one.
    answer = m_http->json("POST", "api/shares.php",
                          {{"action", "update"},
                           {"id", shareId},
                           {"email", ""},
                           {"label", "Pour Paul"},
                           {"password", ""},
                           {"remove_password", false}},
                          m_tokenA);
    QCOMPARE(answer.json.value("share").toObject().value("has_password"), QJsonValue(true));
    answer = m_http->json("POST", "api/shares.php",
                          {{"action", "update"},
                           {"id", shareId},
                           {"email", ""},
                           {"label", "Pour Paul"},
                           {"password", ""},
                           {"remove_password", "true"}},
                          m_tokenA);
    QCOMPARE(answer.status, 400);
    answer = m_http->json("POST", "api/shares.php",
                          {{"action", "update"},
                           {"id", shareId},
                           {"email", ""},
                           {"label", "Pour Paul"},
                           {"password", ""},
                           {"remove_password", true}},
                          m_tokenA);
    QCOMPARE(answer.json.value("share").toObject().value("has_password"), QJsonValue(false));

    answer = m_http->json("POST", "api/shares.php", {{"action", "delete"}, {"id", shareId}}, m_tokenA);
    QVERIFY(isOk(answer));
    QCOMPARE(m_http->send("GET", shareUrl.mid(m_service->baseUrl().size())).status, 404);

    answer = m_http->json("POST", "api/folders.php", {{"action", "delete"}, {"id", folderId}}, m_tokenA);
    QVERIFY(isOk(answer));
    answer = m_http->json("DELETE", "api/categories.php", {{"id", categoryId}}, m_tokenA);
    QVERIFY(isOk(answer));
    answer = m_http->send("GET", "api/categories.php", {}, m_tokenA);
    QVERIFY(findById(answer.json.value("categories").toArray(), "id", categoryId).isEmpty());
}

void TestAccountService::sharePages() {
    const QString categoryId = m_http->json("POST", "api/categories.php", {{"name", "Partagée"}}, m_tokenA)
                                   .json.value("category")
                                   .toObject()
                                   .value("id")
                                   .toString();
    const QString hiddenCategory = m_http->json("POST", "api/categories.php", {{"name", "Privée"}}, m_tokenA)
                                       .json.value("category")
                                       .toObject()
                                       .value("id")
                                       .toString();
    QVERIFY(isOk(m_http->json("POST", "api/documents.php",
                              describeBody("shared-1", "Visible <b>", 1, categoryId), m_tokenA)));
    QVERIFY(isOk(m_http->json("POST", "api/documents.php",
                              describeBody("hidden-1", "Cachée", 1, hiddenCategory), m_tokenA)));
    const QByteArray pdf = pdfBytes("shared");
    QVERIFY(isOk(m_http->multipart("api/upload_document.php",
                                   uploadParts("shared-1", {}, pdf, {pngBytes(Qt::green)}), m_tokenA)));
    QVERIFY(isOk(m_http->multipart("api/upload_document.php",
                                   uploadParts("hidden-1", {}, pdfBytes("hidden"), {}), m_tokenA)));
    const QString folderId =
        m_http->json("POST", "api/folders.php", {{"action", "create"}, {"name", "Public"}}, m_tokenA)
            .json.value("folder")
            .toObject()
            .value("id")
            .toString();
    QVERIFY(isOk(m_http->json(
        "POST", "api/folders.php",
        {{"action", "set_categories"}, {"id", folderId}, {"category_ids", QJsonArray{categoryId}}},
        m_tokenA)));
    const HttpAnswer created = m_http->json("POST", "api/shares.php",
                                            {{"action", "create"},
                                             {"folder_id", folderId},
                                             {"email", ""},
                                             {"label", "Lien"},
                                             {"password", "ouvre-toi"}},
                                            m_tokenA);
    QVERIFY(isOk(created));
    const QString path = created.text("share_url").mid(m_service->baseUrl().size());

    HttpAnswer page = m_http->send("GET", path);
    QCOMPARE(page.status, 200);
    QVERIFY(page.header("Content-Type").startsWith("text/html"));
    QVERIFY(page.body.contains("type=\"password\""));
    QVERIFY(!page.body.contains("Visible"));

    const auto documentLink = [](const QByteArray& body) {
        return QRegularExpression(QStringLiteral("href=\"(/s/[^\"?]+\\?doc=\\d+)\""))
            .match(QString::fromUtf8(body));
    };
    page = m_http->send("POST", path, "password=mauvais", {},
                        Headers{{"Content-Type", "application/x-www-form-urlencoded"}});
    QCOMPARE(page.status, 403);
    QVERIFY(page.header("Set-Cookie").isEmpty());
    page = m_http->send("POST", path, "password=ouvre-toi", {},
                        Headers{{"Content-Type", "application/x-www-form-urlencoded"}});
    QCOMPARE(page.status, 303);
    const QByteArray cookie = page.header("Set-Cookie").split(';').first();
    QVERIFY(cookie.startsWith("plivora_share="));

    page = m_http->send("GET", path, {}, {}, Headers{{"Cookie", cookie}});
    QCOMPARE(page.status, 200);
    QVERIFY(page.body.contains("Visible &lt;b&gt;")); // titles are escaped
    QVERIFY(!page.body.contains("Cachée"));
    const auto link = documentLink(page.body);
    QVERIFY(link.hasMatch());
    HttpAnswer file = m_http->send("GET", link.captured(1).mid(1), {}, {}, Headers{{"Cookie", cookie}});
    QCOMPARE(file.status, 200);
    QCOMPARE(file.body, pdf);
    // Without the cookie (a client that never gave the password), the form again, not the file.
    HttpClient stranger(m_service->baseUrl());
    file = stranger.send("GET", link.captured(1).mid(1));
    QCOMPARE(file.status, 200);
    QVERIFY(!file.body.startsWith("%PDF"));
    QVERIFY(file.body.contains("type=\"password\""));

    // A document outside the folder is not reachable through the link, whatever its id.
    const QString hiddenId =
        findById(m_http->send("GET", "api/documents.php", {}, m_tokenA).json.value("documents").toArray(),
                 "client_id", "hidden-1")
            .value("id")
            .toString();
    file =
        m_http->send("GET", path + QStringLiteral("?doc=") + hiddenId, {}, {}, Headers{{"Cookie", cookie}});
    QCOMPARE(file.status, 404);

    // A new password shuts out the visitors of the old one.
    QVERIFY(isOk(m_http->json("POST", "api/shares.php",
                              {{"action", "update"},
                               {"id", created.json.value("share").toObject().value("id")},
                               {"email", ""},
                               {"label", "Lien"},
                               {"password", "autre-mot"},
                               {"remove_password", false}},
                              m_tokenA)));
    page = m_http->send("GET", path, {}, {}, Headers{{"Cookie", cookie}});
    QVERIFY(page.body.contains("type=\"password\""));
    QCOMPARE(m_http->send("GET", "s/pas-un-vrai-jeton-de-partage").status, 404);
}

void TestAccountService::accountsAreIsolated() {
    const QString categoryA = m_http->json("POST", "api/categories.php", {{"name", "Secrète"}}, m_tokenA)
                                  .json.value("category")
                                  .toObject()
                                  .value("id")
                                  .toString();
    QVERIFY(isOk(
        m_http->json("POST", "api/documents.php", describeBody("mine", "À Alice", 1, categoryA), m_tokenA)));
    QVERIFY(isOk(m_http->multipart("api/upload_document.php", uploadParts("mine", {}, pdfBytes("alice"), {}),
                                   m_tokenA)));
    const QString folderA =
        m_http->json("POST", "api/folders.php", {{"action", "create"}, {"name", "A"}}, m_tokenA)
            .json.value("folder")
            .toObject()
            .value("id")
            .toString();
    const QString shareA = m_http
                               ->json("POST", "api/shares.php",
                                      {{"action", "create"},
                                       {"folder_id", folderA},
                                       {"email", ""},
                                       {"label", "A"},
                                       {"password", ""}},
                                      m_tokenA)
                               .json.value("share")
                               .toObject()
                               .value("id")
                               .toString();
    QVERIFY(!shareA.isEmpty());

    HttpAnswer answer = m_http->send("GET", "api/documents.php", {}, m_tokenB);
    QVERIFY(findById(answer.json.value("documents").toArray(), "client_id", "mine").isEmpty());
    answer = m_http->send("GET", "api/categories.php", {}, m_tokenB);
    QVERIFY(findById(answer.json.value("categories").toArray(), "id", categoryA).isEmpty());
    answer = m_http->send("GET", "api/folders.php", {}, m_tokenB);
    QVERIFY(findById(answer.json.value("folders").toArray(), "id", folderA).isEmpty());
    QVERIFY(findById(answer.json.value("shares").toArray(), "id", shareA).isEmpty());

    QCOMPARE(m_http->send("GET", "api/document_download.php?client_id=mine&kind=pdf", {}, m_tokenB).status,
             404);
    QCOMPARE(m_http->json("DELETE", "api/document_delete.php", {{"client_id", "mine"}}, m_tokenB).status,
             404);
    QCOMPARE(m_http
                 ->json("POST", "api/documents.php",
                        {{"category_only", true}, {"client_id", "mine"}, {"category_id", QJsonValue()}},
                        m_tokenB)
                 .status,
             404);
    QCOMPARE(m_http->json("DELETE", "api/categories.php", {{"id", categoryA}}, m_tokenB).status, 404);
    QCOMPARE(m_http
                 ->json("POST", "api/folders.php", {{"action", "rename"}, {"id", folderA}, {"name", "pris"}},
                        m_tokenB)
                 .status,
             404);
    QCOMPARE(
        m_http->json("POST", "api/folders.php", {{"action", "delete"}, {"id", folderA}}, m_tokenB).status,
        404);
    QCOMPARE(m_http
                 ->json("POST", "api/shares.php",
                        {{"action", "create"},
                         {"folder_id", folderA},
                         {"email", ""},
                         {"label", ""},
                         {"password", ""}},
                        m_tokenB)
                 .status,
             404);
    QCOMPARE(m_http
                 ->json("POST", "api/shares.php",
                        {{"action", "update"},
                         {"id", shareA},
                         {"email", "x@y"},
                         {"label", "x"},
                         {"password", ""},
                         {"remove_password", false}},
                        m_tokenB)
                 .status,
             404);
    QCOMPARE(m_http->json("POST", "api/shares.php", {{"action", "delete"}, {"id", shareA}}, m_tokenB).status,
             404);
    // Another account's category can neither file a document nor join a folder.
    QCOMPARE(m_http->json("POST", "api/documents.php", describeBody("bruno-1", "B", 1, categoryA), m_tokenB)
                 .status,
             404);
    const QString folderB =
        m_http->json("POST", "api/folders.php", {{"action", "create"}, {"name", "B"}}, m_tokenB)
            .json.value("folder")
            .toObject()
            .value("id")
            .toString();
    answer = m_http->json(
        "POST", "api/folders.php",
        {{"action", "set_categories"}, {"id", folderB}, {"category_ids", QJsonArray{categoryA}}}, m_tokenB);
    QCOMPARE(answer.json.value("folder").toObject().value("category_ids").toArray(), QJsonArray());

    // The same client id in another account is another document.
    QVERIFY(isOk(m_http->json("POST", "api/documents.php", describeBody("mine", "À Bruno", 1, QJsonValue()),
                              m_tokenB)));
    answer = m_http->send("GET", "api/documents.php", {}, m_tokenA);
    const QJsonObject still = findById(answer.json.value("documents").toArray(), "client_id", "mine");
    QCOMPARE(still.value("title").toString(), QStringLiteral("À Alice"));
    QCOMPARE(still.value("category_id").toString(), categoryA);
    QCOMPARE(m_http->send("GET", "api/document_download.php?client_id=mine&kind=pdf", {}, m_tokenA).body,
             pdfBytes("alice"));
    QCOMPARE(m_http->send("GET", "api/document_download.php?client_id=mine&kind=pdf", {}, m_tokenB).status,
             404);
    answer = m_http->send("GET", "api/folders.php", {}, m_tokenA);
    QCOMPARE(findById(answer.json.value("folders").toArray(), "id", folderA).value("name").toString(),
             QStringLiteral("A"));
}

void TestAccountService::sqlMetacharactersAreData() {
    const QString nasty = QStringLiteral("x'); DROP TABLE categories; -- \" OR 1=1 %_");
    HttpAnswer answer = m_http->json("POST", "api/categories.php", {{"name", nasty}}, m_tokenA);
    QCOMPARE(answer.status, 201);
    QCOMPARE(answer.json.value("category").toObject().value("name").toString(), nasty);
    const QString clientId = QStringLiteral("a' OR '1'='1");
    QVERIFY(isOk(
        m_http->json("POST", "api/documents.php", describeBody(clientId, nasty, 1, QJsonValue()), m_tokenA)));
    QVERIFY(isOk(m_http->json("POST", "api/folders.php", {{"action", "create"}, {"name", nasty}}, m_tokenA)));

    answer = m_http->send("GET", "api/documents.php", {}, m_tokenA);
    QCOMPARE(
        findById(answer.json.value("documents").toArray(), "client_id", clientId).value("title").toString(),
        nasty);
    QVERIFY(findById(m_http->send("GET", "api/documents.php", {}, m_tokenB).json.value("documents").toArray(),
                     "client_id", clientId)
                .isEmpty());
    answer = m_http->send("GET", "api/categories.php", {}, m_tokenA);
    QCOMPARE(answer.status, 200);
    QVERIFY(answer.json.value("categories").toArray().size() >= 2);
    const QByteArray encoded = QUrl::toPercentEncoding(clientId);
    answer = m_http->send(
        "GET",
        QStringLiteral("api/document_download.php?client_id=%1&kind=text").arg(QString::fromLatin1(encoded)),
        {}, m_tokenA);
    QCOMPARE(answer.status, 200);
    QCOMPARE(QString::fromUtf8(answer.body), QStringLiteral("texte de %1").arg(nasty));
}

void TestAccountService::badInput_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");

    const QByteArray big = R"({"name":")" + QByteArray(100 * 1024, 'a') + R"("})";
    QTest::newRow("malformed JSON") << QByteArray("POST") << "api/categories.php" << QByteArray("{name:")
                                    << true << 400 << "invalid_json";
    QTest::newRow("array body") << QByteArray("POST") << "api/categories.php" << QByteArray("[1]") << true
                                << 400 << "invalid_json";
    QTest::newRow("empty body") << QByteArray("POST") << "api/folders.php" << QByteArray() << true << 400
                                << "invalid_json";
    QTest::newRow("name not a string") << QByteArray("POST") << "api/categories.php"
                                       << QByteArray(R"({"name":5})") << true << 400 << "invalid_field";
    QTest::newRow("blank name") << QByteArray("POST") << "api/categories.php"
                                << QByteArray(R"({"name":"   "})") << true << 400 << "invalid_name";
    QTest::newRow("missing action") << QByteArray("POST") << "api/folders.php"
                                    << QByteArray(R"({"name":"x"})") << true << 400 << "missing_field";
    QTest::newRow("missing name") << QByteArray("POST") << "api/folders.php"
                                  << QByteArray(R"({"action":"create"})") << true << 400 << "missing_field";
    QTest::newRow("unknown action") << QByteArray("POST") << "api/shares.php"
                                    << QByteArray(R"({"action":"drop"})") << true << 400 << "unknown_action";
    QTest::newRow("id as number") << QByteArray("DELETE") << "api/categories.php" << QByteArray(R"({"id":1})")
                                  << true << 400 << "invalid_field";
    QTest::newRow("path-like category id")
        << QByteArray("DELETE") << "api/categories.php" << QByteArray(R"({"id":"../1"})") << true << 400
        << "invalid_field";
    QTest::newRow("captcha as text")
        << QByteArray("POST") << "api/auth_login.php"
        << QByteArray(
               R"({"email":"a@b.c","password":"12345678","captcha_a":"1","captcha_b":2,"captcha_answer":3})")
        << false << 400 << "invalid_field";
    QTest::newRow("captcha fraction")
        << QByteArray("POST") << "api/auth_login.php"
        << QByteArray(
               R"({"email":"a@b.c","password":"12345678","captcha_a":1.5,"captcha_b":1.5,"captcha_answer":3})")
        << false << 400 << "invalid_field";
    QTest::newRow("short password")
        << QByteArray("POST") << "api/auth_register.php"
        << QByteArray(
               R"({"email":"c@d.e","password":"court","display_name":"C","captcha_a":1,"captcha_b":1,"captcha_answer":2})")
        << false << 400 << "weak_password";
    QTest::newRow("address without @")
        << QByteArray("POST") << "api/auth_register.php"
        << QByteArray(
               R"({"email":"cde","password":"12345678","display_name":"C","captcha_a":1,"captcha_b":1,"captcha_answer":2})")
        << false << 400 << "invalid_email";
    QTest::newRow("client id ../x")
        << QByteArray("POST") << "api/documents.php"
        << QByteArray(R"({"client_id":"../x","title":"t","page_count":0,"ocr_text":"","category_id":null})")
        << true << 400 << "invalid_client_id";
    QTest::newRow("client id a/b")
        << QByteArray("POST") << "api/documents.php"
        << QByteArray(R"({"client_id":"a/b","title":"t","page_count":0,"ocr_text":"","category_id":null})")
        << true << 400 << "invalid_client_id";
    QTest::newRow("client id .") << QByteArray("DELETE") << "api/document_delete.php"
                                 << QByteArray(R"({"client_id":"."})") << true << 400 << "invalid_client_id";
    QTest::newRow("client id backslash")
        << QByteArray("GET") << "api/document_download.php?client_id=a%5Cb&kind=pdf" << QByteArray() << true
        << 400 << "invalid_client_id";
    QTest::newRow("download ..") << QByteArray("GET") << "api/document_download.php?client_id=..&kind=pdf"
                                 << QByteArray() << true << 400 << "invalid_client_id";
    QTest::newRow("page_count as text")
        << QByteArray("POST") << "api/documents.php"
        << QByteArray(R"({"client_id":"p","title":"t","page_count":"2","ocr_text":"","category_id":null})")
        << true << 400 << "invalid_field";
    QTest::newRow("unknown category")
        << QByteArray("POST") << "api/documents.php"
        << QByteArray(R"({"client_id":"p","title":"t","page_count":0,"ocr_text":"","category_id":"424242"})")
        << true << 404 << "not_found";
    QTest::newRow("page beyond an int")
        << QByteArray("GET") << "api/document_download.php?client_id=mine&kind=text&page=99999999999"
        << QByteArray() << true << 400 << "invalid_field";
    QTest::newRow("unknown download kind")
        << QByteArray("GET") << "api/document_download.php?client_id=mine&kind=exe" << QByteArray() << true
        << 400 << "invalid_field";
    QTest::newRow("oversized body") << QByteArray("POST") << "api/categories.php" << big << true << 413
                                    << "payload_too_large";
    QTest::newRow("unknown endpoint")
        << QByteArray("GET") << "api/nothing.php" << QByteArray() << true << 404 << "unknown_endpoint";
    QTest::newRow("endpoint outside the list")
        << QByteArray("GET") << "api/../api/documents" << QByteArray() << true << 404 << "unknown_endpoint";
    QTest::newRow("wrong method") << QByteArray("GET") << "api/document_delete.php" << QByteArray() << true
                                  << 405 << "method_not_allowed";
    QTest::newRow("PUT") << QByteArray("PUT") << "api/categories.php" << QByteArray(R"({"name":"x"})") << true
                         << 405 << "method_not_allowed";
    QTest::newRow("no token") << QByteArray("GET") << "api/documents.php" << QByteArray() << false << 401
                              << "unauthorized";
}

void TestAccountService::badInput() {
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(bool, signedIn);
    QFETCH(int, status);
    QFETCH(QString, error);

    const auto snapshot = [this] {
        return m_http->send("GET", "api/categories.php", {}, m_tokenA).body +
               m_http->send("GET", "api/folders.php", {}, m_tokenA).body +
               m_http->send("GET", "api/documents.php", {}, m_tokenA).body;
    };
    const QByteArray before = snapshot();
    const HttpAnswer answer = m_http->send(method, path, body, signedIn ? m_tokenA : QString());
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(answer.json.value("ok"), QJsonValue(false));
    QCOMPARE(answer.text("error"), error);
    QVERIFY(!answer.text("error_message").isEmpty());
    QCOMPARE(answer.text("message"), answer.text("error_message"));
    QCOMPARE(snapshot(), before);
    // The service is still there for the next request.
    QCOMPARE(m_http->send("GET", "api/auth_me.php", {}, m_tokenA).status, 200);
}

void TestAccountService::manifestAndLanding() {
    ServiceProcess service;
    QVERIFY2(service.start(), qPrintable(service.output()));
    HttpClient http(service.baseUrl());
    HttpAnswer answer = http.send("GET", "app-version.json?t=1700000000000");
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.json.value("latest_version").toString(), QStringLiteral("1.0.0"));
    QCOMPARE(answer.json.value("force_update"), QJsonValue(false));
    QVERIFY(!answer.text("message").isEmpty());
    QCOMPARE(answer.text("download_url"), service.baseUrl());

    // Published from another process into the same data folder; the running service serves it at once.
    QString output;
    QCOMPARE(ServiceProcess::runOnce(
                 {QStringLiteral("--data"), service.dataDir(), QStringLiteral("--settings-only"),
                  QStringLiteral("--latest-version"), QStringLiteral("1.2.0"),
                  QStringLiteral("--force-update"), QStringLiteral("true"),
                  QStringLiteral("--update-message"), QStringLiteral("Corrections importantes."),
                  QStringLiteral("--download-url"), QStringLiteral("https://plivora.test/telecharger")},
                 &output),
             0);
    answer = http.send("GET", "app-version.json");
    QCOMPARE(answer.json.value("latest_version").toString(), QStringLiteral("1.2.0"));
    QCOMPARE(answer.json.value("force_update"), QJsonValue(true));
    QCOMPARE(answer.text("message"), QStringLiteral("Corrections importantes."));
    QCOMPARE(answer.text("download_url"), QStringLiteral("https://plivora.test/telecharger"));
    QCOMPARE(http.send("POST", "app-version.json").status, 405);

    answer = http.send("GET", "");
    QCOMPARE(answer.status, 200);
    QVERIFY(answer.header("Content-Type").startsWith("text/html"));
    QVERIFY(answer.body.contains("Plivora"));
    QCOMPARE(ServiceProcess::runOnce({QStringLiteral("--force-update"), QStringLiteral("peut-etre")}), 2);
    // A database setting that is not one, a password on the command line, a password file that others
    // can read: refused before anything starts.
    QTemporaryDir folder;
    const QString passwordFile = folder.path() + QStringLiteral("/password");
    QFile file(passwordFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("secret\n");
    file.close();
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    const QList<QStringList> refused = {
        {QStringLiteral("--database"), QStringLiteral("mysql://plivora@127.0.0.1/plivora")},
        {QStringLiteral("--database"), QStringLiteral("postgresql://plivora:secret@127.0.0.1:5432/plivora")},
        {QStringLiteral("--database"), QStringLiteral("postgresql://plivora@127.0.0.1:5432/plivora"),
         QStringLiteral("--database-password-file"), passwordFile},
    };
    for (const QStringList& arguments : refused) {
        QString output;
        QCOMPARE(ServiceProcess::runOnce(arguments, &output), 2);
        QVERIFY2(!output.contains(QStringLiteral("secret")), qPrintable(output));
    }
}

void TestAccountService::demoSeed() {
    QTemporaryDir folder;
    const QString data = folder.path() + QStringLiteral("/data");
    QStringList first;
    {
        ServiceProcess service({QStringLiteral("--seed-demo")}, data);
        QVERIFY2(service.start(), qPrintable(service.output()));
        QVERIFY(service.output().contains(QStringLiteral("demo@plivora.test")));
        HttpClient http(service.baseUrl());
        const QString token =
            http.signIn(QStringLiteral("demo@plivora.test"), QStringLiteral("plivora-demo"), false);
        QVERIFY(!token.isEmpty());

        const QJsonArray documents =
            http.send("GET", "api/documents.php", {}, token).json.value("documents").toArray();
        QVERIFY(documents.size() >= 4);
        for (const QJsonValue& value : documents) {
            const QJsonObject document = value.toObject();
            first.append(document.value("client_id").toString());
            QVERIFY(document.value("page_count").toInt() >= 2);
            QCOMPARE(document.value("has_pdf"), QJsonValue(true));
            const QJsonArray pages = document.value("pages").toArray();
            QCOMPARE(pages.size(), document.value("page_count").toInt());
            QVERIFY(!pages.first().toObject().value("text").toString().isEmpty());
            QVERIFY(!document.value("ocr_text").toString().isEmpty());
        }
        const QString clientId = documents.first().toObject().value("client_id").toString();
        HttpAnswer file =
            http.send("GET", "api/document_download.php?client_id=" + clientId + "&kind=pdf", {}, token);
        QVERIFY(file.body.startsWith("%PDF-"));
        file = http.send("GET", "api/document_download.php?client_id=" + clientId + "&kind=image&page=2", {},
                         token);
        const QImage image = QImage::fromData(file.body, "PNG");
        QCOMPARE(image.size(), QSize(595, 842));

        QCOMPARE(http.send("GET", "api/categories.php", {}, token).json.value("categories").toArray().size(),
                 3);
        const HttpAnswer folders = http.send("GET", "api/folders.php", {}, token);
        QCOMPARE(folders.json.value("folders").toArray().size(), 1);
        const QJsonArray shares = folders.json.value("shares").toArray();
        QCOMPARE(shares.size(), 2);
        const QString publicPath =
            shares.at(0).toObject().value("share_url").toString().mid(service.baseUrl().size());
        QVERIFY(http.send("GET", publicPath).body.contains("Télécharger le PDF"));
    }
    // A second start on the same folder seeds nothing more.
    ServiceProcess again({QStringLiteral("--seed-demo")}, data);
    QVERIFY2(again.start(), qPrintable(again.output()));
    HttpClient http(again.baseUrl());
    const QString token =
        http.signIn(QStringLiteral("demo@plivora.test"), QStringLiteral("plivora-demo"), false);
    QCOMPARE(http.send("GET", "api/documents.php", {}, token).json.value("documents").toArray().size(),
             first.size());
}

QTEST_GUILESS_MAIN(TestAccountService)
#include "tst_account_service.moc"
