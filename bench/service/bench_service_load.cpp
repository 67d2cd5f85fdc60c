// Load on the local account service, each measurement on a fresh service process over one seeded data
// folder (the demo account: scanned documents with a full-page image per page).
//   signins:     p99 latency of document lists on 10 connections while 20 connections sign in without
//                pause, against the same lists with no sign-ins (service_list_p99_during_signins).
//   connections: document-list throughput on 200 connections against 10 (service_list_200).
//   scale URL:   document-list throughput on 200 connections of two processes sharing one port, both on
//                the PostgreSQL database URL, each on its own N cores (taskset), against one process
//                on N cores (service_scale_2): whether a second process adds capacity, on equal footing.
//                N is a quarter of the cores, so that the database server and the client have the rest.
//   engines URL: one process's document-list throughput on 200 connections on the PostgreSQL database
//                URL against the same on SQLite (service_pg_vs_sqlite).
//   scaling:     throughput of a 200-document list (some 400 KB) on 16 connections with the service on
//                4 cores, against the same on 1 core (service_list_200_scaling).
// The database's password, if any, comes from PLIVORA_DATABASE_PASSWORD.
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

#include <sched.h>
#include <unistd.h>

namespace {

QString g_service;
QString g_data;
QStringList g_database; // "--database URL", or empty for the data folder's SQLite file
QString g_cpus;         // the cores the service runs on (taskset -c), or empty for any
// The cores of each process of a measurement that starts several (taskset -c), else g_cpus for all.
QStringList g_processCpus;

struct Service {
    QProcess process;
    quint16 port = 0;

    bool start(const QStringList& extra = {}, const QString& cpus = g_cpus) {
        process.setProcessChannelMode(QProcess::MergedChannels);
        const QStringList arguments =
            QStringList{"--listen", "127.0.0.1:0", "--data", g_data, "--seed-demo", "--stop-on-stdin-eof"} +
            g_database + extra;
        // taskset sets the affinity and runs the service in its own process (same pid).
        if (cpus.isEmpty())
            process.start(g_service, arguments);
        else
            process.start(QStringLiteral("taskset"), QStringList{"-c", cpus, g_service} + arguments);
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
    // The head line by line; the body only skipped, never copied: one client thread keeps up with a
    // service on several cores.
    void read() {
        for (;;) {
            if (m_remaining < 0) {
                if (!m_socket.canReadLine())
                    return;
                const QByteArray line = m_socket.readLine();
                m_head += line;
                if (line != "\r\n")
                    continue;
                static const QRegularExpression length(QStringLiteral("(?i)content-length: *(\\d+)"));
                const auto match = length.match(QString::fromLatin1(m_head));
                m_remaining = match.hasMatch() ? match.captured(1).toLongLong() : 0;
            }
            if (m_remaining > 0) {
                const qint64 skipped = m_socket.skip(m_remaining);
                if (skipped <= 0)
                    return;
                m_remaining -= skipped;
                if (m_remaining > 0)
                    return;
            }
            if (!m_head.startsWith("HTTP/1.1 200"))
                ++m_failures;
            m_head.clear();
            m_remaining = -1;
            if (m_latencies)
                m_latencies->push_back(double(m_clock.nsecsElapsed()) / 1e9);
            send();
        }
    }

    QTcpSocket m_socket;
    QByteArray m_request;
    std::vector<double>* m_latencies;
    QByteArray m_head;
    qint64 m_remaining = -1; // body bytes still to come, once the head is in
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

// Makes the demo account's list `count` documents long, each with a couple of kilobytes of text.
bool growList(int count) {
    Service service;
    if (!service.start())
        return false;
    const QByteArray token = tokenFor(service.port);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, service.port);
    if (!socket.waitForConnected(5000))
        return false;
    const QString text = QStringLiteral("Relevé de compte, ligne %1 ; ").repeated(70);
    for (int i = 0; i < count; ++i) {
        const QByteArray body = QJsonDocument(QJsonObject{{"client_id", QStringLiteral("bench-%1").arg(i)},
                                                          {"title", QStringLiteral("Relevé %1").arg(i)},
                                                          {"page_count", 2},
                                                          {"ocr_text", text.arg(i)}})
                                    .toJson(QJsonDocument::Compact);
        QByteArray request = post("/api/documents.php", body);
        request.replace("HTTP/1.1\r\n", "HTTP/1.1\r\nAuthorization: Bearer " + token + "\r\n");
        socket.write(request);
        QByteArray answer;
        QElapsedTimer timer;
        timer.start();
        while (!answer.endsWith('}') && timer.elapsed() < 10000) {
            socket.waitForReadyRead(100);
            answer += socket.readAll();
        }
        if (!answer.startsWith("HTTP/1.1 20"))
            return false;
    }
    return true;
}

int coreCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    return CPU_COUNT(&set);
}

// `count` cores of this process's affinity, the highest ones after skipping `skip`, as taskset -c
// writes them.
QString someCores(int count, int skip = 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    QStringList cores;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && cores.size() < count; --cpu) {
        if (CPU_ISSET(cpu, &set) && skip-- <= 0)
            cores.prepend(QString::number(cpu));
    }
    return cores.join(u',');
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

// Lists on `listers` connections for `seconds`, with `signers` connections signing in meanwhile, on
// `processes` service processes that share one port.
Run measure(int listers, int signers, double seconds, int processes = 1) {
    std::vector<std::unique_ptr<Service>> services;
    Run run;
    const auto coresOf = [](int process) { return g_processCpus.value(process, g_cpus); };
    services.push_back(std::make_unique<Service>());
    if (!services.front()->start(processes > 1 ? QStringList{"--reuse-port"} : QStringList{}, coresOf(0))) {
        run.failures = -1;
        return run;
    }
    for (int i = 1; i < processes; ++i) {
        services.push_back(std::make_unique<Service>());
        const QString address = QStringLiteral("127.0.0.1:%1").arg(services.front()->port);
        if (!services.back()->start({"--listen", address, "--reuse-port"}, coresOf(i))) {
            run.failures = -1;
            return run;
        }
    }
    Service& service = *services.front();
    const QByteArray token = tokenFor(service.port);
    const QByteArray list = "GET /api/documents.php HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                            token + "\r\nContent-Type: application/json\r\n\r\n";
    double cpuBefore = 0;
    for (const auto& each : services)
        cpuBefore += each->usage().first;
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
    double cpuAfter = 0;
    for (const auto& each : services) {
        const auto [cpu, peak] = each->usage();
        cpuAfter += cpu;
        run.peakMb = std::max(run.peakMb, peak);
    }
    run.cpu = cpuAfter - cpuBefore;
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
    const QString mode = args.value(2);
    const bool withDatabase = mode == u"scale" || mode == u"engines";
    if ((mode != u"signins" && mode != u"connections" && mode != u"scaling" && !withDatabase) ||
        (withDatabase && args.size() < 4)) {
        std::fprintf(
            stderr,
            "usage: bench_service_load SERVICE_BINARY signins|connections|scaling|scale URL|engines URL\n");
        return 2;
    }
    g_service = args[1];
    QTemporaryDir folder;
    g_data = folder.path() + QStringLiteral("/data");
    const QStringList postgres{"--database", withDatabase ? args[3] : QString()};
    const auto seed = [] { // seeds the database once; every measurement then starts its own service on it
        Service seeding;
        return seeding.start();
    };
    if (withDatabase) {
        g_database = postgres;
        if (!seed()) {
            std::fprintf(stderr, "the service did not start on %s\n", qPrintable(args[3]));
            return 1;
        }
        g_database.clear();
    }
    if (!seed()) {
        std::fprintf(stderr, "the service did not start\n");
        return 1;
    }
    if (withDatabase) {
        constexpr double kSeconds = 4.0;
        constexpr int kRounds = 3;
        std::vector<Run> ours;
        std::vector<Run> reference;
        const bool scale = mode == u"scale";
        const int perProcess = qMax(1, coreCount() / 4);
        if (scale) {
            g_processCpus = {someCores(perProcess), someCores(perProcess, perProcess)};
            std::printf("each process on %d cores: %s, then %s\n", perProcess,
                        qPrintable(g_processCpus.at(0)), qPrintable(g_processCpus.at(1)));
        }
        for (int round = 0; round < kRounds; ++round) {
            // Interleaved, each on fresh processes.
            g_database = scale ? postgres : QStringList();
            reference.push_back(measure(200, 0, kSeconds));
            report(scale ? "one process, PostgreSQL:" : "one process, SQLite:", reference.back());
            g_database = postgres;
            ours.push_back(measure(200, 0, kSeconds, scale ? 2 : 1));
            report(scale ? "two processes, PostgreSQL:" : "one process, PostgreSQL:", ours.back());
        }
        std::vector<double> mine;
        std::vector<double> ref;
        for (const Run& run : ours)
            mine.push_back(run.perSecond);
        for (const Run& run : reference)
            ref.push_back(run.perSecond);
        std::sort(mine.begin(), mine.end());
        std::sort(ref.begin(), ref.end());
        // Seconds per 1000 lists; the ratio is ours' throughput over the reference's.
        const double oursSeconds = 1000.0 / mine[mine.size() / 2];
        const double refSeconds = 1000.0 / ref[ref.size() / 2];
        std::printf("%s: ours %.4f s, REF %.4f s, ratio %.2f\n",
                    scale ? "service_scale_2" : "service_pg_vs_sqlite", oursSeconds, refSeconds,
                    refSeconds / oursSeconds);
        return 0;
    }
    if (mode == u"scaling") {
        if (!growList(195)) {
            std::fprintf(stderr, "the list could not be made 200 documents long\n");
            return 1;
        }
        constexpr double kSeconds = 4.0;
        constexpr int kRounds = 3;
        std::vector<double> four;
        std::vector<double> one;
        for (int round = 0; round < kRounds; ++round) {
            g_cpus = someCores(1);
            const Run single = measure(16, 0, kSeconds);
            report("16 connections, 1 core:", single);
            one.push_back(single.perSecond);
            g_cpus = someCores(4);
            const Run quad = measure(16, 0, kSeconds);
            report("16 connections, 4 cores:", quad);
            four.push_back(quad.perSecond);
        }
        std::sort(four.begin(), four.end());
        std::sort(one.begin(), one.end());
        const double mine = 1000.0 / four[four.size() / 2];
        const double ref = 1000.0 / one[one.size() / 2];
        std::printf("service_list_200_scaling: ours %.4f s, REF %.4f s, ratio %.2f\n", mine, ref, ref / mine);
        return 0;
    }
    constexpr double kSeconds = 4.0;
    constexpr int kRounds = 3;
    std::vector<Run> ours;
    std::vector<Run> reference;
    const bool signins = mode == u"signins";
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
