/*
 * Serves HTTP over asynchronous sockets on a pool of threads. An accepted socket becomes a
 * connection that reads the head, asks the admit callback whether a body may come and how large,
 * reserves its length in a shared budget, reads it against a deadline and hands the request to the
 * handle callback. The answer returns to the connection's strand and is written whole or in parts,
 * after which the connection reads the next head or closes. Counts and budgets live in Impl, and
 * pending callbacks hold shared pointers that keep both the connection and Impl alive.
 */
#include "http_server.h"

#include "http_body_source.h"
#include "http_reply.h"
#include "refusal_log.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <QLoggingCategory>

#include <chrono>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

Q_LOGGING_CATEGORY(lcServer, "plivora.service.server", QtWarningMsg)

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// A refused body is read and dropped for this long at most after the answer, so that the client
// reads the answer instead of a reset connection.
constexpr std::chrono::seconds kDrainTime(2);
// The longest wait for one piece of a body; the deadline of the whole body can shorten it.
constexpr std::chrono::seconds kIdleReadTime(10);

HttpResponse refusal(HttpStatus status, const QString& code, const QString& message) {
    return HttpReply::error(status, code, message);
}

// Copies the text, since the view points into the parser's storage, which goes with the next
// request.
QByteArray bytes(beast::string_view text) {
    return QByteArray(text.data(), qsizetype(text.size()));
}

} // namespace

// State shared by the server object, its threads and its connections. It must be owned by a
// shared_ptr, because accept() takes a reference to it for each pending callback.
struct HttpServer::Impl : std::enable_shared_from_this<HttpServer::Impl> {
    Limits limits;
    Admit admit;
    Handle handle;
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::vector<std::thread> threads;

    std::mutex mutex; // guards the counts, which connections release from any thread
    // Changes together with perAddress, under the mutex: an admitted connection counts once in
    // each.
    int connections = 0;
    std::map<std::string, int> perAddress;
    // Both budgets are atomic because connections on different strands reserve and release at the
    // same time.
    std::atomic<qint64> bodyBytesInFlight{0};   // bodies of requests not yet signed in
    std::atomic<qint64> uploadBytesInFlight{0}; // bodies admitted for a signed-in user
    RefusalLog refusals;

    void accept();
    bool enter(const std::string& address);
    void leave(const std::string& address);
};

namespace {

// A chain of asynchronous steps, each started from the callback of the one before. Each callback
// holds a reference to the connection, so it lives while a step is pending and is destroyed when
// none is left. It has to be created through make_shared for that to work.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, std::shared_ptr<HttpServer::Impl> server, std::string address,
               bool admitted)
        : m_stream(std::move(socket)), m_timer(m_stream.get_executor()), m_server(std::move(server)),
          m_address(std::move(address)), m_admitted(admitted) {}

    // Covers the ways out that send no answer, such as a read error in the middle of a body. A
    // connection that was refused its place took none and gives none back.
    ~Connection() {
        releaseBody();
        if (m_admitted)
            m_server->leave(m_address);
    }

    void start() {
        // A connection over the cap is told so before anything is read from it, then closed.
        if (!m_admitted) {
            auto response = refusal(HttpStatus::ServiceUnavailable, QStringLiteral("too_many_connections"),
                                    QStringLiteral("Trop de connexions ouvertes. Réessayez plus tard."));
            response.setHeader("Retry-After", "5");
            answer(std::move(response), true);
            return;
        }
        readHead();
    }

private:
    void readHead() {
        // A parser serves one message, so each request gets a new one. The buffer is kept, since
        // it may already hold the start of the next request.
        m_parser.emplace();
        m_parser->header_limit(std::uint32_t(m_server->limits.maxHeaderBytes));
        // The body's limit is set once the head has been admitted. (Not boost::none: Beast 1.74 compares
        // the length with it as an optional, and every length is more than none.)
        m_parser->body_limit(std::numeric_limits<std::uint64_t>::max());
        // Lifts the expiry set for writing the previous answer, which would otherwise cut this
        // read.
        m_stream.expires_never();
        arm(std::chrono::milliseconds(m_server->limits.headerTimeoutMs));
        http::async_read_header(m_stream, m_buffer, *m_parser,
                                [self = shared_from_this()](beast::error_code error, std::size_t) {
                                    self->m_timer.cancel();
                                    self->onHead(error);
                                });
    }

    // Reads are cut by a timer of their own rather than by the stream's expiry, which would close the
    // socket before the client is told why.
    void arm(std::chrono::steady_clock::duration duration) {
        m_timedOut = false;
        m_timer.expires_after(duration);
        m_timer.async_wait([self = shared_from_this()](beast::error_code error) {
            if (error)
                return;
            // Cancelling ends the pending read with operation_aborted; this flag, set first, tells
            // the read's callback that time ran out.
            self->m_timedOut = true;
            beast::error_code ignored;
            self->m_stream.socket().cancel(ignored);
        });
    }

    void onHead(beast::error_code error) {
        if (error) {
            if (error == asio::error::operation_aborted && m_timedOut) {
                // An idle connection between requests just closes; a head begun and not finished is told.
                if (m_buffer.size() == 0)
                    return close();
                return answer(refusal(HttpStatus::RequestTimeout, QStringLiteral("request_timeout"),
                                      QStringLiteral("Requête trop lente.")),
                              true);
            }
            if (error == http::error::end_of_stream || error == asio::error::eof ||
                error == asio::error::connection_reset || error == asio::error::operation_aborted)
                return close();
            if (error == http::error::header_limit)
                return answer(refusal(HttpStatus::RequestHeaderFieldsTooLarge,
                                      QStringLiteral("headers_too_large"),
                                      QStringLiteral("En-têtes trop volumineux.")),
                              true);
            qCDebug(lcServer) << "unreadable request head:" << error.message().c_str();
            return answer(refusal(HttpStatus::BadRequest, QStringLiteral("bad_request"),
                                  QStringLiteral("Requête HTTP invalide.")),
                          true);
        }
        // A reference into the parser: it holds until readHead() replaces the parser for the next
        // request.
        const auto& head = m_parser->get();
        m_keepAlive = head.keep_alive();

        // Beast accepts repeated equal lengths; a request here carries one length, once, or none.
        const auto lengths = head.count(http::field::content_length);
        // One field can itself hold a list: "5, 5" counts as one field but contains a comma.
        if (lengths > 1 ||
            (lengths == 1 && head[http::field::content_length].find(',') != beast::string_view::npos))
            return answer(refusal(HttpStatus::BadRequest, QStringLiteral("bad_request"),
                                  QStringLiteral("Longueur de requête ambiguë.")),
                          true);
        // A chunked body announces no total, and both the admission and the budget need the length
        // before the body is read.
        if (head.count(http::field::transfer_encoding) > 0)
            return answer(refusal(HttpStatus::LengthRequired, QStringLiteral("length_required"),
                                  QStringLiteral("Longueur de requête requise.")),
                          true);
        // HTTP/1.1 asks for exactly one Host field; a 1.0 request may come without it.
        if (head.version() >= 11 && head.count(http::field::host) != 1)
            return answer(refusal(HttpStatus::BadRequest, QStringLiteral("bad_request"),
                                  QStringLiteral("En-tête Host manquant.")),
                          true);

        HttpRequest::Headers headers;
        for (const auto& field : head)
            headers.append({bytes(field.name_string()), bytes(field.value())});
        const QByteArray target = bytes(head.target());
        HttpRequest request(HttpRequest::methodFromName(bytes(head.method_string())), target,
                            std::move(headers), QHostAddress(QString::fromStdString(m_address)));
        // Only targets that begin with a slash pass, so the absolute form with a scheme and "*"
        // are refused.
        if (!target.startsWith('/') || !request.url().isValid())
            return answer(refusal(HttpStatus::BadRequest, QStringLiteral("bad_request"),
                                  QStringLiteral("Adresse de requête invalide.")),
                          true);

        // The announced length is unsigned (up to 2^64 - 1): it is compared with the limit as it is, and
        // made a signed number only once it is known to be within it.
        const std::uint64_t announced = m_parser->content_length().value_or(0);
        HttpServer::Admission admission;
        // An exception that left this callback would pass out of io.run() and end the process;
        // here it becomes an answer with status 500.
        try {
            admission = m_server->admit(
                request, qint64(std::min<std::uint64_t>(announced, std::numeric_limits<qint64>::max())));
        } catch (const std::exception& failure) {
            qCWarning(lcServer) << "admission failed:" << failure.what();
            admission.refusal = refusal(HttpStatus::InternalServerError, QStringLiteral("internal_error"),
                                        QStringLiteral("Erreur interne du service."));
        }
        // From here on a refusal closes the connection, because the body that was announced has
        // not been read and would be taken for the next request.
        if (admission.refusal)
            return answer(std::move(*admission.refusal), true);
        // A negative maximum counts as 0. Cast directly, -1 would become 2^64 - 1 and let every
        // length through.
        if (announced > std::uint64_t(qMax<qint64>(0, admission.maxBodyBytes)))
            return answer(refusal(HttpStatus::PayloadTooLarge, QStringLiteral("payload_too_large"),
                                  QStringLiteral("Requête trop volumineuse.")),
                          true);
        const qint64 length = qint64(announced);
        if (length > 0) {
            // All bodies together stay within their budget, whatever the number of connections.
            m_budget = admission.signedIn ? &m_server->uploadBytesInFlight : &m_server->bodyBytesInFlight;
            const qint64 budget = admission.signedIn ? m_server->limits.maxUploadBytesInFlight
                                                     : m_server->limits.maxBodyBytesInFlight;
            // Adds first and compares afterwards, so that two connections cannot both take the
            // last room. fetch_add returns the old value: with a budget of 100, 80 in flight and a
            // length of 30, the sum is 110, and the 30 are given back.
            if (m_budget->fetch_add(length) + length > budget) {
                m_budget->fetch_sub(length);
                auto busy = refusal(HttpStatus::ServiceUnavailable, QStringLiteral("busy"),
                                    QStringLiteral("Service occupé. Réessayez dans un instant."));
                busy.setHeader("Retry-After", "2");
                return answer(std::move(busy), true);
            }
            // Set only once the budget has accepted the length, so that releaseBody() never
            // returns bytes that were not taken.
            m_reserved = length;
        }
        m_request = std::move(request);
        m_parser->body_limit(std::uint64_t(length));
        // The time allowed grows with the length: with a header timeout of 10000 ms and a minimum
        // of 1000 bytes per second, 5000 bytes get 15000 ms. qMax keeps a rate of 0 from dividing
        // by zero.
        const auto budget = std::chrono::milliseconds(
            m_server->limits.headerTimeoutMs +
            length * 1000 / qMax<qint64>(1, m_server->limits.minBodyBytesPerSecond));
        m_bodyDeadline = std::chrono::steady_clock::now() + budget;
        readBody();
    }

    // The body in pieces, each within the time left to the whole body (its minimum rate).
    void readBody() {
        // Also true at once for a request without a body, which goes straight to the handler.
        if (m_parser->is_done())
            return dispatch();
        const auto left = m_bodyDeadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return bodyTooSlow();
        // Each piece rearms the timer, but the deadline stays fixed, so a client that sends a byte
        // now and then still runs out of time.
        arm(std::min<std::chrono::steady_clock::duration>(left, kIdleReadTime));
        http::async_read_some(m_stream, m_buffer, *m_parser,
                              [self = shared_from_this()](beast::error_code error, std::size_t) {
                                  self->m_timer.cancel();
                                  if (error == asio::error::operation_aborted && self->m_timedOut)
                                      return self->bodyTooSlow();
                                  if (error)
                                      return self->close();
                                  self->readBody();
                              });
    }

    void bodyTooSlow() {
        // The reservation goes back before the answer is written, so a slow client does not hold
        // budget while it reads.
        releaseBody();
        answer(refusal(HttpStatus::RequestTimeout, QStringLiteral("request_timeout"),
                       QStringLiteral("Requête trop lente.")),
               true);
    }

    void dispatch() {
        std::string& body = m_parser->get().body();
        m_request.setBody(QByteArray(body.data(), qsizetype(body.size())));
        // Frees the parser's copy, so that the body is not held twice while the request is
        // handled.
        std::string().swap(body);
        // No read runs while the request is handled; the answer comes back on the server's thread.
        m_stream.expires_never();
        auto self = shared_from_this();
        // May be called from another thread, once per request: the work is posted to the strand,
        // where it cannot overlap another step. The captured reference keeps the connection alive
        // until the answer comes.
        HttpServer::Respond respond = [self](HttpResponse response) {
            asio::post(self->m_stream.get_executor(), [self, response = std::move(response)]() mutable {
                self->releaseBody();
                self->answer(std::move(response), !self->m_keepAlive);
            });
        };
        try {
            m_server->handle(std::move(m_request), std::move(respond));
        } catch (const std::exception& failure) {
            qCWarning(lcServer) << "dispatch failed:" << failure.what();
            releaseBody();
            answer(refusal(HttpStatus::InternalServerError, QStringLiteral("internal_error"),
                           QStringLiteral("Erreur interne du service.")),
                   true);
        }
    }

    template <class Message> void setHead(Message& message, const HttpResponse& response) {
        // Follows the client's version. A connection refused before any head was read has no
        // parser yet and gets 1.1.
        message.version(m_parser && m_parser->get().version() == 10 ? 10 : 11);
        message.result(unsigned(response.statusCode()));
        if (!response.mimeType().isEmpty())
            message.set(http::field::content_type,
                        beast::string_view(response.mimeType().constData(), response.mimeType().size()));
        for (const auto& header : response.headers())
            message.insert(beast::string_view(header.first.constData(), header.first.size()),
                           beast::string_view(header.second.constData(), header.second.size()));
    }

    void answer(HttpResponse response, bool closeAfter) {
        // The client's wish to close counts as much as the server's; the connection stays open
        // only if neither asks to end it.
        m_closeAfter = closeAfter || !m_keepAlive;
        if (response.source())
            return answerInParts(std::move(response));
        // The message body is only a span over these bytes, so both are members and stay until the
        // write has ended.
        m_responseData = response.data();
        m_response.emplace();
        setHead(*m_response, response);
        m_response->body() = http::span_body<const char>::value_type(m_responseData.constData(),
                                                                     std::size_t(m_responseData.size()));
        m_response->keep_alive(!m_closeAfter);
        // Sets Content-Length from the size of the span, so the body has to be in place before
        // this.
        m_response->prepare_payload();
        // The answer must leave at the bodies' minimum rate too.
        m_stream.expires_after(std::chrono::milliseconds(
            m_server->limits.headerTimeoutMs +
            m_responseData.size() * 1000 / qMax<qint64>(1, m_server->limits.minBodyBytesPerSecond)));
        http::async_write(m_stream, *m_response,
                          [self = shared_from_this()](beast::error_code error, std::size_t) {
                              self->m_response.reset();
                              self->m_responseData.clear();
                              if (error)
                                  return self->close();
                              // After a refusal the client may still be sending, so the socket is
                              // drained rather than closed at once.
                              if (self->m_closeAfter)
                                  return self->drainAndClose();
                              self->readHead();
                          });
    }

    // The head with the body's length, then the body part by part as the source reads it: one part in
    // memory at a time, whatever the body's length.
    void answerInParts(HttpResponse response) {
        m_source = response.source();
        m_left = qMax<qint64>(0, m_source->length());
        m_head.emplace();
        setHead(*m_head, response);
        // The message type has no body of its own, so the length is set by hand; the parts follow
        // as raw bytes and must add up to it.
        m_head->content_length(std::uint64_t(m_left));
        m_head->keep_alive(!m_closeAfter);
        m_stream.expires_after(std::chrono::milliseconds(m_server->limits.headerTimeoutMs));
        http::async_write(m_stream, *m_head,
                          [self = shared_from_this()](beast::error_code error, std::size_t) {
                              self->m_head.reset();
                              if (error)
                                  return self->endParts(true);
                              self->nextPart();
                          });
    }

    void nextPart() {
        // Tested before the source is asked, so a source of length 0 is never called and the
        // answer is the head alone.
        if (m_left == 0)
            return endParts(false);
        // Time spent by the source in reading does not count against the client; writePart() sets
        // a new expiry for each write.
        m_stream.expires_never();
        // The source may deliver on any thread, so the part is posted to the strand before it
        // touches the connection.
        m_source->next([self = shared_from_this()](QByteArray part) {
            asio::post(self->m_stream.get_executor(),
                       [self, part = std::move(part)]() mutable { self->writePart(std::move(part)); });
        });
    }

    // Takes a part only if it fits in what is left: with 10 bytes to send, a part of 4 leaves 6,
    // and a part of 7 after it ends the answer, since it would go past the announced length.
    void writePart(QByteArray part) {
        // A body that cannot be read to its announced end is cut: the client sees it incomplete.
        if (part.isEmpty() || part.size() > m_left)
            return endParts(true);
        m_left -= part.size();
        // asio::buffer does not copy, so the part is held in a member until its write completes.
        m_part = std::move(part);
        m_stream.expires_after(std::chrono::milliseconds(
            m_server->limits.headerTimeoutMs +
            m_part.size() * 1000 / qMax<qint64>(1, m_server->limits.minBodyBytesPerSecond)));
        asio::async_write(m_stream, asio::buffer(m_part.constData(), std::size_t(m_part.size())),
                          [self = shared_from_this()](beast::error_code error, std::size_t) {
                              self->m_part.clear();
                              if (error)
                                  return self->endParts(true);
                              self->nextPart();
                          });
    }

    // Ends an answer in parts. After a failure the head has already promised a length, so no error
    // answer can follow, and closing is the only way left to show it.
    void endParts(bool failed) {
        m_source.reset();
        m_part.clear();
        if (failed)
            return close();
        if (m_closeAfter)
            return drainAndClose();
        readHead();
    }

    // Half-closes, then drops what the client still sends for a short while.
    void drainAndClose() {
        beast::error_code ignored;
        // Ends the sending side only: the answer already written still goes out, and reads
        // continue.
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        // Set once for the whole drain and not renewed in drain(), so a client that never stops
        // sending is cut after kDrainTime.
        m_stream.expires_after(kDrainTime);
        m_buffer.consume(m_buffer.size());
        drain();
    }

    // Repeats until a read fails, which is how both the client's own close and the expiry show up.
    void drain() {
        m_stream.async_read_some(asio::buffer(m_scratch),
                                 [self = shared_from_this()](beast::error_code error, std::size_t) {
                                     if (error)
                                         return self->close();
                                     self->drain();
                                 });
    }

    void close() {
        beast::error_code ignored;
        m_stream.socket().close(ignored);
    }

    // Can be called more than once: the first call returns the reservation and clears it, and
    // later ones do nothing. m_budget is used only when something is reserved, and by then it has
    // been set.
    void releaseBody() {
        if (m_reserved > 0)
            m_budget->fetch_sub(m_reserved);
        m_reserved = 0;
    }

    beast::tcp_stream m_stream;
    asio::steady_timer m_timer;
    bool m_timedOut = false;
    std::shared_ptr<HttpServer::Impl> m_server;
    std::string m_address;
    bool m_admitted;
    // Lasts across requests, as a read may bring in bytes beyond the current one.
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    HttpRequest m_request;
    qint64 m_reserved = 0;
    // Points to one of the two counters in Impl, which m_server keeps alive as long as this
    // connection.
    std::atomic<qint64>* m_budget = nullptr;
    std::chrono::steady_clock::time_point m_bodyDeadline;
    bool m_keepAlive = true;
    bool m_closeAfter = false;
    QByteArray m_responseData;
    std::optional<http::response<http::span_body<const char>>> m_response;
    // An answer in parts: its head, its source, the part being written and the bytes still to send.
    std::optional<http::response<http::empty_body>> m_head;
    std::shared_ptr<HttpBodySource> m_source;
    QByteArray m_part;
    qint64 m_left = 0;
    std::array<char, 16384> m_scratch{};
};

} // namespace

void HttpServer::Impl::accept() {
    // Each connection on a strand: its reads, writes, timers and answers never run at the same time,
    // whichever thread of the pool runs them.
    acceptor.async_accept(
        asio::make_strand(io), [self = shared_from_this()](beast::error_code error, tcp::socket socket) {
            // Ends the accept loop when the acceptor is closed. After another error the loop goes
            // on, so one failed accept does not stop the service.
            if (error == asio::error::operation_aborted)
                return;
            if (!error) {
                beast::error_code ignored;
                const auto endpoint = socket.remote_endpoint(ignored);
                auto address = endpoint.address();
                // A socket listening on IPv6 can show an IPv4 client in mapped form. It is turned
                // back into plain IPv4, so that both forms share one count.
                if (address.is_v6() && address.to_v6().is_v4_mapped())
                    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
                std::string text = address.to_string();
                const bool admitted = self->enter(text);
                // Sends small writes at once instead of holding them back to be joined with later
                // ones.
                socket.set_option(tcp::no_delay(true), ignored);
                std::make_shared<Connection>(std::move(socket), self, std::move(text), admitted)->start();
            }
            self->accept();
        });
}

// Takes a place for one connection, or refuses it and changes no count. Each true result must be
// matched by one leave() with the same address.
bool HttpServer::Impl::enter(const std::string& address) {
    const std::lock_guard lock(mutex);
    int& mine = perAddress[address];
    // An address holding its fair share already (a sixteenth of the cap) gets no more once three
    // quarters of the cap are taken: the last quarter stays for the addresses that hold little, so
    // that a few clients with many slow connections cannot shut out the others.
    const int fairShare = qMax(1, limits.maxConnections / 16);
    const bool crowded = connections >= limits.maxConnections - limits.maxConnections / 4;
    // With a cap of 100, the fair share is 6 and crowding starts at 75: from then on an address
    // holding 6 is refused, while one holding 5 still gets in.
    if (connections >= limits.maxConnections || mine >= limits.maxConnectionsPerAddress ||
        (crowded && mine >= fairShare)) {
        // The lookup above has created an entry of 0; erasing it keeps refused addresses from
        // filling the map.
        if (mine == 0)
            perAddress.erase(address);
        refusals.note(QStringLiteral("connection over its cap"));
        return false;
    }
    ++mine;
    ++connections;
    return true;
}

void HttpServer::Impl::leave(const std::string& address) {
    const std::lock_guard lock(mutex);
    --connections;
    const auto found = perAddress.find(address);
    // The entry goes with its last connection, so the map holds only addresses that are connected
    // now.
    if (found != perAddress.end() && --found->second <= 0)
        perAddress.erase(found);
}

// Opens nothing yet: listen() binds the port, and start() then begins to accept.
HttpServer::HttpServer(Limits limits, Admit admit, Handle handle) : m_impl(std::make_shared<Impl>()) {
    m_impl->limits = limits;
    m_impl->admit = std::move(admit);
    m_impl->handle = std::move(handle);
}

HttpServer::~HttpServer() {
    stop();
}

// Each step runs only if the ones before it succeeded, and the first failure is reported through
// `error`, which must not be null.
bool HttpServer::listen(const QHostAddress& address, quint16 port, bool sharePort, QString* error) {
    beast::error_code code;
    const auto ip = asio::ip::make_address(address.toString().toStdString(), code);
    if (code) {
        *error = QString::fromStdString(code.message());
        return false;
    }
    const tcp::endpoint endpoint(ip, port);
    auto& acceptor = m_impl->acceptor;
    acceptor.open(endpoint.protocol(), code);
    // Lets a restarted service bind while old connections on the port still linger in the system.
    if (!code)
        acceptor.set_option(asio::socket_base::reuse_address(true), code);
    // Lets several sockets listen on the same port, each with this option set; it has to come
    // before bind().
    if (!code && sharePort)
        acceptor.set_option(asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>(true), code);
    if (!code)
        acceptor.bind(endpoint, code);
    if (!code)
        acceptor.listen(asio::socket_base::max_listen_connections, code);
    if (!code)
        return true;
    *error = QString::fromStdString(code.message());
    // Closes the half-prepared acceptor, so that a later listen() can open it again.
    beast::error_code ignored;
    acceptor.close(ignored);
    return false;
}

// Asks the socket itself, so after listening on port 0 this is the port the system chose.
quint16 HttpServer::port() const {
    beast::error_code ignored;
    return m_impl->acceptor.local_endpoint(ignored).port();
}

void HttpServer::start() {
    if (!m_impl->threads.empty())
        return;
    // Must come before the threads: io.run() returns at once when no work is pending, and this
    // accept is the first work.
    m_impl->accept();
    for (int i = 0; i < qMax(1, m_impl->limits.threads); ++i)
        m_impl->threads.emplace_back([impl = m_impl] { impl->io.run(); });
}

void HttpServer::stop() {
    if (m_impl->threads.empty())
        return;
    // Makes each run() return without waiting for open connections; answers not yet sent are left
    // unsent.
    m_impl->io.stop();
    // Must not run on one of these threads, since a thread cannot join itself.
    for (std::thread& thread : m_impl->threads)
        thread.join();
    m_impl->threads.clear();
}
