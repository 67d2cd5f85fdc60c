// Load on the local account service, each measurement on a fresh service process over one seeded data
// folder (the demo account: scanned documents with a full-page image per page).
//   signins:     p99 latency of document lists on 10 connections while 20 connections sign in without
//                pause, against the same lists with no sign-ins (service_list_p99_during_signins).
//   connections: document-list throughput on 200 connections against 10 (service_list_200).
// Each connection is a raw keep-alive HTTP/1.1 client that sends its next request when the answer is in.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

QString g_service;
QString g_data;

struct Service {
    QProcess process;
    quint16 port = 0;

    bool start(const QStringList& extra = {}) {
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(g_service, QStringList{"--listen", "127.0.0.1:0", "--data", g_data, "--seed-demo",
                                             "--stop-on-stdin-eof"} +
                                     extra);
        if (!process.waitForStarted(10000))
            return false;
        QByteArray output;
        QElapsedTimer timer;
        timer.start();
        static const QRegularExpression listening(QStringLiteral("http://127\\.0\\.0\\.1:(\\d+)/"));
        while (timer.elapsed() < 120000 && process.state() == QProcess::Running) {
            process.waitForReadyRead(200);
            output += process.readAll();
            const auto match = listening.match(QString::fromUtf8(output));
            if (match.hasMatch() && output.contains("l’écoute")) {
                port = quint16(match.captured(1).toUInt());
                return true;
            }
        }
        std::fprintf(stderr, "%s\n", output.constData());
        return false;
    }
    // CPU seconds and peak resident megabytes of the service so far.
    std::pair<double, double> usage() const {
        const QString pid = QString::number(process.processId());
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        double cpu = 0;
        if (stat.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> fields = stat.readAll().split(')').last().trimmed().split(' ');
            cpu = (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
        }
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        double peak = 0;
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("VmHWM:"))
                    peak = line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
            }
        }
        return {cpu, peak};
    }
    ~Service() {
        process.closeWriteChannel();
        if (!process.waitForFinished(10000))
            process.kill();
        process.waitForFinished(5000);
    }
};

// One keep-alive connection sending the same request again each time its answer is in.
class Client {
public:
    Client(quint16 port, QByteArray request, std::vector<double>* latencies)
        : m_request(std::move(request)), m_latencies(latencies) {
        QObject::connect(&m_socket, &QTcpSocket::connected, [this] { send(); });
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { read(); });
        m_socket.connectToHost(QHostAddress::LocalHost, port);
    }
    void stop() { m_stopped = true; }
    int failures() const { return m_failures; }

private:
    void send() {
        if (m_stopped)
            return;
        m_clock.start();
        m_socket.write(m_request);
    }
    void read() {
        m_buffer += m_socket.readAll();
        while (true) {
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            static const QRegularExpression length(QStringLiteral("(?i)content-length: *(\\d+)"));
            const auto match = length.match(QString::fromLatin1(m_buffer.left(end)));
            const qsizetype total = end + 4 + (match.hasMatch() ? match.captured(1).toLongLong() : 0);
            if (m_buffer.size() < total)
                return;
            if (!m_buffer.startsWith("HTTP/1.1 200"))
                ++m_failures;
            m_buffer.remove(0, total);
            if (m_latencies)
                m_latencies->push_back(double(m_clock.nsecsElapsed()) / 1e9);
            send();
        }
    }

    QTcpSocket m_socket;
    QByteArray m_request;
    std::vector<double>* m_latencies;
    QByteArray m_buffer;
    QElapsedTimer m_clock;
    bool m_stopped = false;
    int m_failures = 0;
};

QByteArray post(const QByteArray& path, const QByteArray& body) {
    return "POST " + path +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

const QByteArray kSignIn =
    post("/api/auth_login.php", R"({"email":"demo@plivora.test","password":"plivora-demo","captcha_a":1,)"
                                R"("captcha_b":2,"captcha_answer":3})");

QByteArray tokenFor(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    socket.waitForConnected(5000);
    socket.write(kSignIn);
    QByteArray answer;
    QElapsedTimer timer;
    timer.start();
    while (!answer.endsWith('}') && timer.elapsed() < 10000) {
        socket.waitForReadyRead(100);
        answer += socket.readAll();
    }
    return QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4))
        .object()
        .value("token")
        .toString()
        .toLatin1();
}

struct Run {
    double p99 = 0;
    double perSecond = 0;
    int lists = 0;
    int failures = 0;
    double wall = 0;
    double cpu = 0;
    double peakMb = 0;
};

// Lists on `listers` connections for `seconds`, with `signers` connections signing in meanwhile.
Run measure(int listers, int signers, double seconds) {
    Service service;
    Run run;
    if (!service.start()) {
        run.failures = -1;
        return run;
    }
    const QByteArray token = tokenFor(service.port);
    const QByteArray list = "GET /api/documents.php HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                            token + "\r\nContent-Type: application/json\r\n\r\n";
    const auto [cpuBefore, peakBefore] = service.usage();
    Q_UNUSED(peakBefore);
    std::vector<double> latencies;
    std::vector<std::unique_ptr<Client>> clients;
    QElapsedTimer wall;
    wall.start();
    for (int i = 0; i < signers; ++i)
        clients.push_back(std::make_unique<Client>(service.port, kSignIn, nullptr));
    // The sign-ins get going before the lists are measured.
    if (signers > 0) {
        QElapsedTimer warm;
        warm.start();
        while (warm.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    const qsizetype firstLister = qsizetype(clients.size());
    for (int i = 0; i < listers; ++i)
        clients.push_back(std::make_unique<Client>(service.port, list, &latencies));
    QElapsedTimer window;
    window.start();
    while (window.elapsed() < qint64(seconds * 1000))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const double elapsed = double(window.nsecsElapsed()) / 1e9;
    const std::size_t counted = latencies.size();
    for (auto& client : clients)
        client->stop();
    for (qsizetype i = firstLister; i < qsizetype(clients.size()); ++i)
        run.failures += clients[std::size_t(i)]->failures();
    std::vector<double> sorted(latencies.begin(), latencies.begin() + qsizetype(counted));
    std::sort(sorted.begin(), sorted.end());
    run.lists = int(counted);
    run.p99 =
        sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, std::size_t(double(sorted.size()) * 0.99))];
    run.perSecond = double(counted) / elapsed;
    run.wall = double(wall.nsecsElapsed()) / 1e9;
    const auto [cpuAfter, peak] = service.usage();
    run.cpu = cpuAfter - cpuBefore;
    run.peakMb = peak;
    clients.clear();
    return run;
}

void report(const char* label, const Run& run) {
    std::printf(
        "  %-26s %6d lists, %8.1f lists/s, p99 %7.2f ms, failures %d, wall %.2f s, service CPU %.2f s, "
        "service peak %.0f MB\n",
        label, run.lists, run.perSecond, run.p99 * 1000, run.failures, run.wall, run.cpu, run.peakMb);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3 || (args[2] != u"signins" && args[2] != u"connections")) {
        std::fprintf(stderr, "usage: bench_service_load SERVICE_BINARY signins|connections\n");
        return 2;
    }
    g_service = args[1];
    QTemporaryDir folder;
    g_data = folder.path() + QStringLiteral("/data");
    { // seeds the folder once; every measurement then starts its own service on it
        Service seeding;
        if (!seeding.start()) {
            std::fprintf(stderr, "the service did not start\n");
            return 1;
        }
    }
    constexpr double kSeconds = 4.0;
    constexpr int kRounds = 3;
    std::vector<Run> ours;
    std::vector<Run> reference;
    const bool signins = args[2] == u"signins";
    for (int round = 0; round < kRounds; ++round) {
        // Interleaved: the reference condition, then ours, each on a fresh process.
        reference.push_back(signins ? measure(10, 0, kSeconds) : measure(10, 0, kSeconds));
        report(signins ? "10 lists, no sign-ins:" : "10 connections:", reference.back());
        ours.push_back(signins ? measure(10, 20, kSeconds) : measure(200, 0, kSeconds));
        report(signins ? "10 lists, 20 sign-ins:" : "200 connections:", ours.back());
    }
    const auto median = [](std::vector<Run> runs, auto field) {
        std::sort(runs.begin(), runs.end(),
                  [field](const Run& a, const Run& b) { return a.*field < b.*field; });
        return runs[runs.size() / 2].*field;
    };
    if (signins) {
        const double mine = median(ours, &Run::p99);
        const double ref = median(reference, &Run::p99);
        std::printf("service_list_p99_during_signins: ours %.4f s, REF %.4f s, ratio %.2f\n", mine, ref,
                    mine / ref);
    } else {
        // Seconds per 1000 lists; the ratio is the throughput of 200 connections over that of 10.
        const double mine = 1000.0 / median(ours, &Run::perSecond);
        const double ref = 1000.0 / median(reference, &Run::perSecond);
        std::printf("service_list_200: ours %.4f s, REF %.4f s, ratio %.2f\n", mine, ref, ref / mine);
    }
    return 0;
}
