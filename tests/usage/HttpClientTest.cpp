// Tests of the HTTP client against real servers on loopback: cpp-httplib for HTTP and HTTPS,
// and a raw TCP server wherever the exact bytes on the wire matter. Also the HTTP date reader.
#include "usage/httpClient.h"

#include "usage/failures.h"

#include "lib/runtime/DateTime.h"
#include "lib/runtime/Error.h"
#include "support/RunningServer.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace vantle;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// libcurl's set-up for the whole test program, with no proxy of the environment in the way.
class CurlEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                 "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            proxies_.emplace_back(name, std::nullopt);
        curl_.emplace();
    }
    void TearDown() override { curl_.reset(); }

private:
    std::deque<test::ScopedEnv> proxies_;
    std::optional<CurlGlobal> curl_;
};

// GoogleTest owns the environments it is given.
[[maybe_unused]] ::testing::Environment* const curlEnvironment =
    ::testing::AddGlobalTestEnvironment(new CurlEnvironment);

class Socket {
public:
    explicit Socket(int fd = -1)
        : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// A socket listening on 127.0.0.1 at a port of the system's choosing.
int listenOnLoopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on loopback");
    port = ntohs(address.sin_port);
    return fd;
}

std::string loopbackUrl(const char* scheme, int port, std::string_view object) {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + std::string(object);
}

// What a raw server answers one connection with: the bytes, then a close; with stall set, some
// seconds of silence before the close.
struct Reply {
    std::string bytes;
    bool stall = false;
};

// Answers the n-th connection with the n-th reply (the last one serves all further ones), one
// connection at a time, and records each request's bytes.
class RawServer {
public:
    explicit RawServer(std::vector<Reply> replies)
        : replies_(std::move(replies))
        , listener_(listenOnLoopback(port_))
        , thread_([this] { serve(); }) {}

    ~RawServer() {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        stopped_.notify_all();
        ::shutdown(listener_.get(), SHUT_RDWR);
        thread_.join();
    }

    std::string url(std::string_view object) const { return loopbackUrl("http", port_, object); }
    int port() const { return port_; }
    std::vector<std::string> requests() const {
        std::lock_guard guard(lock_);
        return requests_;
    }

private:
    void serve() {
        for (;;) {
            const Socket connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (connection.get() < 0)
                return;
            Reply reply;
            {
                std::lock_guard guard(lock_);
                if (stopping_)
                    return;
            }
            // A client that connects and sends nothing has made no request.
            std::string request = readRequest(connection.get());
            if (request.empty())
                continue;
            {
                std::lock_guard guard(lock_);
                requests_.push_back(std::move(request));
                reply = replies_[std::min(requests_.size(), replies_.size()) - 1];
            }
            for (std::size_t sent = 0; sent < reply.bytes.size();) {
                const ssize_t n = ::send(connection.get(), reply.bytes.data() + sent,
                                         reply.bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<std::size_t>(n);
            }
            if (reply.stall) {
                // Not for ever: a client that misses its time-out fails instead of hanging.
                std::unique_lock guard(lock_);
                if (stopped_.wait_for(guard, std::chrono::seconds(5), [this] { return stopping_; }))
                    return;
            }
            ::shutdown(connection.get(), SHUT_WR);
        }
    }

    // The head and, when it announces one, the body; gives up after a quiet second.
    static std::string readRequest(int fd) {
        std::string request;
        std::size_t wanted = std::string::npos;
        while (request.size() < wanted) {
            pollfd ready{fd, POLLIN, 0};
            char buffer[4096];
            if (::poll(&ready, 1, 1000) <= 0)
                break;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            request.append(buffer, static_cast<std::size_t>(n));
            if (const std::size_t end = request.find("\r\n\r\n");
                wanted == std::string::npos && end != std::string::npos) {
                wanted = end + 4;
                std::string head = request.substr(0, end);
                std::transform(head.begin(), head.end(), head.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                if (const std::size_t at = head.find("\r\ncontent-length:");
                    at != std::string::npos)
                    wanted += std::stoul(head.substr(at + 17));
            }
        }
        return request;
    }

    std::vector<Reply> replies_;
    int port_ = 0;
    Socket listener_;
    mutable std::mutex lock_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::vector<std::string> requests_;
    std::thread thread_;
};

std::string formatted(TDateTime value) {
    return value == 0.0 ? std::string() : runtime::formatDateTime("yyyy-mm-dd hh:nn:ss", value);
}

} // namespace

// ---- parseHttpDate ---------------------------------------------------------------------------

TEST(HttpDateTest, ReadsTheFormsOfHttp) {
    test::ScopedTimeZone utc("UTC0");
    struct Case {
        const char* text;
        const char* local; // empty: the date is unreadable and reads as 0
    };
    const Case cases[] = {
        // RFC 9110 5.6.7: the preferred form and the two obsolete ones.
        {"Sun, 06 Nov 1994 08:49:37 GMT", "1994-11-06 08:49:37"},
        {"Sunday, 06-Nov-94 08:49:37 GMT", "1994-11-06 08:49:37"},
        {"Sun Nov  6 08:49:37 1994", "1994-11-06 08:49:37"},
        {"Sun,06 Nov 1994 08:49:37 GMT", "1994-11-06 08:49:37"},
        {"  sun, 06 nov 1994 08:49:37 gmt \r\n", "1994-11-06 08:49:37"},
        // Numeric zones count back to UTC.
        {"06 Nov 1994 08:49:37 +1000", "1994-11-05 22:49:37"},
        {"Sun, 06 Nov 1994 08:49:37 -0130", "1994-11-06 10:19:37"},
        {"Sun, 06 Nov 1994 08:49:37 +10", "1994-11-06 08:49:37"},
        // Two-digit years.
        {"01 Jan 79 00:00:00 GMT", "2079-01-01 00:00:00"},
        {"01 Jan 80 00:00:00 GMT", "1980-01-01 00:00:00"},
        {"Sat, 01-Jan-00 00:00:00 GMT", "2000-01-01 00:00:00"},
        // Twelve-hour clock.
        {"06 Nov 1994 12:30:00 AM", "1994-11-06 00:30:00"},
        {"06 Nov 1994 12:30:00 PM", "1994-11-06 12:30:00"},
        {"06 Nov 1994 01:30:00 PM", "1994-11-06 13:30:00"},
        {"06 Nov 1994 01:30:00 AM", "1994-11-06 01:30:00"},
        // Missing parts.
        {"06 Nov 1994 08:49 GMT", "1994-11-06 08:49:00"},
        {"06 Nov 1994", "1994-11-06 00:00:00"},
        {"xx Nov 1994 08:00:00 GMT", "1994-11-01 08:00:00"},
        // Unreadable.
        {"", ""},
        {"   ", ""},
        {"yesterday", ""},
        {"06 Foo 1994 08:49:37 GMT", ""},
        {"31 Nov 1994 08:49:37 GMT", ""},
        {"29 Feb 1995 08:49:37 GMT", ""},
        {"06 Nov 1994 24:00:00 GMT", ""},
        {"06 Nov 1994 08:60:00 GMT", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatted(parseHttpDate(c.text)), c.local);
    }
}

TEST(HttpDateTest, TakesTheLocalOffsetOfThatDay) {
    test::ScopedTimeZone sydney("AEST-10AEDT,M10.1.0,M3.5.0/3");
    EXPECT_EQ(formatted(parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT")), "1994-11-06 19:49:37");
    EXPECT_EQ(formatted(parseHttpDate("Wed, 06 Jul 1994 08:49:37 GMT")), "1994-07-06 18:49:37");
}

// ---- Requests on the wire --------------------------------------------------------------------

TEST(HttpClientTest, SendsAnHttp10RequestForTheObjectName) {
    RawServer server({{"HTTP/1.0 200 OK\r\n\r\nbody"}});
    ThttpClient client;
    std::ostringstream target;
    target << "kept:";

    client.get("http://user:secret@127.0.0.1:" + std::to_string(server.port()) +
                   "/a/b.cgi?x=1&y=%41#frag",
               target);
    client.setAgent("vantle-test/1");
    client.referrer = "http://referrer.invalid/";
    client.get(server.url("/"), target);

    EXPECT_EQ(target.str(), "kept:bodybody");
    const std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_THAT(requests[0], StartsWith("GET /a/b.cgi?x=1&y=%41 HTTP/1.0\r\n"));
    EXPECT_THAT(requests[0], HasSubstr("\r\nUser-Agent: zintra/http\r\n"));
    EXPECT_THAT(requests[0],
                HasSubstr("\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"));
    // The user information and the fragment stay at home; no header beyond what is asked for.
    EXPECT_THAT(requests[0], Not(HasSubstr("secret")));
    EXPECT_THAT(requests[0], Not(HasSubstr("Authorization")));
    EXPECT_THAT(requests[0], Not(HasSubstr("frag")));
    EXPECT_THAT(requests[0], Not(HasSubstr("Accept")));
    EXPECT_THAT(requests[0], Not(HasSubstr("Referer")));
    EXPECT_THAT(requests[1], StartsWith("GET / HTTP/1.0\r\n"));
    EXPECT_THAT(requests[1], HasSubstr("\r\nUser-Agent: vantle-test/1\r\n"));
    EXPECT_THAT(requests[1], HasSubstr("\r\nReferer: http://referrer.invalid/\r\n"));
}

TEST(HttpClientTest, SendsEachMethodAsItsTableSays) {
    struct Case {
        std::int32_t method;
        const char* body;
        const char* requestLine;
        bool formType;
    };
    const Case cases[] = {
        {ThttpClient::methodGet, "", "GET /x HTTP/1.0\r\n", false},
        {ThttpClient::methodPost, "a=1&b=2", "POST /x HTTP/1.0\r\n", false},
        {ThttpClient::methodPostForm, "a=1&b=2", "POST /x HTTP/1.0\r\n", true},
        {ThttpClient::methodPost, "", "POST /x HTTP/1.0\r\n", false},
        {ThttpClient::methodHead, "", "HEAD /x HTTP/1.0\r\n", false},
        {7, "", " /x HTTP/1.0\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requestLine);
        RawServer server({{"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"}});
        ThttpClient client;
        std::ostringstream target;
        client.request(c.method, server.url("/x"), target, c.body);
        ASSERT_EQ(server.requests().size(), 1u);
        const std::string request = server.requests()[0];
        EXPECT_THAT(request, StartsWith(c.requestLine));
        EXPECT_EQ(request.substr(request.find("\r\n\r\n") + 4), c.body);
        EXPECT_EQ(request.find("Content-Type: application/x-www-form-urlencoded\r\n") !=
                      std::string::npos,
                  c.formType);
        EXPECT_THAT(request, Not(HasSubstr("Expect:")));
        EXPECT_EQ(target.str(), "");
    }
}

TEST(HttpClientTest, ReadsTheStatusLine) {
    struct Case {
        const char* response;
        std::int32_t statusCode;
        const char* statusText;
        const char* failure; // empty: the request succeeds
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\n\r\nbody", 200, "OK", ""},
        {"HTTP/1.0 200  All  fine  \r\n\r\nbody", 200, "All  fine", ""},
        {"HTTP/1.1 200\r\n\r\nbody", 200, "", ""},
        {"HTTP/1.1 299 Odd\r\n\r\nbody", 299, "Odd", ""},
        {"HTTP/1.1 404 Not Found\r\n\r\nbody", 404, "Not Found", "404 Not Found"},
        // Without a reason phrase a failing status still fails.
        {"HTTP/1.1 404\r\n\r\nbody", 404, "", "404"},
        {"HTTP/1.0 302 Found\r\n\r\nbody", 302, "Found", "302 Found"},
        {"HTTP/1.1 500 Internal Server Error\r\n\r\nbody", 500, "Internal Server Error",
         "500 Internal Server Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.response);
        RawServer server({{c.response}});
        ThttpClient client;
        std::ostringstream target;
        if (*c.failure != '\0')
            EXPECT_EQ(test::raisedMessage([&] { client.get(server.url("/"), target); }), c.failure);
        else
            EXPECT_NO_THROW(client.get(server.url("/"), target));
        EXPECT_EQ(client.statusCode, c.statusCode);
        EXPECT_EQ(client.statusText, c.statusText);
        // A failing status still hands over the body.
        EXPECT_EQ(target.str(), "body");
    }
}

TEST(HttpClientTest, KeepsTheHeadersOfTheLastResponse) {
    test::ScopedTimeZone utc("UTC0");
    RawServer server({
        {"HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\n"
         "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nX-A:b:c\r\nX-Blank:   \r\n"
         "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n<a/>"},
        {"HTTP/1.1 200 OK\r\nLast-Modified: never\r\n\r\n"},
        {"HTTP/1.1 200 OK\r\n\r\n"},
    });
    ThttpClient client;
    std::ostringstream target;

    client.get(server.url("/"), target);
    using Pair = std::pair<std::string, std::string>;
    EXPECT_EQ(client.headers,
              (std::vector<Pair>{{"content-type", "text/xml"},
                                 {"x-a", "b:c"},
                                 {"x-blank", ""},
                                 {"last-modified", "Sun, 06 Nov 1994 08:49:37 GMT"}}));
    EXPECT_EQ(client.header("CONTENT-TYPE"), "text/xml");
    EXPECT_EQ(client.header("x-interim"), "");
    EXPECT_EQ(formatted(client.lastModified), "1994-11-06 08:49:37");

    client.get(server.url("/"), target); // an unreadable date fails nothing
    EXPECT_EQ(client.lastModified, 0.0);
    EXPECT_EQ(client.header("last-modified"), "never");

    client.get(server.url("/"), target);
    EXPECT_TRUE(client.headers.empty());
    EXPECT_EQ(target.str(), "<a/>");
}

TEST(HttpClientTest, TriesAsOftenAsItsAttemptsSay) {
    const std::vector<Reply> replies = {
        {"HTTP/1.0 503 Service Unavailable\r\n\r\na"},
        {"HTTP/1.0 503 Service Unavailable\r\n\r\nb"},
        {"HTTP/1.0 200 OK\r\n\r\nc"},
    };
    {
        RawServer server(replies);
        ThttpClient client;
        client.attempts = 3;
        client.retryDelay = 1;
        std::ostringstream target;
        client.get(server.url("/"), target);
        EXPECT_EQ(target.str(), "abc"); // what a failed try appended stays
        EXPECT_EQ(server.requests().size(), 3u);
    }
    {
        RawServer server(replies);
        ThttpClient client;
        client.attempts = 2;
        client.retryDelay = 0;
        std::ostringstream target;
        EXPECT_EQ(test::raisedMessage([&] { client.get(server.url("/"), target); }),
                  "503 Service Unavailable");
        EXPECT_EQ(target.str(), "ab");
        EXPECT_EQ(server.requests().size(), 2u);
    }
    {
        RawServer server(replies);
        ThttpClient client; // one attempt by default
        std::ostringstream target;
        EXPECT_EQ(test::raisedMessage([&] { client.get(server.url("/"), target); }),
                  "503 Service Unavailable");
        EXPECT_EQ(server.requests().size(), 1u);
    }
}

TEST(HttpClientTest, FailsWhenTheConnectionClosesInsideTheBody) {
    RawServer server({{"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc"}});
    ThttpClient client;
    std::ostringstream target;
    EXPECT_THAT(test::raisedMessage([&] { client.get(server.url("/"), target); }),
                HasSubstr("7 bytes remaining"));
    EXPECT_EQ(client.statusCode, 200);
    EXPECT_EQ(target.str(), "abc");
}

TEST(HttpClientTest, TimesOutOnAStallingServer) {
    RawServer server({{"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc", true}});
    ThttpClient client;
    client.timeout = 300;
    std::ostringstream target;
    EXPECT_EQ(test::raisedMessage([&] { client.get(server.url("/"), target); }),
              "Timeout was reached");
    EXPECT_EQ(target.str(), "abc");
}

TEST(HttpClientTest, ReportsARefusedConnection) {
    int port = 0;
    {
        const Socket unused(listenOnLoopback(port)); // closed again: nothing listens there
    }
    ThttpClient client;
    std::ostringstream target;
    const std::string message =
        test::raisedMessage([&] { client.get(loopbackUrl("http", port, "/"), target); });
    EXPECT_THAT(message, HasSubstr("port " + std::to_string(port)));
    EXPECT_THAT(message, Not(HasSubstr("\n")));
    EXPECT_EQ(client.statusCode, 0);
}

namespace {

// The failure the call raises, with its kind; fails the test when it raises none.
template <typename Call> std::pair<TfailureKind, std::string> kindOf(Call call) {
    try {
        call();
    } catch (const TfetchFailure& e) {
        return {e.kind(), e.what()};
    } catch (const std::exception& e) {
        ADD_FAILURE() << "no TfetchFailure but: " << e.what();
        return {TfailureKind::unexpected, e.what()};
    }
    ADD_FAILURE() << "no failure raised";
    return {TfailureKind::unexpected, {}};
}

// Answers of a hostile provider: as large, as long in its headers and as slow as it likes.
class HostileServer {
public:
    HostileServer() {
        routes_.Get(R"(/sized/(\d+))", [](const httplib::Request& r, httplib::Response& res) {
            res.set_content(std::string(std::stoul(r.matches[1]), 'x'), "text/xml");
        });
        routes_.Get(R"(/chunked/(\d+))", [](const httplib::Request& r, httplib::Response& res) {
            const std::size_t total = std::stoul(r.matches[1]);
            res.set_chunked_content_provider(
                "text/xml", [total](std::size_t offset, httplib::DataSink& sink) {
                    const std::string block(std::min<std::size_t>(65536, total - offset), 'x');
                    if (!sink.write(block.data(), block.size()))
                        return false;
                    if (offset + block.size() == total)
                        sink.done();
                    return true;
                });
        });
        routes_.Get("/headers", [](const httplib::Request&, httplib::Response& res) {
            for (int i = 0; i < 1000; ++i)
                res.set_header("X-Filler-" + std::to_string(i), std::string(100, 'h'));
            res.set_content("<a/>", "text/xml");
        });
        // A document announced whole and sent a byte every 200 milliseconds.
        routes_.Get("/trickle", [this](const httplib::Request&, httplib::Response& res) {
            ++trickled;
            res.set_content_provider(
                1000, "text/xml", [](std::size_t, std::size_t, httplib::DataSink& sink) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    return sink.is_writable() && sink.write("x", 1);
                });
        });
    }

    std::string url(std::string_view object) const {
        return loopbackUrl("http", running_.port(), object);
    }

    std::atomic<int> trickled{0};

private:
    httplib::Server routes_;
    test::RunningServer running_{routes_};
};

} // namespace

// Nothing over the limit is kept: an announced length is refused before the body comes, a
// body without one is cut off as soon as it passes the limit; headers have a limit of their own.
TEST(HttpClientTest, AnswersOverTheSizeLimitFailBeforeTheyAreKept) {
    const std::size_t limit = ThttpClient().maxBodySize;
    ASSERT_EQ(limit, 1024u * 1024u);
    HostileServer server;
    struct Case {
        std::string object;
        std::optional<TfailureKind> kind;
    };
    const Case cases[] = {
        {"/sized/" + std::to_string(limit), std::nullopt},
        {"/chunked/" + std::to_string(limit), std::nullopt},
        {"/sized/" + std::to_string(limit + 1), TfailureKind::tooLarge},
        {"/chunked/" + std::to_string(3 * limit), TfailureKind::tooLarge},
        {"/headers", TfailureKind::tooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        ThttpClient client;
        std::ostringstream target;
        if (!c.kind) {
            client.get(server.url(c.object), target);
            EXPECT_EQ(target.str().size(), limit);
            continue;
        }
        const auto [kind, message] = kindOf([&] { client.get(server.url(c.object), target); });
        EXPECT_EQ(kind, *c.kind);
        EXPECT_THAT(message, HasSubstr("larger than"));
        EXPECT_LE(target.str().size(), limit);
    }
}

// A server that keeps every stretch under the stall time-out is still cut off when the whole
// request's time is up, and no further try follows.
TEST(HttpClientTest, ARequestEndsAtItsDeadlineHoweverTheServerTrickles) {
    HostileServer server;
    ThttpClient client;
    EXPECT_EQ(client.deadline, 120000u);
    client.deadline = 1500;
    client.attempts = 3;
    std::ostringstream target;
    const auto started = std::chrono::steady_clock::now();
    const auto [kind, message] = kindOf([&] { client.get(server.url("/trickle"), target); });
    EXPECT_EQ(kind, TfailureKind::timedOut);
    EXPECT_THAT(message, HasSubstr("timed out after"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_GT(target.str().size(), 0u);
    EXPECT_LT(target.str().size(), 1000u);
    EXPECT_EQ(server.trickled, 1);
}

TEST(HttpClientTest, ACancelEndsTheTransfer) {
    HostileServer server;
    std::atomic<bool> cancel{false};
    ThttpClient client;
    client.cancel = &cancel;
    client.attempts = 3;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        cancel = true;
    });
    std::ostringstream target;
    const auto started = std::chrono::steady_clock::now();
    const auto [kind, message] = kindOf([&] { client.get(server.url("/trickle"), target); });
    canceller.join();
    EXPECT_EQ(kind, TfailureKind::cancelled);
    // The server would need 200 seconds; the cancel did not wait for it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_EQ(server.trickled, 1);
}

TEST(HttpClientTest, FailuresCarryTheKindAPersonIsToldAbout) {
    int port = 0;
    { const Socket unused(listenOnLoopback(port)); }
    RawServer server({{"HTTP/1.0 503 Service Unavailable\r\n\r\n"},
                      {"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc", true}});
    struct Case {
        std::string url;
        TfailureKind kind;
    };
    const Case cases[] = {
        {loopbackUrl("http", port, "/"), TfailureKind::unreachable},
        {server.url("/"), TfailureKind::serverFault},
        {server.url("/"), TfailureKind::timedOut},
        {"http://usage.invalid/", TfailureKind::unreachable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        ThttpClient client;
        client.timeout = 300;
        std::ostringstream target;
        EXPECT_EQ(kindOf([&] { client.get(c.url, target); }).first, c.kind);
    }
}

TEST(HttpClientTest, GoesThroughTheProxyOfTheEnvironment) {
    RawServer proxy({{"HTTP/1.0 200 OK\r\n\r\nproxied"}});
    test::ScopedEnv httpProxy("http_proxy", proxy.url(""));
    ThttpClient client;
    client.proxyUserName = "pu";
    client.proxyPassword = "pp";
    std::ostringstream target;

    client.get("http://usage.invalid/x.cgi?a=1", target);
    client.proxyUserName.clear();
    client.get("http://usage.invalid/x.cgi?a=1", target);

    EXPECT_EQ(target.str(), "proxiedproxied");
    const std::vector<std::string> requests = proxy.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_THAT(requests[0], StartsWith("GET http://usage.invalid/x.cgi?a=1 HTTP/1.0\r\n"));
    EXPECT_THAT(requests[0], HasSubstr("\r\nProxy-Authorization: Basic cHU6cHA=\r\n"));
    EXPECT_THAT(requests[1], Not(HasSubstr("Proxy-Authorization")));
}

TEST(HttpClientTest, FollowsRedirects) {
    httplib::Server routes;
    routes.Get("/old", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/new");
    });
    routes.Get("/new", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("X-Final", "yes");
        response.set_content("moved", "text/plain");
    });
    routes.Get("/loop", [](const httplib::Request&, httplib::Response& response) {
        // Closed at once: the test server keeps a connection for five requests only, and a
        // reuse that races its close counts against the client's five fresh connects.
        response.set_header("Connection", "close");
        response.set_redirect("/loop");
    });
    test::RunningServer server(routes);
    ThttpClient client;
    std::ostringstream target;

    client.get(loopbackUrl("http", server.port(), "/old"), target);
    EXPECT_EQ(target.str(), "moved");
    EXPECT_EQ(client.statusCode, 200);
    EXPECT_EQ(client.header("x-final"), "yes");
    EXPECT_EQ(client.header("location"), "");

    EXPECT_THAT(test::raisedMessage(
                    [&] { client.get(loopbackUrl("http", server.port(), "/loop"), target); }),
                HasSubstr("(10) redirects"));
}

// ---- HTTPS -----------------------------------------------------------------------------------

namespace {

// A test CA and a server certificate it signed for 127.0.0.1, made once per test program.
struct Certificates {
    test::TempDir folder;
    std::string caFile = folder.path() + "ca.pem";
    std::string certificateFile = folder.path() + "server.pem";
    std::string keyFile = folder.path() + "server.key";

    Certificates() {
        const std::string dir = "'" + folder.path() + "'";
        test::writeFile(folder.path() + "server.ext",
                        "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                        "extendedKeyUsage=serverAuth\n");
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        for (const std::string& command : {
                 "openssl req -x509" + ec + " -keyout " + dir + "ca.key -out " + dir +
                     "ca.pem -days 2 -subj /CN=vantle-test-ca"
                     " -addext basicConstraints=critical,CA:TRUE"
                     " -addext keyUsage=critical,keyCertSign,cRLSign",
                 "openssl req" + ec + " -keyout " + dir + "server.key -out " + dir +
                     "server.csr -subj /CN=vantle-test-server",
                 "openssl x509 -req -in " + dir + "server.csr -CA " + dir + "ca.pem -CAkey " + dir +
                     "ca.key -CAcreateserial -days 2 -out " + dir + "server.pem -extfile " + dir +
                     "server.ext",
             })
            if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
                throw std::runtime_error("openssl failed: " + command);
    }
};

const Certificates& certificates() {
    static const Certificates made;
    return made;
}

class HttpClientTlsTest : public ::testing::Test {
protected:
    HttpClientTlsTest()
        : secure_(certificates().certificateFile.c_str(), certificates().keyFile.c_str()) {
        secure_.Get("/data", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(100000, 'x'), "application/octet-stream");
        });
    }

    httplib::SSLServer secure_;
};

} // namespace

TEST_F(HttpClientTlsTest, AcceptsACertificateOfATrustedCa) {
    ASSERT_TRUE(secure_.is_valid());
    test::RunningServer server(secure_);
    ThttpClient client;
    client.caFile = certificates().caFile;
    std::ostringstream target;
    target << "kept:";
    client.get(loopbackUrl("https", server.port(), "/data"), target);
    EXPECT_EQ(client.statusCode, 200);
    EXPECT_EQ(target.str(), "kept:" + std::string(100000, 'x'));
}

TEST_F(HttpClientTlsTest, RefusesAnUntrustedCertificateOrAnotherName) {
    test::RunningServer server(secure_);
    ThttpClient client; // the system's store knows nothing of the test CA
    std::ostringstream target;
    EXPECT_THAT(test::raisedMessage(
                    [&] { client.get(loopbackUrl("https", server.port(), "/data"), target); }),
                HasSubstr("certificate"));

    client.caFile = certificates().caFile;
    EXPECT_THAT(test::raisedMessage([&] {
                    client.get("https://localhost:" + std::to_string(server.port()) + "/data",
                               target);
                }),
                HasSubstr("localhost"));
    EXPECT_EQ(target.str(), "");
}

TEST_F(HttpClientTlsTest, NeverRedirectsFromHttpsToHttp) {
    RawServer plain({{"HTTP/1.0 200 OK\r\n\r\nin clear"}});
    secure_.Get("/down", [&plain](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(plain.url("/clear"));
    });
    test::RunningServer server(secure_);
    httplib::Server routes;
    routes.Get("/up", [&server](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(loopbackUrl("https", server.port(), "/data"));
    });
    routes.Get("/chain", [&server](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(loopbackUrl("https", server.port(), "/down"));
    });
    test::RunningServer upgrade(routes);
    ThttpClient client;
    client.caFile = certificates().caFile;
    std::ostringstream target;

    client.get(loopbackUrl("http", upgrade.port(), "/up"), target);
    EXPECT_EQ(target.str().size(), 100000u);

    EXPECT_EQ(test::raisedMessage(
                  [&] { client.get(loopbackUrl("https", server.port(), "/down"), target); }),
              "Redirect from https to http refused");
    EXPECT_EQ(test::raisedMessage(
                  [&] { client.get(loopbackUrl("http", upgrade.port(), "/chain"), target); }),
              "Redirect from https to http refused");
    EXPECT_TRUE(plain.requests().empty());
}
