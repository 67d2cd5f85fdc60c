// The local account service against hostile and heavy clients: ambiguous or oversized requests are
// refused and their connections closed, slow clients are cut, sign-ins never hold up the other
// requests, guesses are throttled across restarts, and the data folder is its owner's alone.

#include "http_client.h"
#include "service_process.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

// What came back on a raw connection: the status (0 when none) and whether the service closed it.
struct RawAnswer {
    int status = 0;
    QByteArray bytes;
    bool closed = false;
};

QByteArray signInBody(const QString& email, const QString& password) {
    return QJsonDocument(QJsonObject{{"email", email},
                                     {"password", password},
                                     {"captcha_a", 1},
                                     {"captcha_b", 2},
                                     {"captcha_answer", 3}})
        .toJson(QJsonDocument::Compact);
}

QByteArray post(const QByteArray& path, const QByteArray& body, const QByteArray& extraHeaders = {}) {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
           extraHeaders + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Sends the bytes on a new connection (from the loopback address `from`) and reads until the service
// closes it or `waitMs` has passed.
RawAnswer exchange(quint16 port, const QByteArray& request, int waitMs = 8000,
                   const QHostAddress& from = QHostAddress::LocalHost) {
    QTcpSocket socket;
    if (from != QHostAddress::LocalHost && !socket.bind(from))
        return {};
    socket.connectToHost(QHostAddress::LocalHost, port);
    RawAnswer answer;
    if (!socket.waitForConnected(5000))
        return answer;
    socket.write(request);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < waitMs && socket.state() == QAbstractSocket::ConnectedState) {
        socket.waitForReadyRead(100);
        answer.bytes += socket.readAll();
    }
    answer.bytes += socket.readAll();
    answer.closed = socket.state() != QAbstractSocket::ConnectedState;
    const auto match = QRegularExpression(QStringLiteral("^HTTP/1\\.[01] (\\d{3}) "))
                           .match(QString::fromLatin1(answer.bytes.left(64)));
    answer.status = match.hasMatch() ? match.captured(1).toInt() : 0;
    return answer;
}

bool isOk(const HttpAnswer& answer) {
    return answer.json.value("ok") == QJsonValue(true);
}

quint16 portOf(const ServiceProcess& service) {
    return quint16(QUrl(service.baseUrl()).port());
}

} // namespace

class TestServiceHardening : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void hostileRequests_data();
    void hostileRequests();
    void slowClientsAreCut();
    void signInsDoNotHoldUpOthers();
    void signInThrottleSurvivesRestart();
    void resetTriesCountAcrossCodes();
    void dataFilesAreOwnerOnly();
    void uploadCrashLeavesNoHalfDocument();
    void othersCannotLockTheOwnerOut();
    void manySlowConnectionsLeaveRoomForOthers();
    void databaseOutage();

private:
    std::unique_ptr<ServiceProcess> m_service;
    QString m_token;
};

void TestServiceHardening::initTestCase() {
    m_service =
        std::make_unique<ServiceProcess>(QStringList{QStringLiteral("--max-upload-mb"), QStringLiteral("2")});
    QVERIFY2(m_service->start(), qPrintable(m_service->output()));
    HttpClient http(m_service->baseUrl());
    m_token = http.signIn(QStringLiteral("cible@exemple.test"), QStringLiteral("mot-de-passe-cible"), true);
    QVERIFY(!m_token.isEmpty());
}

void TestServiceHardening::hostileRequests_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("closed");

    const QByteArray login = signInBody(QStringLiteral("cible@exemple.test"), QStringLiteral("faux"));
    const QByteArray head =
        "POST /api/auth_login.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    QTest::newRow("two lengths, large then small")
        << head + "Content-Length: 300000000\r\nContent-Length: " + QByteArray::number(login.size()) +
               "\r\n\r\n" + login
        << 400 << true;
    QTest::newRow("the same length twice")
        << head + "Content-Length: " + QByteArray::number(login.size()) +
               "\r\nContent-Length: " + QByteArray::number(login.size()) + "\r\n\r\n" + login
        << 400 << true;
    QTest::newRow("a list of lengths") << head + "Content-Length: 5, 5\r\n\r\n{}   " << 400 << true;
    QTest::newRow("length with transfer-encoding")
        << head + "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"
        << 400 << true;
    QTest::newRow("transfer-encoding with length")
        << head + "Transfer-Encoding: chunked\r\nContent-Length: 4\r\n\r\n0\r\n\r\n"
        << 400 << true;
    QTest::newRow("chunked body") << head + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n"
                                  << 411 << true;
    QTest::newRow("length not a number") << head + "Content-Length: 12abc\r\n\r\n{}" << 400 << true;
    QTest::newRow("negative length") << head + "Content-Length: -1\r\n\r\n{}" << 400 << true;
    // Lengths beyond a signed 64-bit number are still too large, not negative.
    QTest::newRow("length of 2^63") << head + "Content-Length: 9223372036854775808\r\n\r\n{}" << 413 << true;
    QTest::newRow("length of 2^64 - 1")
        << head + "Content-Length: 18446744073709551615\r\n\r\n{}" << 413 << true;
    QTest::newRow("length of 2^64") << head + "Content-Length: 18446744073709551616\r\n\r\n{}" << 400 << true;
    QTest::newRow("upload of 2^63")
        << QByteArray(
               "POST /api/upload_document.php HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer TOKEN\r\n"
               "Content-Type: multipart/form-data; boundary=x\r\nContent-Length: 9223372036854775808\r\n\r\n")
        << 413 << true;
    // Announced only: the answer comes from the head, before any of the body is sent.
    QTest::newRow("JSON body beyond 1 MiB") << head + "Content-Length: 1048577\r\n\r\n" << 413 << true;
    QTest::newRow("upload without sign-in")
        << QByteArray("POST /api/upload_document.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                      "Content-Type: multipart/form-data; boundary=x\r\nContent-Length: 1000000\r\n\r\n")
        << 401 << true;
    QTest::newRow("headers beyond their limit")
        << "GET /app-version.json HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: " + QByteArray(40000, 'a') +
               "\r\n\r\n"
        << 431 << true;
    QTest::newRow("no Host in HTTP/1.1")
        << QByteArray("GET /app-version.json HTTP/1.1\r\n\r\n") << 400 << true;
    QTest::newRow("foreign Host") << QByteArray("GET /api/documents.php HTTP/1.1\r\nHost: evil.test\r\n\r\n")
                                  << 421 << true;
    QTest::newRow("foreign Host with a port")
        << QByteArray("GET /app-version.json HTTP/1.1\r\nHost: evil.test:8765\r\n\r\n") << 421 << true;
    QTest::newRow("page of another site")
        << post("/api/auth_logout.php", "{}", "Origin: http://evil.test\r\n") << 403 << true;
    QTest::newRow("opaque origin") << post("/api/auth_logout.php", "{}", "Origin: null\r\n") << 403 << true;
    QTest::newRow("text/plain body")
        << QByteArray("POST /api/auth_login.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n"
                      "Content-Length: 2\r\n\r\n{}")
        << 415 << true;
    QTest::newRow("garbage") << QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n") << 400
                             << true;
    // Well-formed: answered, and kept open or closed as HTTP/1.0 and 1.1 want.
    QTest::newRow("HTTP/1.0 without keep-alive")
        << QByteArray("GET /app-version.json HTTP/1.0\r\n\r\n") << 200 << true;
    QTest::newRow("HTTP/1.1 kept open")
        << QByteArray("GET /app-version.json HTTP/1.1\r\nHost: localhost:1\r\n\r\n") << 200 << false;
    QTest::newRow("same-origin page")
        << post("/api/auth_forgot_password.php", R"({"email":"x@y.z"})", "Origin: http://127.0.0.1:PORT\r\n")
        << 200 << false;
}

void TestServiceHardening::hostileRequests() {
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(bool, closed);
    const quint16 port = portOf(*m_service);
    request.replace("PORT", QByteArray::number(port));
    request.replace("TOKEN", m_token.toLatin1());
    const RawAnswer answer = exchange(port, request, closed ? 8000 : 1500);
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.closed, closed);
    if (status >= 400 && answer.status != 0)
        QVERIFY2(answer.bytes.contains("\"ok\":false"), answer.bytes.constData());
    // Nothing of it reached the account: it still signs in.
    HttpClient http(m_service->baseUrl());
    QCOMPARE(http.send("GET", "api/auth_me.php", {}, m_token).status, 200);
}

void TestServiceHardening::slowClientsAreCut() {
    ServiceProcess service({QStringLiteral("--header-timeout"), QStringLiteral("1"),
                            QStringLiteral("--min-body-rate-kb"), QStringLiteral("1")});
    QVERIFY2(service.start(), qPrintable(service.output()));
    const quint16 port = portOf(service);
    // A head that never ends, and a connection that never says anything.
    RawAnswer answer = exchange(port, "GET /app-version.json HTTP/1.1\r\nHost: 127.0.0.1\r\n", 5000);
    QCOMPARE(answer.status, 408);
    QVERIFY(answer.closed);
    answer = exchange(port, {}, 5000);
    QCOMPARE(answer.status, 0);
    QVERIFY(answer.closed);
    // A body that stops: 2 KiB at 1 KiB/s at least, after the header time, is 3 s for the whole body.
    answer = exchange(port, post("/api/auth_login.php", QByteArray(2048, ' ')).left(200), 9000);
    QCOMPARE(answer.status, 408);
    QVERIFY(answer.closed);
}

void TestServiceHardening::signInsDoNotHoldUpOthers() {
    ServiceProcess service({QStringLiteral("--hash-threads"), QStringLiteral("1"),
                            QStringLiteral("--hash-queue"), QStringLiteral("6")});
    QVERIFY2(service.start(), qPrintable(service.output()));
    HttpClient http(service.baseUrl());
    const QString token = http.signIn(QStringLiteral("file@exemple.test"), QStringLiteral("12345678"), true);
    QVERIFY(!token.isEmpty());

    // Ten sign-ins at once on one hashing thread: seven hash in turn, three find the queue full.
    const quint16 port = portOf(service);
    std::vector<std::unique_ptr<QTcpSocket>> signIns;
    for (int i = 0; i < 10; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(socket->waitForConnected(5000));
        socket->write(post("/api/auth_login.php",
                           signInBody(QStringLiteral("file@exemple.test"), QStringLiteral("12345678"))));
        socket->flush();
        signIns.push_back(std::move(socket));
    }
    // A first busy refusal: the server has read them and its queue is full.
    QTRY_VERIFY_WITH_TIMEOUT(
        std::any_of(signIns.cbegin(), signIns.cend(),
                    [](const auto& socket) { return socket->peek(12) == QByteArrayLiteral("HTTP/1.1 503"); }),
        20000);
    const HttpAnswer list = http.send("GET", "api/documents.php", {}, token);
    QCOMPARE(list.status, 200);
    int answered = 0;
    for (const auto& socket : signIns) {
        socket->waitForReadyRead(0);
        if (socket->bytesAvailable() > 0)
            ++answered;
    }
    // The list came back while most sign-ins were still hashing.
    QVERIFY2(answered < 7, qPrintable(QString::number(answered)));

    int ok = 0;
    int busy = 0;
    for (const auto& socket : signIns) {
        QByteArray bytes;
        QElapsedTimer timer;
        timer.start();
        while (!bytes.endsWith('}') && timer.elapsed() < 20000) {
            socket->waitForReadyRead(100);
            bytes += socket->readAll();
        }
        if (bytes.startsWith("HTTP/1.1 200"))
            ++ok;
        else if (bytes.startsWith("HTTP/1.1 503") && bytes.contains("Retry-After:"))
            ++busy;
    }
    QCOMPARE(ok + busy, 10);
    QVERIFY2(ok >= 7 && busy >= 1, qPrintable(QStringLiteral("%1 signed in, %2 busy").arg(ok).arg(busy)));
}

void TestServiceHardening::signInThrottleSurvivesRestart() {
    QTemporaryDir folder;
    const QString data = folder.path() + QStringLiteral("/data");
    const QString email = QStringLiteral("lente@exemple.test");
    const auto signIn = [&email](HttpClient& http, const QString& password) {
        return http.send("POST", QStringLiteral("api/auth_login.php"), signInBody(email, password));
    };
    {
        ServiceProcess service({}, data);
        QVERIFY2(service.start(), qPrintable(service.output()));
        HttpClient http(service.baseUrl());
        QVERIFY(!http.signIn(email, QStringLiteral("le-bon-secret"), true).isEmpty());
        for (int i = 0; i < 5; ++i)
            QCOMPARE(signIn(http, QStringLiteral("mauvais")).status, 401);
        // Closed for a minute now, even with the right password.
        const HttpAnswer answer = signIn(http, QStringLiteral("le-bon-secret"));
        QCOMPARE(answer.status, 429);
        QCOMPARE(answer.text("error_message"),
                 QStringLiteral("Trop de tentatives. Réessayez dans 1 minute."));
        QVERIFY(!answer.json.contains("token"));
        // Another account from this address is not closed by that.
        QVERIFY(
            !http.signIn(QStringLiteral("voisine@exemple.test"), QStringLiteral("12345678"), true).isEmpty());
        // Unknown accounts count on the address: twenty failures in all close it.
        for (int i = 0; i < 15; ++i)
            QCOMPARE(
                http.send("POST", QStringLiteral("api/auth_login.php"),
                          signInBody(QStringLiteral("inconnu%1@exemple.test").arg(i), QStringLiteral("x")))
                    .status,
                401);
    }
    ServiceProcess again({}, data);
    QVERIFY2(again.start(), qPrintable(again.output()));
    HttpClient http(again.baseUrl());
    QCOMPARE(signIn(http, QStringLiteral("le-bon-secret")).status, 429);
    QCOMPARE(http.send("POST", QStringLiteral("api/auth_login.php"),
                       signInBody(QStringLiteral("voisine@exemple.test"), QStringLiteral("12345678")))
                 .status,
             429);
}

void TestServiceHardening::resetTriesCountAcrossCodes() {
    QTemporaryDir folder;
    const QString data = folder.path() + QStringLiteral("/data");
    const QString email = QStringLiteral("perdu@exemple.test");
    const auto latestCode = [&data] {
        QFile log(data + QStringLiteral("/reset-codes.log"));
        if (!log.open(QIODevice::ReadOnly))
            return QString();
        QString code;
        const QString text = QString::fromUtf8(log.readAll());
        for (auto it = QRegularExpression(QStringLiteral(": (\\d{6}) ")).globalMatch(text); it.hasNext();)
            code = it.next().captured(1);
        return code;
    };
    const auto reset = [&email](HttpClient& http, const QString& code) {
        return http.json("POST", "api/auth_reset_password.php",
                         {{"email", email}, {"code", code}, {"new_password", "nouveau-secret"}});
    };
    const auto wrong = [](const QString& code) {
        return code == u"000000" ? QStringLiteral("000001") : QStringLiteral("000000");
    };
    {
        ServiceProcess service({}, data);
        QVERIFY2(service.start(), qPrintable(service.output()));
        HttpClient http(service.baseUrl());
        QVERIFY(!http.signIn(email, QStringLiteral("ancien-secret"), true).isEmpty());
        QCOMPARE(http.json("POST", "api/auth_forgot_password.php", {{"email", email}}).status, 200);
        const QString first = latestCode();
        QVERIFY(!first.isEmpty());
        // A pending code is not replaced by asking again at once.
        QCOMPARE(http.json("POST", "api/auth_forgot_password.php", {{"email", email}}).status, 200);
        QCOMPARE(latestCode(), first);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(reset(http, wrong(first)).status, 400);
        // Five wrong tries end that code; a new one starts no new count.
        QCOMPARE(reset(http, first).status, 400);
        QCOMPARE(http.json("POST", "api/auth_forgot_password.php", {{"email", email}}).status, 200);
        const QString second = latestCode();
        QVERIFY(!second.isEmpty());
        for (int i = 0; i < 4; ++i)
            QCOMPARE(reset(http, wrong(second)).status, 400);
        const HttpAnswer closed = reset(http, second);
        QCOMPARE(closed.status, 429);
        QVERIFY(closed.text("error_message").startsWith(QStringLiteral("Trop de tentatives.")));
    }
    // Still closed after a restart, and the stored code cannot be read back from the database.
    ServiceProcess again({}, data);
    QVERIFY2(again.start(), qPrintable(again.output()));
    HttpClient http(again.baseUrl());
    QCOMPARE(reset(http, latestCode()).status, 429);
    QVERIFY(!http.signIn(email, QStringLiteral("ancien-secret"), false).isEmpty());
}

void TestServiceHardening::dataFilesAreOwnerOnly() {
    HttpClient http(m_service->baseUrl());
    QCOMPARE(http.json("POST", "api/auth_forgot_password.php", {{"email", "cible@exemple.test"}}).status,
             200);
    const QString data = m_service->dataDir();
    QCOMPARE(QFileInfo(data).permissions() & 0x0077, QFileDevice::Permissions());
    int files = 0;
    for (QDirIterator it(data, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const auto others =
            info.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                  QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
        QVERIFY2(others == QFileDevice::Permissions(), qPrintable(info.filePath()));
        ++files;
    }
    QVERIFY(QFileInfo::exists(data + QStringLiteral("/service.key")));
    QVERIFY(QFileInfo::exists(data + QStringLiteral("/reset-codes.log")));
    // The key, the log of codes, the files' folder, and on SQLite the database and its journal.
    QVERIFY(files >= (ServiceProcess::onPostgres() ? 3 : 4));
}

// The service is killed while it writes the files of an upload. Started again, it lists no document
// without its files, and keeps no file that no document names.
void TestServiceHardening::uploadCrashLeavesNoHalfDocument() {
    QTemporaryDir folder;
    const QString data = folder.path() + QStringLiteral("/data");
    const QString filesDir = data + QStringLiteral("/files");
    const auto storedFiles = [&filesDir] {
        int count = 0;
        for (QDirIterator it(filesDir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
             it.hasNext(); it.next())
            ++count;
        return count;
    };
    // Noise does not compress: 40 pages of a megabyte or so take a while to write.
    QImage noise(600, 600, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, QRandomGenerator::global()->generate());
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    QVERIFY(noise.save(&png, "PNG"));
    constexpr int kPages = 40;
    QByteArray body = "--x\r\nContent-Disposition: form-data; name=\"client_id\"\r\n\r\ncrash-1\r\n"
                      "--x\r\nContent-Disposition: form-data; name=\"pdf\"; filename=\"d.pdf\"\r\n\r\n"
                      "%PDF-1.4\n%%EOF\n\r\n";
    for (int i = 0; i < kPages; ++i)
        body += "--x\r\nContent-Disposition: form-data; name=\"images[]\"; filename=\"p.png\"\r\n\r\n" +
                png.data() + "\r\n";
    body += "--x--\r\n";

    QString token;
    {
        ServiceProcess service({}, data);
        QVERIFY2(service.start(), qPrintable(service.output()));
        HttpClient http(service.baseUrl());
        token = http.signIn(QStringLiteral("panne@exemple.test"), QStringLiteral("12345678"), true);
        QVERIFY(!token.isEmpty());
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, portOf(service));
        QVERIFY(socket.waitForConnected(5000));
        socket.write("POST /api/upload_document.php HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                     token.toLatin1() +
                     "\r\nContent-Type: multipart/form-data; boundary=x\r\nContent-Length: " +
                     QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // Killed as soon as the first of its files is on disk.
        QElapsedTimer timer;
        timer.start();
        while (storedFiles() == 0 && timer.elapsed() < 20000)
            socket.waitForBytesWritten(1);
        service.kill();
        QVERIFY(timer.elapsed() < 20000);
        QVERIFY(storedFiles() > 0);
    }

    ServiceProcess again({}, data);
    QVERIFY2(again.start(), qPrintable(again.output()));
    HttpClient http(again.baseUrl());
    const HttpAnswer list = http.send("GET", "api/documents.php", {}, token);
    QCOMPARE(list.status, 200);
    int named = 0;
    for (const QJsonValue& value : list.json.value("documents").toArray()) {
        const QJsonObject document = value.toObject();
        // Listed only whole: its PDF and every page image.
        QCOMPARE(document.value("has_pdf"), QJsonValue(true));
        const QJsonArray pages = document.value("pages").toArray();
        QCOMPARE(pages.size(), kPages);
        for (const QJsonValue& page : pages)
            QCOMPARE(page.toObject().value("has_image"), QJsonValue(true));
        named += 1 + kPages;
    }
    QCOMPARE(storedFiles(), named);
}

// Guesses from many addresses close only those addresses: the owner signs in from another one, and a
// shared link opens for a visitor who has the password.
void TestServiceHardening::othersCannotLockTheOwnerOut() {
    ServiceProcess service({QStringLiteral("--hash-threads"), QStringLiteral("8"),
                            QStringLiteral("--hash-queue"), QStringLiteral("200")});
    QVERIFY2(service.start(), qPrintable(service.output()));
    const quint16 port = portOf(service);
    const QString email = QStringLiteral("proprio@exemple.test");
    HttpClient http(service.baseUrl());
    const QString token = http.signIn(email, QStringLiteral("le-bon-secret"), true);
    QVERIFY(!token.isEmpty());
    const auto signInFrom = [&](int host, const QString& password) {
        return exchange(port,
                        post("/api/auth_login.php", signInBody(email, password), "Connection: close\r\n"),
                        15000, QHostAddress(QStringLiteral("127.0.0.%1").arg(host)))
            .status;
    };
    for (int host = 2; host <= 6; ++host)
        QCOMPARE(signInFrom(host, QStringLiteral("faux")), 401);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(signInFrom(2, QStringLiteral("faux")), 401);
    // The address that guessed five times is closed, even to the right password; a fresh one is not.
    QCOMPARE(signInFrom(2, QStringLiteral("le-bon-secret")), 429);
    QCOMPARE(signInFrom(9, QStringLiteral("le-bon-secret")), 200);

    const QString folderId =
        http.json("POST", "api/folders.php", {{"action", "create"}, {"name", "Partage"}}, token)
            .json.value("folder")
            .toObject()
            .value("id")
            .toString();
    const HttpAnswer created = http.json("POST", "api/shares.php",
                                         {{"action", "create"},
                                          {"folder_id", folderId},
                                          {"email", ""},
                                          {"label", "L"},
                                          {"password", "ouvre-toi"}},
                                         token);
    QVERIFY(isOk(created));
    const QByteArray path = created.text("share_url").mid(service.baseUrl().size() - 1).toLatin1();
    const auto openFrom = [&](int host, const QByteArray& password) {
        const QByteArray form = "password=" + password;
        return exchange(port,
                        "POST " + path +
                            " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: "
                            "application/x-www-form-urlencoded\r\nContent-Length: " +
                            QByteArray::number(form.size()) + "\r\n\r\n" + form,
                        30000, QHostAddress(QStringLiteral("127.0.0.%1").arg(host)))
            .status;
    };
    // 101 wrong passwords from 12 addresses (9 each at most, within each address's own allowance),
    // sent at once: the hashing threads take them in parallel.
    QList<int> hosts;
    for (int i = 0; i < 101; ++i)
        hosts.append(10 + i / 9);
    std::vector<std::unique_ptr<QTcpSocket>> guesses;
    const QByteArray wrong = "password=faux";
    for (const int host : hosts) {
        auto socket = std::make_unique<QTcpSocket>();
        QVERIFY(socket->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(host))));
        socket->connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(socket->waitForConnected(5000));
        socket->write("POST " + path +
                      " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: "
                      "application/x-www-form-urlencoded\r\nContent-Length: " +
                      QByteArray::number(wrong.size()) + "\r\n\r\n" + wrong);
        socket->flush();
        guesses.push_back(std::move(socket));
    }
    for (const auto& socket : guesses) {
        QByteArray bytes;
        QElapsedTimer timer;
        timer.start();
        while (socket->state() == QAbstractSocket::ConnectedState && timer.elapsed() < 60000) {
            socket->waitForReadyRead(100);
            bytes += socket->readAll();
        }
        bytes += socket->readAll();
        QVERIFY2(bytes.startsWith("HTTP/1.1 403"),
                 qPrintable(QString::fromUtf8(bytes.left(200)) + service.output()));
    }
    // The link is slowed for everyone, closed only to the addresses that guessed too often.
    QCOMPARE(openFrom(10, "faux"), 403);
    QCOMPARE(openFrom(10, "faux"), 429);
    QCOMPARE(openFrom(30, "ouvre-toi"), 303);
}

// Four addresses that open connections and send nothing take at most their share: a fifth client
// is still answered.
void TestServiceHardening::manySlowConnectionsLeaveRoomForOthers() {
    ServiceProcess service({QStringLiteral("--max-connections"), QStringLiteral("64"),
                            QStringLiteral("--max-connections-per-address"), QStringLiteral("16")});
    QVERIFY2(service.start(), qPrintable(service.output()));
    const quint16 port = portOf(service);
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int host = 2; host <= 5; ++host) {
        for (int i = 0; i < 16; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            QVERIFY(socket->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(host))));
            socket->connectToHost(QHostAddress::LocalHost, port);
            QVERIFY(socket->waitForConnected(5000));
            idle.push_back(std::move(socket));
        }
    }
    // What the service refused, it answered at once (503); the others wait for their headers.
    int refused = 0;
    for (const auto& socket : idle) {
        if (socket->waitForReadyRead(50) && socket->readAll().startsWith("HTTP/1.1 503"))
            ++refused;
    }
    QVERIFY2(refused > 0, "the slow clients took every connection they asked for");
    const RawAnswer answer =
        exchange(port, "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 8000,
                 QHostAddress(QStringLiteral("127.0.0.6")));
    QCOMPARE(answer.status, 200);
}

// The database server stops and starts again under a running service: meanwhile the answers are 503
// with Retry-After (and /healthz says why); once it is back, the next request is answered at once, on a
// new connection in place of the lost one.
void TestServiceHardening::databaseOutage() {
    if (!ServiceProcess::onPostgres())
        QSKIP("a database server's outage: tst_service_hardening_postgresql");
    // A server of this test alone: the shared one serves the other tests meanwhile.
    QTemporaryDir state;
    const auto server = [&state](const QString& command) {
        return QProcess::execute(QStringLiteral(PLIVORA_POSTGRES_SERVER), {command, state.path()}) == 0;
    };
    QVERIFY(server(QStringLiteral("start")));
    const QByteArray shared = qgetenv("PLIVORA_TEST_POSTGRES");
    qputenv("PLIVORA_TEST_POSTGRES", state.path().toLocal8Bit());
    const auto restore = qScopeGuard([&] {
        qputenv("PLIVORA_TEST_POSTGRES", shared);
        server(QStringLiteral("stop"));
    });

    ServiceProcess service;
    QVERIFY2(service.start(), qPrintable(service.output()));
    HttpClient http(service.baseUrl());
    const QString token = http.signIn(QStringLiteral("panne@exemple.test"), QStringLiteral("12345678"), true);
    QVERIFY(!token.isEmpty());
    for (int i = 0; i < 10; ++i)
        QCOMPARE(http.send("GET", "api/documents.php", {}, token).status, 200);

    // Back before any request saw it go: every connection of the service is a lost one now.
    QVERIFY(server(QStringLiteral("pause")));
    QVERIFY(server(QStringLiteral("resume")));
    for (int i = 0; i < 10; ++i) {
        const int status = http.send("GET", "api/documents.php", {}, token).status;
        QVERIFY2(status == 200, qPrintable(QString::number(status) + u' ' + service.output()));
    }

    QVERIFY(server(QStringLiteral("pause")));
    HttpAnswer answer = http.send("GET", "api/documents.php", {}, token);
    QCOMPARE(answer.status, 503);
    QCOMPARE(answer.text("error"), QStringLiteral("database_unavailable"));
    QVERIFY(!answer.header("Retry-After").isEmpty());
    answer = http.send("GET", "healthz");
    QCOMPARE(answer.status, 503);
    QCOMPARE(answer.text("database"), QStringLiteral("unreachable"));
    QVERIFY(server(QStringLiteral("resume")));
    QCOMPARE(http.send("GET", "healthz").status, 200);
    QCOMPARE(http.send("GET", "api/documents.php", {}, token).status, 200);
    QVERIFY(!http.signIn(QStringLiteral("panne@exemple.test"), QStringLiteral("12345678"), false).isEmpty());
}

QTEST_GUILESS_MAIN(TestServiceHardening)
#include "tst_service_hardening.moc"
