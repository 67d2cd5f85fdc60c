// The service's parts through its library, without HTTP: the multipart parser, the throttle and the
// sessions on a real SQLite database, with the service's clock moved by the test instead of waited for.

#include "api_error.h"
#include "clock.h"
#include "database.h"
#include "email_address.h"
#include "http_request.h"
#include "multipart_parser.h"
#include "secret_hasher.h"
#include "session_manager.h"
#include "throttle.h"

#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr qint64 kSecond = 1000;

HttpRequest withToken(const QString& token) {
    return HttpRequest(HttpRequest::Method::Post, "/api/auth_refresh.php",
                       {{"Authorization", "Bearer " + token.toLatin1()}}, QHostAddress::LocalHost);
}

// The status code of what `call` throws, 0 when it throws nothing.
template <typename Call> int refusalOf(Call&& call) {
    try {
        call();
    } catch (const ApiError& refusal) {
        return int(refusal.status());
    }
    return 0;
}

QByteArray part(const QByteArray& disposition, const QByteArray& data) {
    return "--B\r\nContent-Disposition: " + disposition + "\r\n\r\n" + data + "\r\n";
}

} // namespace

class TestServiceLibrary : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void multipart_data();
    void multipart();
    void throttleDelaysDoubleAndLapse();
    void signOutEndsTheWholeChain_data();
    void signOutEndsTheWholeChain();
    void exchangeGraceAndSessionEnd();
    void accountsBeforeTheEmailKeyKeepWorking();

private:
    qint64 newUser(const QString& email);

    QTemporaryDir m_folder;
    Clock m_clock;
    std::unique_ptr<Database> m_database;
    std::unique_ptr<SessionManager> m_sessions;
    std::unique_ptr<Throttle> m_throttle;
    int m_users = 0;
};

void TestServiceLibrary::initTestCase() {
    QVERIFY(SecretHasher::initialize());
    SecretHasher::setServiceKey(QByteArray(32, 'k'));
}

void TestServiceLibrary::init() {
    QVERIFY(m_folder.isValid());
    Database::Location location;
    location.path = m_folder.filePath(QStringLiteral("service.sqlite"));
    m_database = std::make_unique<Database>(location);
    // Token 10 s, refresh window 100 s, grace 5 s, session 300 s.
    m_sessions = std::make_unique<SessionManager>(
        *m_database, SessionManager::Lifetimes{10 * kSecond, 100 * kSecond, 5 * kSecond, 300 * kSecond},
        m_clock);
    m_throttle = std::make_unique<Throttle>(*m_database, m_clock);
}

void TestServiceLibrary::cleanup() {
    m_throttle.reset();
    m_sessions.reset();
    m_database.reset();
}

qint64 TestServiceLibrary::newUser(const QString& email) {
    return m_database->insert(
        QStringLiteral(
            "INSERT INTO users (email, display_name, password_hash, created_at) VALUES (?, ?, ?, ?)"),
        {QStringLiteral("%1-%2").arg(++m_users).arg(email), QStringLiteral("Nom"), QStringLiteral("x"),
         m_clock.nowMs()});
}

void TestServiceLibrary::multipart_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("maxParts");
    QTest::addColumn<int>("parts");       // -1: refused
    QTest::addColumn<QByteArray>("last"); // the last part's data
    QTest::addColumn<bool>("lastIsFile");

    const QByteArray field = part("form-data; name=\"client_id\"", "doc-1");
    const QByteArray file = part("form-data; name=\"pdf\"; filename=\"a;b.pdf\"", "%PDF-\r\n-B\r\n");
    QTest::newRow("field and file") << field + file + "--B--\r\n"
                                    << 10 << 2 << QByteArray("%PDF-\r\n-B\r\n") << true;
    QTest::newRow("preamble ignored")
        << "junk\r\n" + field + "--B--" << 10 << 1 << QByteArray("doc-1") << false;
    QTest::newRow("empty data") << part("form-data; name=\"e\"", "") + "--B--" << 10 << 1 << QByteArray()
                                << false;
    QTest::newRow("no closing boundary") << field.chopped(2) << 10 << -1 << QByteArray() << false;
    QTest::newRow("no boundary at all") << QByteArray("hello") << 10 << -1 << QByteArray() << false;
    QTest::newRow("too many parts") << field + field + field + "--B--" << 2 << -1 << QByteArray() << false;
    QTest::newRow("part without name")
        << part("form-data; filename=\"x\"", "1") + "--B--" << 10 << -1 << QByteArray() << false;
    QTest::newRow("not form-data") << part("attachment; name=\"x\"", "1") + "--B--" << 10 << -1
                                   << QByteArray() << false;
    QTest::newRow("headers never end") << QByteArray("--B\r\nContent-Disposition: form-data; name=\"x\"\r\n1")
                                       << 10 << -1 << QByteArray() << false;
}

void TestServiceLibrary::multipart() {
    QFETCH(QByteArray, body);
    QFETCH(int, maxParts);
    QFETCH(int, parts);
    QFETCH(QByteArray, last);
    QFETCH(bool, lastIsFile);
    MultipartParser::Limits limits;
    limits.maxParts = maxParts;
    QString error;
    const auto parsed = MultipartParser::parse(body, "B", limits, &error);
    if (parts < 0) {
        QVERIFY(!parsed);
        QVERIFY(!error.isEmpty());
        return;
    }
    QVERIFY2(parsed, qPrintable(error));
    QCOMPARE(parsed->size(), parts);
    QCOMPARE(parsed->last().data, last);
    QCOMPARE(parsed->last().fileName.has_value(), lastIsFile);
}

void TestServiceLibrary::throttleDelaysDoubleAndLapse() {
    const Throttle::Rule rule{3, 3600 * kSecond, 60 * kSecond, 240 * kSecond};
    const QString key = QStringLiteral("sign-in account\nx@exemple.test");
    m_throttle->fail(key, rule);
    m_throttle->fail(key, rule);
    QCOMPARE(m_throttle->waitFor(key), 0);
    // The third failure closes it for a minute, each further one doubles that up to the maximum.
    const qint64 expected[] = {60, 120, 240, 240};
    for (const qint64 seconds : expected) {
        m_throttle->fail(key, rule);
        const qint64 wait = m_throttle->waitFor(key);
        QVERIFY2(wait > (seconds - 1) * kSecond && wait <= seconds * kSecond,
                 qPrintable(QString::number(wait)));
    }
    m_clock.advance(241 * kSecond);
    QCOMPARE(m_throttle->waitFor(key), 0);
    // Another key is untouched, and a success clears the first one.
    QCOMPARE(m_throttle->waitFor(key + u'2'), 0);
    m_throttle->clear(key);
    m_throttle->fail(key, rule);
    QCOMPARE(m_throttle->waitFor(key), 0);

    // Counted events: `limit` in a window, then none until it ends.
    const QString events = QStringLiteral("register address\n127.0.0.1");
    QVERIFY(m_throttle->take(events, 2, 60 * kSecond));
    QVERIFY(m_throttle->take(events, 2, 60 * kSecond));
    QVERIFY(!m_throttle->take(events, 2, 60 * kSecond));
    m_clock.advance(61 * kSecond);
    QVERIFY(m_throttle->take(events, 2, 60 * kSecond));
}

void TestServiceLibrary::signOutEndsTheWholeChain_data() {
    QTest::addColumn<int>("signOutWith"); // index in the chain of three tokens
    QTest::addColumn<qint64>("laterMs");  // clock moved before the sign-out
    QTest::newRow("first, in its grace") << 0 << qint64(0);
    QTest::newRow("middle, in its grace") << 1 << qint64(0);
    QTest::newRow("last") << 2 << qint64(0);
    QTest::newRow("last, expired") << 2 << 30 * kSecond;
}

void TestServiceLibrary::signOutEndsTheWholeChain() {
    QFETCH(int, signOutWith);
    QFETCH(qint64, laterMs);
    const qint64 user = newUser(QStringLiteral("chain@exemple.test"));
    const QString otherDevice = m_sessions->issue(user).token;
    QStringList chain{m_sessions->issue(user).token};
    chain.append(m_sessions->refresh(withToken(chain.last())).token);
    chain.append(m_sessions->refresh(withToken(chain.last())).token);
    QCOMPARE(QSet<QString>(chain.cbegin(), chain.cend()).size(), 3);
    for (const QString& token : std::as_const(chain))
        QCOMPARE(refusalOf([&] { m_sessions->authenticate(withToken(token)); }), 0);

    m_clock.advance(laterMs);
    if (laterMs > 0)
        QCOMPARE(refusalOf([&] { m_sessions->authenticate(withToken(chain.last())); }), 401);
    m_sessions->signOut(withToken(chain.at(signOutWith)));
    for (const QString& token : std::as_const(chain)) {
        QCOMPARE(refusalOf([&] { m_sessions->authenticate(withToken(token)); }), 401);
        QCOMPARE(refusalOf([&] { m_sessions->refresh(withToken(token)); }), 401);
    }
    // The same account's other sign-in is another chain: still valid (refreshable once expired).
    QCOMPARE(refusalOf([&] { m_sessions->refresh(withToken(otherDevice)); }), 0);
    // A token the service never gave signs nothing out.
    QCOMPARE(refusalOf([&] { m_sessions->signOut(withToken(QStringLiteral("inconnu"))); }), 401);
}

void TestServiceLibrary::exchangeGraceAndSessionEnd() {
    const qint64 user = newUser(QStringLiteral("grace@exemple.test"));
    const QString first = m_sessions->issue(user).token;
    m_clock.advance(11 * kSecond);
    QCOMPARE(refusalOf([&] { m_sessions->authenticate(withToken(first)); }), 401);
    const QString second = m_sessions->refresh(withToken(first)).token;
    // Within the grace, the old token gives the same new one again; after it, nothing.
    QCOMPARE(m_sessions->refresh(withToken(first)).token, second);
    m_clock.advance(6 * kSecond);
    QCOMPARE(refusalOf([&] { m_sessions->refresh(withToken(first)); }), 401);
    QCOMPARE(refusalOf([&] { m_sessions->authenticate(withToken(second)); }), 0);

    // Past the refresh window, an expired token is not exchanged any more.
    m_clock.advance(101 * kSecond);
    QCOMPARE(refusalOf([&] { m_sessions->refresh(withToken(second)); }), 401);

    // No refresh carries a session past its lifetime from the sign-in (300 s).
    QString token = m_sessions->issue(user).token;
    for (int i = 0; i < 29; ++i) {
        m_clock.advance(10 * kSecond);
        token = m_sessions->refresh(withToken(token)).token;
    }
    m_clock.advance(10 * kSecond);
    QCOMPARE(refusalOf([&] { m_sessions->refresh(withToken(token)); }), 401);
}

// Accounts made when addresses were compared after lower case alone: two that are one address in NFC
// both still sign in with what they typed; the key goes to the older one.
void TestServiceLibrary::accountsBeforeTheEmailKeyKeepWorking() {
    QTemporaryDir folder;
    Database::Location location;
    location.path = folder.filePath(QStringLiteral("old.sqlite"));
    const QString composed = QStringLiteral("z\u00f6e@exemple.test");
    const QString decomposed = QStringLiteral("zo\u0308e@exemple.test");
    qint64 older = 0;
    qint64 younger = 0;
    {
        Database old(location, 3);
        QCOMPARE(old.schemaVersion(), 3);
        const QString insert = QStringLiteral(
            "INSERT INTO users (email, display_name, password_hash, created_at) VALUES (?, 'Z', 'x', 0)");
        older = old.insert(insert, {decomposed});
        younger = old.insert(insert, {composed});
    }
    Database current(location);
    QCOMPARE(current.schemaVersion(), Database::latestSchemaVersion());
    QCOMPARE(current.scalar(QStringLiteral("SELECT email_key FROM users WHERE id = ?"), {older}).toString(),
             composed);
    QVERIFY(current.scalar(QStringLiteral("SELECT email_key FROM users WHERE id = ?"), {younger}).isNull());
    QCOMPARE(EmailAddress::userId(current, decomposed).toLongLong(), older);
    QCOMPARE(EmailAddress::userId(current, QStringLiteral(" Z\u00d6E@exemple.test")).toLongLong(), younger);
    QCOMPARE(EmailAddress::userId(current, QStringLiteral("zoe@exemple.test")), QVariant());
}

QTEST_GUILESS_MAIN(TestServiceLibrary)
#include "tst_service_library.moc"
