// Two service processes on one database (and one data folder), answering one account at the same time:
// nothing that one writes is lost to the other, and no token is handed out twice.

#include "http_client.h"
#include "service_process.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// One request of a burst: which process, and what.
struct Call {
    QString baseUrl;
    QByteArray method;
    QString path;
    QJsonObject body;
    QString token;
};

// Sends every call at once and waits (60 s at most) for all the answers, in the order of the calls.
QList<HttpAnswer> burst(const QList<Call>& calls) {
    QNetworkAccessManager manager;
    QList<HttpAnswer> answers(calls.size());
    int pending = int(calls.size());
    QEventLoop loop;
    for (qsizetype i = 0; i < calls.size(); ++i) {
        const Call& call = calls.at(i);
        QNetworkRequest request(QUrl(call.baseUrl + call.path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        if (!call.token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + call.token.toLatin1());
        const QByteArray body =
            call.body.isEmpty() ? QByteArray() : QJsonDocument(call.body).toJson(QJsonDocument::Compact);
        QNetworkReply* reply = manager.sendCustomRequest(request, call.method, body);
        QObject::connect(reply, &QNetworkReply::finished, &loop, [&answers, &pending, &loop, reply, i] {
            HttpAnswer& answer = answers[i];
            answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            answer.body = reply->readAll();
            answer.json = QJsonDocument::fromJson(answer.body).object();
            reply->deleteLater();
            if (--pending == 0)
                loop.quit();
        });
    }
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    return answers;
}

QList<int> statuses(const QList<HttpAnswer>& answers) {
    QList<int> list;
    for (const HttpAnswer& answer : answers)
        list.append(answer.status);
    return list;
}

QByteArray describe(const QList<HttpAnswer>& answers) {
    QByteArray text;
    for (const HttpAnswer& answer : answers)
        text += QByteArray::number(answer.status) + ' ' + answer.body.left(160) + '\n';
    return text;
}

// Uploads `data` as the PDF of document "voyage" on a raw socket; gives the answer's status.
int uploadPdf(ServiceProcess& service, const QString& token, const QByteArray& data) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(QUrl(service.baseUrl()).port()));
    if (!socket.waitForConnected(5000))
        return 0;
    const QByteArray before =
        "--x\r\nContent-Disposition: form-data; name=\"client_id\"\r\n\r\nvoyage\r\n"
        "--x\r\nContent-Disposition: form-data; name=\"pdf\"; filename=\"d.pdf\"\r\n\r\n";
    const QByteArray after = "\r\n--x--\r\n";
    socket.write("POST /api/upload_document.php HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                 "Authorization: Bearer " +
                 token.toLatin1() + "\r\nContent-Type: multipart/form-data; boundary=x\r\nContent-Length: " +
                 QByteArray::number(before.size() + data.size() + after.size()) + "\r\n\r\n" + before);
    socket.write(data);
    socket.write(after);
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(60000))
        answer += socket.readAll();
    answer += socket.readAll();
    return answer.left(12) == "HTTP/1.1 200" ? 200 : answer.mid(9, 3).toInt();
}

// A download on a raw socket whose body is hashed as it comes, never kept whole.
struct StreamedDownload {
    int status = 0;
    qint64 announced = -1; // Content-Length
    qint64 received = 0;
    QByteArray sha256;
};

StreamedDownload downloadPdf(const ServiceProcess& service, const QString& token) {
    StreamedDownload result;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(QUrl(service.baseUrl()).port()));
    if (!socket.waitForConnected(5000))
        return result;
    socket.write("GET /api/document_download.php?client_id=voyage&kind=pdf HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                 "Authorization: Bearer " +
                 token.toLatin1() + "\r\n\r\n");
    QByteArray head;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000 && (result.announced < 0 || result.received < result.announced)) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(10000))
            break;
        if (result.announced < 0) {
            head += socket.readAll();
            const qsizetype end = head.indexOf("\r\n\r\n");
            if (end < 0)
                continue;
            result.status = head.mid(9, 3).toInt();
            static const QRegularExpression length(QStringLiteral("(?i)\r\ncontent-length: *(\\d+)"));
            const auto match = length.match(QString::fromLatin1(head.left(end + 2)));
            result.announced = match.hasMatch() ? match.captured(1).toLongLong() : 0;
            const QByteArray start = head.mid(end + 4);
            hash.addData(start);
            result.received = start.size();
            continue;
        }
        const QByteArray part = socket.read(1 << 20);
        hash.addData(part);
        result.received += part.size();
    }
    result.sha256 = hash.result();
    return result;
}

QJsonObject signInBody(const QString& email, const QString& password) {
    return {{"email", email}, {"password", password}, {"display_name", "Essai"},
            {"captcha_a", 2}, {"captcha_b", 3},       {"captcha_answer", 5}};
}

} // namespace

class TestServiceProcesses : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void refreshRacesGiveOneToken();
    void libraryChangesFromBothProcesses();
    void countersCountTogether();
    void resetCodeIsUsedOnce();
    void processesShareOnePort();
    void demoSeededOnceByProcessesStartedTogether();
    void filesInTheDatabaseNeedNoSharedFolder();
    void largeDownloadIsSentInParts_data();
    void largeDownloadIsSentInParts();

private:
    // The two processes, alternately: call i goes to process i % 2.
    QString base(int i) const { return (i % 2 == 0 ? m_first : m_second)->baseUrl(); }

    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<ServiceProcess> m_first;
    std::unique_ptr<ServiceProcess> m_second;
    QString m_token;
};

void TestServiceProcesses::init() {
    m_folder = std::make_unique<QTemporaryDir>();
    const QString data = m_folder->path() + QStringLiteral("/data");
    m_first = std::make_unique<ServiceProcess>(QStringList{}, data);
    QVERIFY2(m_first->start(), qPrintable(m_first->output()));
    m_second = std::make_unique<ServiceProcess>(QStringList{}, data);
    QVERIFY2(m_second->start(), qPrintable(m_second->output()));
    HttpClient http(m_first->baseUrl());
    m_token = http.signIn(QStringLiteral("partagee@exemple.test"), QStringLiteral("un-secret-commun"), true);
    QVERIFY(!m_token.isEmpty());
}

void TestServiceProcesses::cleanup() {
    m_second.reset();
    m_first.reset();
    m_folder.reset();
}

void TestServiceProcesses::refreshRacesGiveOneToken() {
    QString token = m_token;
    for (int round = 0; round < 4; ++round) {
        QList<Call> calls;
        for (int i = 0; i < 12; ++i)
            calls.append({base(i), "POST", QStringLiteral("api/auth_refresh.php"), {}, token});
        const QList<HttpAnswer> answers = burst(calls);
        QSet<QString> tokens;
        for (const HttpAnswer& answer : answers) {
            QVERIFY2(answer.status == 200, describe(answers).constData());
            tokens.insert(answer.text("token"));
        }
        // Every exchange of one token, on either process, gives the same new token.
        QCOMPARE(tokens.size(), 1);
        const QString next = *tokens.begin();
        QVERIFY(next != token);
        for (int i = 0; i < 2; ++i) {
            HttpClient http(base(i));
            QCOMPARE(http.send("GET", QStringLiteral("api/auth_me.php"), {}, next).status, 200);
        }
        token = next;
    }
}

void TestServiceProcesses::libraryChangesFromBothProcesses() {
    HttpClient http(m_first->baseUrl());
    const HttpAnswer folder = http.json("POST", QStringLiteral("api/folders.php"),
                                        {{"action", "create"}, {"name", "Commun"}}, m_token);
    QCOMPARE(folder.status, 201);
    const QString folderId = folder.text("id");

    // Shares created at once on both: each one kept, each with its own link.
    QList<Call> calls;
    for (int i = 0; i < 16; ++i)
        calls.append(
            {base(i), "POST", QStringLiteral("api/shares.php"),
             QJsonObject{{"action", "create"}, {"folder_id", folderId}, {"label", QString::number(i)}},
             m_token});
    // One category name asked for ten times: made once.
    for (int i = 0; i < 10; ++i)
        calls.append({base(i), "POST", QStringLiteral("api/categories.php"), QJsonObject{{"name", "Impôts"}},
                      m_token});
    // Ten other names: each made.
    for (int i = 0; i < 10; ++i)
        calls.append({base(i), "POST", QStringLiteral("api/categories.php"),
                      QJsonObject{{"name", QStringLiteral("Catégorie %1").arg(i)}}, m_token});
    // One new document described ten times: one row.
    for (int i = 0; i < 10; ++i)
        calls.append({base(i), "POST", QStringLiteral("api/documents.php"),
                      QJsonObject{{"client_id", "scan-commun"},
                                  {"title", QStringLiteral("Version %1").arg(i)},
                                  {"page_count", 1},
                                  {"category_id", QJsonValue::Null}},
                      m_token});
    const QList<HttpAnswer> answers = burst(calls);
    const QList<int> codes = statuses(answers);
    QVERIFY2(!codes.contains(500) && !codes.contains(0), describe(answers).constData());

    QSet<QString> links;
    for (int i = 0; i < 16; ++i) {
        QCOMPARE(codes.at(i), 201);
        links.insert(answers.at(i).text("share_url"));
    }
    QCOMPARE(links.size(), 16);
    QCOMPARE(codes.mid(16, 10).count(201), 1);
    QCOMPARE(codes.mid(16, 10).count(409), 9);
    QCOMPARE(codes.mid(26, 10).count(201), 10);
    QCOMPARE(codes.mid(36, 10).count(201), 1);
    QCOMPARE(codes.mid(36, 10).count(200), 9);

    // Both processes now list the same, complete library.
    for (int i = 0; i < 2; ++i) {
        HttpClient reader(base(i));
        const QJsonArray shares =
            reader.send("GET", QStringLiteral("api/shares.php"), {}, m_token).json.value("shares").toArray();
        QCOMPARE(shares.size(), 16);
        const QJsonArray categories = reader.send("GET", QStringLiteral("api/categories.php"), {}, m_token)
                                          .json.value("categories")
                                          .toArray();
        QCOMPARE(categories.size(), 11);
        const QJsonArray documents = reader.send("GET", QStringLiteral("api/documents.php"), {}, m_token)
                                         .json.value("documents")
                                         .toArray();
        QCOMPARE(documents.size(), 1);
    }

    // A folder's categories set from both at once: it ends as one of the lists, whole, never a mix.
    const QJsonArray categories = http.send("GET", QStringLiteral("api/categories.php"), {}, m_token)
                                      .json.value("categories")
                                      .toArray();
    QList<QJsonArray> lists;
    for (int i = 0; i < 8; ++i) {
        QJsonArray ids;
        for (int k = 0; k < 3; ++k)
            ids.append(categories.at((i + k) % categories.size()).toObject().value("id").toString());
        lists.append(ids);
    }
    calls.clear();
    for (int i = 0; i < lists.size(); ++i)
        calls.append(
            {base(i), "POST", QStringLiteral("api/folders.php"),
             QJsonObject{{"action", "set_categories"}, {"id", folderId}, {"category_ids", lists.at(i)}},
             m_token});
    // Meanwhile the document moves from category to category, and one of them is deleted.
    const QString doomed = categories.at(5).toObject().value("id").toString();
    for (int i = 0; i < 8; ++i)
        calls.append({base(i), "POST", QStringLiteral("api/documents.php"),
                      QJsonObject{{"client_id", "scan-commun"},
                                  {"category_only", true},
                                  {"category_id", categories.at(i).toObject().value("id").toString()}},
                      m_token});
    calls.append(
        {base(1), "DELETE", QStringLiteral("api/categories.php"), QJsonObject{{"id", doomed}}, m_token});
    const QList<HttpAnswer> changes = burst(calls);
    const QList<int> changeCodes = statuses(changes);
    QVERIFY2(!changeCodes.contains(500) && !changeCodes.contains(0), describe(changes).constData());
    QCOMPARE(changeCodes.mid(0, 8).count(200), 8);
    QCOMPARE(changeCodes.last(), 200);
    const QJsonObject listed = http.send("GET", QStringLiteral("api/folders.php"), {}, m_token)
                                   .json.value("folders")
                                   .toArray()
                                   .first()
                                   .toObject();
    QJsonArray expected;
    bool whole = false;
    for (const QJsonArray& list : lists) {
        QJsonArray kept;
        for (const QJsonValue& id : list) {
            if (id.toString() != doomed)
                kept.append(id);
        }
        whole = whole || kept == listed.value("category_ids").toArray();
    }
    QVERIFY2(whole, QJsonDocument(listed).toJson().constData());
}

void TestServiceProcesses::countersCountTogether() {
    // Twenty accounts an hour from one address, counted on both processes together (one is made).
    QList<Call> calls;
    for (int i = 0; i < 30; ++i)
        calls.append(
            {base(i),
             "POST",
             QStringLiteral("api/auth_register.php"),
             signInBody(QStringLiteral("compte%1@exemple.test").arg(i), QStringLiteral("secret-%1").arg(i)),
             {}});
    const QList<HttpAnswer> answers = burst(calls);
    const QList<int> codes = statuses(answers);
    QVERIFY2(codes.count(201) == 19 && codes.count(429) == 11, describe(answers).constData());
}

void TestServiceProcesses::resetCodeIsUsedOnce() {
    const QString email = QStringLiteral("partagee@exemple.test");
    HttpClient http(m_first->baseUrl());
    QCOMPARE(http.json("POST", QStringLiteral("api/auth_forgot_password.php"), {{"email", email}}).status,
             200);
    // Two at once on the other process: no second code while the first is pending.
    QList<Call> asks;
    for (int i = 0; i < 4; ++i)
        asks.append(
            {base(i), "POST", QStringLiteral("api/auth_forgot_password.php"), {{"email", email}}, {}});
    QCOMPARE(statuses(burst(asks)), QList<int>({200, 200, 200, 200}));
    QFile log(m_first->dataDir() + QStringLiteral("/reset-codes.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    QCOMPARE(text.count(QStringLiteral("Code de réinitialisation")), 1);
    const QString code = QRegularExpression(QStringLiteral(": (\\d{6}) ")).match(text).captured(1);
    QVERIFY(!code.isEmpty());

    // The right code sent six times at once with six new passwords: one reset, one password.
    QList<Call> resets;
    for (int i = 0; i < 6; ++i)
        resets.append({base(i),
                       "POST",
                       QStringLiteral("api/auth_reset_password.php"),
                       QJsonObject{{"email", email},
                                   {"code", code},
                                   {"new_password", QStringLiteral("nouveau-%1").arg(i)}},
                       {}});
    const QList<HttpAnswer> answers = burst(resets);
    const QList<int> codes = statuses(answers);
    QVERIFY2(codes.count(200) == 1 && codes.count(400) == 5, describe(answers).constData());
    const int winner = int(codes.indexOf(200));
    QVERIFY(!http.signIn(email, QStringLiteral("nouveau-%1").arg(winner), false).isEmpty());
    QVERIFY(http.signIn(email, QStringLiteral("nouveau-%1").arg((winner + 1) % 6), false).isEmpty());
}

void TestServiceProcesses::processesShareOnePort() {
    // A port that is free now, for two processes at once.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const QString address = QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    const QString data = m_folder->path() + QStringLiteral("/data");
    ServiceProcess one({QStringLiteral("--listen"), address, QStringLiteral("--reuse-port")}, data);
    QVERIFY2(one.start(), qPrintable(one.output()));
    ServiceProcess two({QStringLiteral("--listen"), address, QStringLiteral("--reuse-port")}, data);
    QVERIFY2(two.start(), qPrintable(two.output()));
    // Without the option, the address is taken.
    ServiceProcess refused({QStringLiteral("--listen"), address}, data);
    QVERIFY(!refused.start());
    QVERIFY2(refused.output().contains(QStringLiteral("cannot listen")), qPrintable(refused.output()));

    HttpClient http(one.baseUrl());
    const HttpAnswer health = http.send("GET", QStringLiteral("healthz"));
    QCOMPARE(health.status, 200);
    QCOMPARE(health.json.value("database").toString(), QStringLiteral("reachable"));
    // Either process may answer; when one stops, the other answers every request.
    one.stop();
    for (int i = 0; i < 10; ++i)
        QCOMPARE(HttpClient(two.baseUrl()).send("GET", QStringLiteral("api/auth_me.php"), {}, m_token).status,
                 200);
}

void TestServiceProcesses::demoSeededOnceByProcessesStartedTogether() {
    QTemporaryDir folder;
    const QString data = folder.path() + QStringLiteral("/data");
    std::vector<std::unique_ptr<ServiceProcess>> processes;
    for (int i = 0; i < 3; ++i) {
        processes.push_back(
            std::make_unique<ServiceProcess>(QStringList{QStringLiteral("--seed-demo")}, data));
        QVERIFY(processes.back()->launch());
    }
    for (const auto& process : processes)
        QVERIFY2(process->waitUntilListening(), qPrintable(process->output()));
    HttpClient http(processes.front()->baseUrl());
    const QString token =
        http.signIn(QStringLiteral("demo@plivora.test"), QStringLiteral("plivora-demo"), false);
    QVERIFY(!token.isEmpty());
    // One demo, not one per process; and every process reads reset codes under the same key.
    QCOMPARE(http.send("GET", "api/documents.php", {}, token).json.value("documents").toArray().size(), 5);
    QCOMPARE(http.send("GET", "api/categories.php", {}, token).json.value("categories").toArray().size(), 3);
    QCOMPARE(http.json("POST", "api/auth_forgot_password.php", {{"email", "demo@plivora.test"}}).status, 200);
    QFile log(data + QStringLiteral("/reset-codes.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const auto code = QRegularExpression(QStringLiteral(" : (\\d{6}) "))
                          .match(QString::fromUtf8(log.readAll()))
                          .captured(1);
    QVERIFY(!code.isEmpty());
    const HttpAnswer reset =
        HttpClient(processes.back()->baseUrl())
            .json("POST", "api/auth_reset_password.php",
                  {{"email", "demo@plivora.test"}, {"code", code}, {"new_password", "nouveau-demo"}});
    QCOMPARE(reset.status, 200);
}

// Two processes with data folders of their own (as on two machines), sharing only the PostgreSQL
// database that keeps the files too: a document sent to one is read whole from the other, and back.
void TestServiceProcesses::filesInTheDatabaseNeedNoSharedFolder() {
    if (!ServiceProcess::onPostgres())
        QSKIP("files kept in PostgreSQL: tst_service_processes_postgresql");
    QTemporaryDir one;
    QTemporaryDir two;
    QString error;
    const QStringList database =
        ServiceProcess::databaseArguments(one.path() + QStringLiteral("/data"), &error);
    QVERIFY2(!database.isEmpty(), qPrintable(error));
    const QStringList arguments =
        database + QStringList{QStringLiteral("--files"), QStringLiteral("postgresql")};
    ServiceProcess first(arguments, one.path() + QStringLiteral("/data"));
    ServiceProcess second(arguments, two.path() + QStringLiteral("/data"));
    QVERIFY2(first.start(), qPrintable(first.output()));
    QVERIFY2(second.start(), qPrintable(second.output()));

    HttpClient http1(first.baseUrl());
    HttpClient http2(second.baseUrl());
    const QString token = http1.signIn(QStringLiteral("deux@exemple.test"), QStringLiteral("12345678"), true);
    QVERIFY(!token.isEmpty());
    // Beyond a part of a megabyte, so that a file spans several rows.
    QByteArray pdf = "%PDF-1.4\n";
    while (pdf.size() < 2500 * 1024)
        pdf += QByteArray::number(pdf.size()) + '\n';
    const auto upload = [&token, &pdf](ServiceProcess& service, const QByteArray& marker) {
        return uploadPdf(service, token, pdf + marker);
    };
    const auto download = [&token](HttpClient& http) {
        return http.send("GET", "api/document_download.php?client_id=voyage&kind=pdf", {}, token);
    };
    QCOMPARE(upload(first, "un"), 200);
    HttpAnswer answer = download(http2);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.body, pdf + "un");
    QCOMPARE(upload(second, "deux"), 200);
    answer = download(http1);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.body, pdf + "deux");
    // Nothing of it in either data folder.
    for (const QTemporaryDir* folder : {&one, &two})
        QVERIFY(!QFileInfo::exists(folder->path() + QStringLiteral("/data/files")));
    // Removed on one, gone for the other.
    QVERIFY(http2.json("DELETE", "api/document_delete.php", {{"client_id", "voyage"}}, token)
                .json.value("ok")
                .toBool());
    QCOMPARE(download(http1).status, 404);
}

// A file far larger than a part goes out part by part, from the database or from the folder: the process
// that sends it never holds it whole. The upload (which holds its body) goes to another process; the one
// measured hashes nothing either (no sign-in: Argon2id's 64 MiB would be its peak).
void TestServiceProcesses::largeDownloadIsSentInParts_data() {
    // The whole file in memory would add 64 MiB at least (220 MiB from the database). Each thread's
    // heap keeps a part that it read once: read by the many HTTP threads, the parts grew the process
    // by some 40 MiB, a bound by the threads, not by the file.
    QTest::addColumn<bool>("inDatabase");
    QTest::addColumn<qint64>("boundKb");
    QTest::newRow("database") << true << qint64(16 * 1024);
    QTest::newRow("folder") << false << qint64(16 * 1024);
}

void TestServiceProcesses::largeDownloadIsSentInParts() {
    QFETCH(bool, inDatabase);
    QFETCH(qint64, boundKb);
    if (inDatabase && !ServiceProcess::onPostgres())
        QSKIP("files kept in PostgreSQL: tst_service_processes_postgresql");
    QTemporaryDir one;
    QTemporaryDir two;
    QString error;
    const QStringList database =
        ServiceProcess::databaseArguments(one.path() + QStringLiteral("/data"), &error);
    QVERIFY2(!database.isEmpty() || !ServiceProcess::onPostgres(), qPrintable(error));
    // In the folder, both processes share the data folder (and its files); in the database, nothing.
    const QStringList arguments =
        database + (inDatabase
                        ? QStringList{QStringLiteral("--files"), QStringLiteral("postgresql")}
                        : QStringList{QStringLiteral("--files"), one.path() + QStringLiteral("/files")});
    const QString senderData = (inDatabase ? two.path() : one.path()) + QStringLiteral("/data");
    ServiceProcess uploader(arguments + QStringList{QStringLiteral("--max-upload-mb"), QStringLiteral("100")},
                            one.path() + QStringLiteral("/data"));
    ServiceProcess sender(arguments, senderData);
    QVERIFY2(uploader.start(), qPrintable(uploader.output()));
    QVERIFY2(sender.start(), qPrintable(sender.output()));
    HttpClient http(uploader.baseUrl());
    const QString token = http.signIn(QStringLiteral("grand@exemple.test"), QStringLiteral("12345678"), true);
    QVERIFY(!token.isEmpty());

    constexpr qint64 kFileBytes = 64 * 1024 * 1024;
    QByteArray pdf = "%PDF-1.4\n";
    pdf.reserve(kFileBytes);
    for (quint32 line = 0; pdf.size() < kFileBytes; ++line)
        pdf += QByteArray::number(line * 2654435761u, 36) + '\n';
    pdf.truncate(kFileBytes);
    QCOMPARE(uploadPdf(uploader, token, pdf), 200);
    const QByteArray expected = QCryptographicHash::hash(pdf, QCryptographicHash::Sha256);
    pdf.clear();

    // Its database connection open first (a list), so that only the download's own memory is measured.
    HttpClient senderHttp(sender.baseUrl());
    QCOMPARE(senderHttp.send("GET", QStringLiteral("api/documents.php"), {}, token).status, 200);
    const qint64 before = sender.peakResidentKb();
    QVERIFY(before > 0);
    const StreamedDownload download = downloadPdf(sender, token);
    QCOMPARE(download.status, 200);
    QCOMPARE(download.announced, kFileBytes);
    QCOMPARE(download.received, kFileBytes);
    QCOMPARE(download.sha256, expected);
    const qint64 growthKb = sender.peakResidentKb() - before;
    qInfo("peak resident memory of the sender: %lld KiB, then %lld KiB more", before, growthKb);
    QVERIFY2(growthKb < boundKb, qPrintable(QStringLiteral("grew by %1 KiB").arg(growthKb)));
}

QTEST_GUILESS_MAIN(TestServiceProcesses)
#include "tst_service_processes.moc"
