// The FTP server under attack and damage: uploads cut short or killed, password guessing, idle
// and byte-a-second sessions, and a flood past the process's open-file limit.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "FtpConnection.h"
#include "FtpDataConnection.h"
#include "FtpTestSupport.h"
#include "fnd/Clock.h"
#include "support/TestSupport.h"

using ftptest::Client;
using ftptest::randomBytes;
using ftptest::Conn;
using ftptest::ServerThread;
namespace fs = std::filesystem;

namespace {

std::set<std::string> namesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// Reads a line from a descriptor, waiting at most the tests' hang guard.
std::string readLineFrom(int fd) {
    std::string line;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, ftptest::kTimeoutSeconds * 1000) <= 0) throw std::runtime_error("no line");
        char c;
        if (::read(fd, &c, 1) != 1) throw std::runtime_error("no line: end of output");
        if (c == '\n') return line;
        line += c;
    }
}

// An FTP server in a child process of its own, which a test may kill outright or starve of
// descriptors. It prints its port on a pipe; its log goes to another pipe the test can read.
class ChildServer {
public:
    struct Limits {
        rlim_t fileSize = RLIM_INFINITY;  // bytes a file may reach: a disk that fills up
        int spareDescriptors = -1;         // descriptors beyond those open at the start
    };

    ChildServer(const std::string& dir, Limits limits) {
        int portPipe[2], logPipe[2];
        if (::pipe2(portPipe, O_CLOEXEC) != 0 || ::pipe2(logPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            ::dup2(logPipe[1], 2);
            ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the process
            rlimit fsize{limits.fileSize, limits.fileSize};
            ::setrlimit(RLIMIT_FSIZE, &fsize);
            if (limits.spareDescriptors >= 0) {
                auto open = std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
                rlim_t n = static_cast<rlim_t>(open + limits.spareDescriptors);
                rlimit files{n, n};
                ::setrlimit(RLIMIT_NOFILE, &files);
            }
            korvane::FtpServer server(0, dir, nullptr, "localhost");
            server.setUsername("reader");
            server.setPassword("s3cret");
            server.setChangeRoot(true);
            server.setLoginFailureDelay(0);
            std::string port = std::to_string(server.listeningPort().value_or(0)) + "\n";
            if (::write(portPipe[1], port.data(), port.size()) < 0) ::_exit(1);
            fnd::RunLoop::current().run();
            ::_exit(0);
        }
        ::close(portPipe[1]);
        ::close(logPipe[1]);
        log_ = logPipe[0];
        port_ = static_cast<std::uint16_t>(std::stoi(readLineFrom(portPipe[0])));
        ::close(portPipe[0]);
    }
    ~ChildServer() {
        kill();
        ::close(log_);
    }
    void kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    std::uint16_t port() const { return port_; }
    int log() const { return log_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int log_ = -1;
    std::uint16_t port_ = 0;
};

// However an upload ends badly, the book it was to replace stays as it was and no part of the
// upload is left in the library; only a whole upload takes the book's name.
TEST(FtpUploadDamage, KillsAndDropsLeaveNoHalfBooks) {
    enum class End { ServerKilled, ClientResets, ClientVanishes, DiskFills, Whole };
    struct Case {
        const char* name;
        End end;
        bool overExisting;
        const char* reply;  // the last reply the client sees, if any
    };
    const Case cases[] = {
        {"server killed during a new book", End::ServerKilled, false, nullptr},
        {"server killed during a book's replacement", End::ServerKilled, true, nullptr},
        {"client resets the data connection", End::ClientResets, true, "426 Connection closed; transfer aborted."},
        {"client goes away with both connections", End::ClientVanishes, true, nullptr},
        {"disk fills up", End::DiskFills, true, "451 Transfer aborted: local error in processing."},
        {"whole upload", End::Whole, true, "226 Transfer complete."},
    };
    const std::string original = randomBytes(3u << 20, 1);
    const std::string upload = randomBytes(6u << 20, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir root;
        fs::path docs = root.path() / "Documents";
        fs::create_directories(docs);
        kvtest::writeFile(docs / "other.pdf", "kept");
        if (c.overExisting) kvtest::writeFile(docs / "book.cbz", original);
        const std::set<std::string> before = namesIn(docs);

        ChildServer::Limits limits;
        if (c.end == End::DiskFills) limits.fileSize = 1u << 20;
        ChildServer server(docs.string(), limits);
        auto client = std::make_unique<Client>(server.port());
        client->login();
        Conn data = client->openPassive();
        ASSERT_EQ(client->cmd("STOR book.cbz"), "150 Opening BINARY mode data connection for 'book.cbz'.");
        const size_t sent = c.end == End::Whole || c.end == End::DiskFills ? upload.size() : upload.size() / 2;
        data.sendAll(upload.substr(0, sent));
        // A command in the middle of the upload: answered after the upload's own reply.
        client->control().sendAll("NOOP\r\n");
        switch (c.end) {
        case End::ServerKilled: server.kill(); break;
        case End::ClientResets: {
            linger hard{1, 0};
            ::setsockopt(data.fd(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            data.close();
            break;
        }
        case End::ClientVanishes:
            // Orderly ends of both connections, the control connection's first, as when the
            // client program ends; the server then closes the data connection.
            client->control().close();
            ::shutdown(data.fd(), SHUT_WR);
            EXPECT_TRUE(data.closedByPeer());
            break;
        case End::DiskFills:
        case End::Whole: data.close(); break;
        }
        if (c.reply) {
            EXPECT_EQ(client->reply(), c.reply);
            EXPECT_EQ(client->reply(), "200 NOOP command successful.");
        }
        if (c.end == End::ClientVanishes) {
            // The server goes on serving: a new session sees the library as it was.
            Client next(server.port());
            next.login();
            EXPECT_EQ(next.cmd("SIZE book.cbz"), "213 " + std::to_string(original.size()));
        }
        client.reset();
        server.kill();
        if (c.end == End::Whole) {
            EXPECT_TRUE(kvtest::readFile(docs / "book.cbz") == upload);
        } else if (c.overExisting) {
            EXPECT_TRUE(kvtest::readFile(docs / "book.cbz") == original);
        }
        EXPECT_EQ(namesIn(docs), (c.end == End::Whole ? std::set<std::string>{"book.cbz", "other.pdf"} : before));
    }
}

// The hidden names uploads are written under come from the system's random source: two runs of
// the server that start alike (forked from this process) name their uploads differently.
TEST(FtpUploadNames, DifferFromRunToRun) {
    constexpr int kUploads = 3;
    std::vector<std::set<std::string>> runs;
    for (int run = 0; run < 2; ++run) {
        kvtest::TempDir root;
        fs::path docs = root.path() / "Documents";
        fs::create_directories(docs);
        // Every name made in the library, nameless uploads' links included.
        int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, docs.c_str(), IN_CREATE), 0);
        {
            ChildServer server(docs.string(), {});
            Client c(server.port());
            c.login();
            for (int i = 0; i < kUploads; ++i) c.store("book" + std::to_string(i) + ".cbz", "a book");
        }
        std::set<std::string> hidden;
        alignas(inotify_event) char buf[65536];
        ssize_t n;
        while ((n = ::read(watch, buf, sizeof buf)) > 0) {
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                std::string name = e->len ? std::string(e->name) : std::string();
                if (korvane::FtpConnection::isUploadTemporaryName(name)) hidden.insert(name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        ::close(watch);
        EXPECT_EQ(hidden.size(), static_cast<size_t>(kUploads)) << "run " << run;
        runs.push_back(std::move(hidden));
    }
    std::vector<std::string> both;
    std::set_intersection(runs[0].begin(), runs[0].end(), runs[1].begin(), runs[1].end(), std::back_inserter(both));
    EXPECT_TRUE(both.empty()) << both.size() << " names again, the first " << (both.empty() ? "" : both[0]);
}

// A server on this process's loop thread with a manual clock, for the tests of delays and
// time-outs.
class FtpTimingTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(docs());
        kvtest::writeFile(docs() / "book.pdf", "%PDF-1.4 pretend");
        fnd::setSharedClock(clock);
        server = std::make_unique<ServerThread>(docs().string(), "reader", "s3cret", true,
                                                korvane::FtpServer::kLoginFailureDelay);
    }
    void TearDown() override {
        server.reset();
        fnd::setSharedClock(nullptr);
    }
    fs::path docs() const { return root.path() / "Documents"; }

    // The server has run every turn that is due now (the replies those turns queued included).
    void settle() {
        for (int i = 0; i < 3; ++i) server->onServer([](korvane::FtpServer&) {});
    }
    void advance(double seconds) {
        clock->advance(seconds);
        settle();
    }
    // Waits until the server holds one connection that answers a failed login late.
    void awaitLateAnswer() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(ftptest::kTimeoutSeconds);
        bool late = false;
        while (!late && std::chrono::steady_clock::now() < deadline) {
            server->onServer([&](korvane::FtpServer& s) {
                for (const auto& c : s.connections()) late = late || c->isAnsweringLoginLate();
            });
        }
        ASSERT_TRUE(late);
    }
    // Waits until the condition holds of the server's connections (the hang guard at most).
    bool awaitServer(const std::function<bool(korvane::FtpServer&)>& holds) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(ftptest::kTimeoutSeconds);
        bool held = false;
        while (!held && std::chrono::steady_clock::now() < deadline)
            server->onServer([&](korvane::FtpServer& s) { held = holds(s); });
        return held;
    }
    // Some session has read its upload's end and waits to see that its client is still there.
    bool awaitConfirming() {
        return awaitServer([](korvane::FtpServer& s) {
            return std::any_of(s.connections().begin(), s.connections().end(),
                               [](const auto& c) { return c->isConfirmingUpload(); });
        });
    }
    bool awaitNoSessions() {
        return awaitServer([](korvane::FtpServer& s) { return s.connections().empty(); });
    }
    static bool nothingToRead(Conn& c) {
        char b;
        ssize_t n = ::recv(c.fd(), &b, 1, MSG_DONTWAIT | MSG_PEEK);
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }

    kvtest::TempDir root;
    std::shared_ptr<fnd::ManualClock> clock = std::make_shared<fnd::ManualClock>(1000.0);
    std::unique_ptr<ServerThread> server;
};

// A wrong password is answered a second later, on the loop's clock: the loop and other clients
// go on meanwhile, what the guesser sends waits, and the third wrong guess ends the session.
TEST_F(FtpTimingTest, PasswordGuessesAreSlowedAndEndTheSessionAtThree) {
    struct Case {
        const char* name;
        bool user;                         // USER reader first
        std::vector<std::string> guesses;  // each answered late
        std::string then;                  // sent with the last guess, answered after it
        std::string thenReply;
        bool closed;
    };
    const Case cases[] = {
        {"one wrong password", true, {"PASS wrong"}, "USER reader\r\nPASS s3cret", "331 Password required for reader",
         false},
        {"a password before any user", false, {"PASS s3cret"}, "NOOP", "200 NOOP command successful.", false},
        {"two wrong passwords", true, {"PASS a", "PASS b"}, "NOOP", "200 NOOP command successful.", false},
        {"three wrong passwords", true, {"PASS a", "PASS b", "PASS c"}, "NOOP", "", true},
    };
    int address = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case from an address of its own: an address's failures add up (see below).
        Client guesser(server->port(), "127.0.0.1", "127.0.3." + std::to_string(++address));
        if (c.user) {
            EXPECT_EQ(guesser.cmd("USER reader"), "331 Password required for reader");
        }
        for (size_t i = 0; i < c.guesses.size(); ++i) {
            const bool last = i + 1 == c.guesses.size();
            guesser.control().sendAll(c.guesses[i] + "\r\n" + (last ? c.then + "\r\n" : ""));
            awaitLateAnswer();
            // Another client is served at once while the guesser waits.
            Client other(server->port());
            EXPECT_EQ(other.cmd("NOOP"), "200 NOOP command successful.");
            advance(0.5);  // steps that add up exactly on the clock
            EXPECT_TRUE(nothingToRead(guesser.control()));
            advance(0.5);
            EXPECT_EQ(guesser.reply(), std::string("530 User ") + (c.user ? "reader" : "") + " cannot log in.");
        }
        if (c.closed) {
            EXPECT_TRUE(guesser.control().closedByPeer());
        } else {
            EXPECT_EQ(guesser.reply(), c.thenReply);
        }
    }
}

// Guesses spread over many sessions of one address are judged one at a time: at most one
// answer a second, further apart from the fourth failure on. A right password from that address
// waits its turn as well (an early answer would tell it from the wrong ones), while a client at
// another address logs in at once. The address holds only so many sessions that have not
// logged in.
TEST_F(FtpTimingTest, GuessesSpreadOverSessionsShareTheirAddressDelay) {
    const std::string guesserAddress = "127.0.4.1";
    constexpr int kGuessers = 6;
    std::vector<std::unique_ptr<Client>> guessers;
    for (int i = 0; i <= kGuessers; ++i) {  // the last one knows the password
        guessers.push_back(std::make_unique<Client>(server->port(), "127.0.0.1", guesserAddress));
        EXPECT_EQ(guessers.back()->cmd("USER reader"), "331 Password required for reader");
    }
    {
        std::vector<std::unique_ptr<Client>> more;
        for (int i = kGuessers + 1; i < korvane::FtpServer::kMaxUnloggedPerAddress; ++i)
            more.push_back(std::make_unique<Client>(server->port(), "127.0.0.1", guesserAddress));
        Client refused(server->port(), "127.0.0.1", guesserAddress);
        EXPECT_EQ(refused.greeting(), "421 Too many connections from your address; try again later.");
        EXPECT_TRUE(refused.control().closedByPeer());
        Client elsewhere(server->port(), "127.0.0.1", "127.0.4.3");
        EXPECT_EQ(elsewhere.greeting(), "220 Korvane FTP Server ready.");
    }
    auto waitingForLogin = [&] {
        int n = 0;
        server->onServer([&](korvane::FtpServer& s) {
            for (const auto& c : s.connections()) n += c->isAnsweringLoginLate() ? 1 : 0;
        });
        return n;
    };
    auto awaitWaiting = [&](int n) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(ftptest::kTimeoutSeconds);
        while (waitingForLogin() < n && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        ASSERT_EQ(waitingForLogin(), n);
    };
    for (int i = 0; i < kGuessers; ++i) guessers[i]->control().sendAll("PASS guess" + std::to_string(i) + "\r\n");
    awaitWaiting(kGuessers);
    guessers[kGuessers]->control().sendAll("PASS s3cret\r\n");
    awaitWaiting(kGuessers + 1);

    // Another address is not held up.
    Client other(server->port(), "127.0.0.1", "127.0.4.2");
    other.login();

    std::vector<int> answeredAt(guessers.size(), -1);  // seconds after the guesses
    for (int second = 1; second <= 40; ++second) {
        advance(1);
        int answeredNow = 0;
        for (size_t i = 0; i < guessers.size(); ++i) {
            if (answeredAt[i] < 0 && !nothingToRead(guessers[i]->control())) {
                answeredAt[i] = second;
                ++answeredNow;
            }
        }
        // The last wrong guess and the right password are judged in the same turn.
        EXPECT_LE(answeredNow, answeredAt[kGuessers] == second ? 2 : 1) << "second " << second;
    }
    std::vector<int> wrong(answeredAt.begin(), answeredAt.begin() + kGuessers);
    std::sort(wrong.begin(), wrong.end());
    ASSERT_GT(wrong.front(), 0) << "a guess was never answered";
    EXPECT_EQ(wrong.front(), 1);
    for (int i = 1; i < kGuessers; ++i) {
        const int gap = wrong[i] - wrong[i - 1];
        if (i < 3)
            EXPECT_EQ(gap, 1) << "failure " << i + 1;
        else
            EXPECT_GT(gap, wrong[i - 1] - (i >= 2 ? wrong[i - 2] : 0)) << "failure " << i + 1 << ": the delay grows";
    }
    for (int i = 0; i < kGuessers; ++i)
        EXPECT_EQ(guessers[i]->reply(), "530 User reader cannot log in.");
    // The right password: answered in its turn, after every guess queued before it.
    EXPECT_GE(answeredAt[kGuessers], wrong.back());
    EXPECT_EQ(guessers[kGuessers]->reply(), "230 User reader logged in.");
}

// A client that dies closes both its connections at once. When the data connection's end is
// read first, the upload looks whole; the server waits a moment for the control connection and
// keeps the book when that ends too. A client that closes only the data connection has ended a
// whole upload (that is how a stream upload ends).
TEST_F(FtpTimingTest, AnUploadWhoseClientDiesKeepsTheBook) {
    const std::string original = randomBytes(300000, 3);
    const std::string upload = randomBytes(200000, 4);  // fits the socket buffers whole
    for (bool clientDies : {true, false}) {
        SCOPED_TRACE(clientDies ? "both connections end" : "only the data connection ends");
        kvtest::writeFile(docs() / "book.cbz", original);
        Client c(server->port());
        c.login();
        Conn data = c.openPassive();
        ASSERT_EQ(c.cmd("STOR book.cbz"), "150 Opening BINARY mode data connection for 'book.cbz'.");
        // The data connection of the one session on the server: made, then read to its end.
        auto dataConnectionIs = [&](bool wantOpen) {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(ftptest::kTimeoutSeconds);
            bool open = !wantOpen;
            while (open != wantOpen && std::chrono::steady_clock::now() < deadline) {
                server->onServer([&](korvane::FtpServer& s) {
                    auto dc = s.connections().empty() ? nullptr : s.connections().front()->dataConnection();
                    open = dc && dc->isOpen();
                });
            }
            return open == wantOpen;
        };
        ASSERT_TRUE(dataConnectionIs(true));
        data.sendAll(upload);
        data.close();
        ASSERT_TRUE(dataConnectionIs(false));
        if (clientDies) {
            c.control().close();
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(ftptest::kTimeoutSeconds);
            while (server->connectionCount() > 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            advance(korvane::FtpServer::kUploadConfirmDelay);
            EXPECT_TRUE(kvtest::readFile(docs() / "book.cbz") == original);
        } else {
            EXPECT_TRUE(nothingToRead(c.control()));
            advance(korvane::FtpServer::kUploadConfirmDelay);
            EXPECT_EQ(c.reply(), "226 Transfer complete.");
            EXPECT_TRUE(kvtest::readFile(docs() / "book.cbz") == upload);
        }
        EXPECT_EQ(namesIn(docs()), (std::set<std::string>{"book.cbz", "book.pdf"}));
    }
}

// A client may send its next command as soon as it has closed an upload's data connection,
// before the server has read the upload's end, or even in the middle of the upload. The STOR's
// reply comes first, then the command's, a QUIT's too. A client that closes its side right after
// the QUIT may be one its user cancelled: the book stays as it was.
TEST_F(FtpTimingTest, CommandsSentBehindAnUploadAreAnsweredAfterIt) {
    const std::string original = randomBytes(300000, 5);
    const std::string upload = randomBytes(4u << 20, 6);
    const std::string quitReply = "221- Data traffic for this session was 0 bytes in 0 files\n"
                                  "221 Thank you for using the FTP service on localhost.";
    struct Case {
        const char* name;
        const char* command;
        bool inTheMiddle;   // sent before the data connection closes, not after
        bool confirmed;     // the 226 waits to see the client is there
        bool closesAtOnce;  // the client closes the control connection after the command
        std::vector<std::string> replies;
    };
    const Case cases[] = {
        {"SIZE of the new book", "SIZE book.cbz", false, true, false,
         {"226 Transfer complete.", "213 " + std::to_string(upload.size())}},
        {"a command in the middle of the upload", "NOOP", true, true, false,
         {"226 Transfer complete.", "200 NOOP command successful."}},
        {"QUIT", "QUIT", false, true, false, {"226 Transfer complete.", quitReply}},
        {"QUIT in the middle of the upload", "QUIT", true, true, false, {"226 Transfer complete.", quitReply}},
        {"QUIT, then the client closes at once", "QUIT", false, false, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::writeFile(docs() / "book.cbz", original);
        Client client(server->port());
        client.login();
        Conn data = client.openPassive();
        ASSERT_EQ(client.cmd("STOR book.cbz"), "150 Opening BINARY mode data connection for 'book.cbz'.");
        const std::string line = std::string(c.command) + "\r\n";
        if (c.inTheMiddle) {
            data.sendAll(upload.substr(0, upload.size() / 2));
            client.control().sendAll(line);
            data.sendAll(upload.substr(upload.size() / 2));
            data.close();
        } else {
            data.sendAll(upload);
            // The upload's end and the command reach the server together.
            server->whileHeld([&] {
                data.close();
                client.control().sendAll(line);
                if (c.closesAtOnce) client.control().close();
            });
        }
        if (c.closesAtOnce) {
            ASSERT_TRUE(awaitNoSessions());
        } else {
            if (c.confirmed) {
                ASSERT_TRUE(awaitConfirming());
                advance(korvane::FtpServer::kUploadConfirmDelay);
            }
            for (const std::string& reply : c.replies) EXPECT_EQ(client.reply(), reply);
        }
        EXPECT_TRUE(kvtest::readFile(docs() / "book.cbz") == (c.closesAtOnce ? original : upload));
        EXPECT_EQ(namesIn(docs()), (std::set<std::string>{"book.cbz", "book.pdf"}));
    }
}

// A client that never opens a transfer's data connection: the transfer gives up after a minute,
// as a server's wait for it does, and what the client sent behind it is answered then.
TEST_F(FtpTimingTest, ATransferWhoseDataConnectionNeverOpensEndsAndTheLinesBehindItAreAnswered) {
    for (const char* command : {"STOR never.cbz", "RETR book.pdf", "LIST"}) {
        SCOPED_TRACE(command);
        Client client(server->port());
        client.login();
        ASSERT_EQ(client.cmd("PASV").substr(0, 4), "227 ");
        ASSERT_EQ(client.cmd(command).substr(0, 4), "150 ");
        client.control().sendAll("NOOP\r\nQUIT\r\n");
        settle();
        EXPECT_TRUE(nothingToRead(client.control()));
        advance(korvane::FtpServer::kDataConnectionWait);
        EXPECT_EQ(client.reply(), "425 Can't open data connection.");
        EXPECT_EQ(client.reply(), "200 NOOP command successful.");
        EXPECT_EQ(client.reply().substr(0, 4), "221-");
        EXPECT_EQ(namesIn(docs()), std::set<std::string>{"book.pdf"});
    }
}

// What the short wait before an upload's 226 keeps safe: an upload whose client took its 226
// stays however the client goes then; uploaders that die lose nothing, however many write to
// one name; and a book renamed while an upload to its name ends is kept under its new name.
TEST_F(FtpTimingTest, UploadsEndingAroundTheirReplyLoseNoBook) {
    const std::string original = randomBytes(300000, 7);
    const std::string upload = randomBytes(200000, 8);  // fits the socket buffers whole
    enum class End { ResetAfterTheReply, TwoUploadersDie, RenamedMeanwhile };
    struct Case {
        const char* name;
        End end;
        std::map<std::string, const std::string*> books;  // what the library holds afterwards
    };
    const Case cases[] = {
        {"the client resets after taking the 226", End::ResetAfterTheReply, {{"book.cbz", &upload}}},
        {"two uploaders to one name die", End::TwoUploadersDie, {{"book.cbz", &original}}},
        {"another session renames the book meanwhile", End::RenamedMeanwhile,
         {{"book.cbz", &upload}, {"old.cbz", &original}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(docs() / "old.cbz");
        kvtest::writeFile(docs() / "book.cbz", original);
        const int uploaders = c.end == End::TwoUploadersDie ? 2 : 1;
        std::vector<std::unique_ptr<Client>> clients;
        std::vector<Conn> data;
        for (int i = 0; i < uploaders; ++i) {
            clients.push_back(std::make_unique<Client>(server->port()));
            clients.back()->login();
            data.push_back(clients.back()->openPassive());
            ASSERT_EQ(clients.back()->cmd("STOR book.cbz"), "150 Opening BINARY mode data connection for 'book.cbz'.");
        }
        const size_t sent = c.end == End::TwoUploadersDie ? upload.size() / 2 : upload.size();
        for (int i = 0; i < uploaders; ++i) data[i].sendAll(upload.substr(0, sent));
        switch (c.end) {
        case End::ResetAfterTheReply: {
            data[0].close();
            ASSERT_TRUE(awaitConfirming());
            advance(korvane::FtpServer::kUploadConfirmDelay);
            EXPECT_EQ(clients[0]->reply(), "226 Transfer complete.");
            linger hard{1, 0};
            ::setsockopt(clients[0]->control().fd(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            clients[0]->control().close();
            break;
        }
        case End::TwoUploadersDie:
            // Both connections of both end at once, as when the client programs are killed.
            for (int i = 0; i < uploaders; ++i) {
                data[i].close();
                clients[i]->control().close();
            }
            break;
        case End::RenamedMeanwhile: {
            data[0].close();
            ASSERT_TRUE(awaitConfirming());
            Client other(server->port());
            other.login();
            EXPECT_EQ(other.cmd("RNFR book.cbz"), "350 RNFR command successful.");
            EXPECT_EQ(other.cmd("RNTO old.cbz"), "250 RNTO command successful.");
            advance(korvane::FtpServer::kUploadConfirmDelay);
            EXPECT_EQ(clients[0]->reply(), "226 Transfer complete.");
            clients[0]->control().close();
            break;
        }
        }
        ASSERT_TRUE(awaitNoSessions());
        advance(korvane::FtpServer::kUploadConfirmDelay);
        std::set<std::string> names{"book.pdf"};
        for (const auto& [name, bytes] : c.books) {
            names.insert(name);
            EXPECT_TRUE(kvtest::readFile(docs() / name) == *bytes) << name;
        }
        EXPECT_EQ(namesIn(docs()), names);
    }
}

// A session that sends no whole command for the idle time-out ends, also one that keeps sending
// a byte a second; a session that keeps working stays, and a download the client stopped reading
// ends like an idle session.
TEST_F(FtpTimingTest, IdleAndTricklingSessionsEnd) {
    const double timeout = korvane::FtpServer::kIdleTimeout;
    {
        SCOPED_TRACE("silent after the greeting");
        Client c(server->port());
        advance(timeout - 1);
        EXPECT_TRUE(nothingToRead(c.control()));
        advance(1);
        EXPECT_EQ(c.reply(), "421 Timeout.");
        EXPECT_TRUE(c.control().closedByPeer());
    }
    {
        SCOPED_TRACE("a byte a second, never a whole line");
        Client c(server->port());
        c.login();
        std::string line = "NOOP" + std::string(static_cast<size_t>(timeout), ' ');
        for (size_t i = 0; i < static_cast<size_t>(timeout) - 1; ++i) {
            c.control().sendAll(line.substr(i, 1));
            clock->advance(1);
            if (i % 50 == 0) settle();
        }
        advance(1);
        EXPECT_EQ(c.reply(), "421 Timeout.");
        EXPECT_TRUE(c.control().closedByPeer());
    }
    {
        SCOPED_TRACE("working");
        Client c(server->port());
        c.login();
        for (int i = 0; i < 5; ++i) {
            advance(timeout * 0.6);
            EXPECT_EQ(c.cmd("NOOP"), "200 NOOP command successful.");
        }
    }
    {
        SCOPED_TRACE("a download the client stopped reading");
        {
            std::ofstream f(docs() / "huge.bin", std::ios::binary);
        }
        fs::resize_file(docs() / "huge.bin", 1ull << 30);
        Client c(server->port());
        c.login();
        Conn data = c.openPassive();
        EXPECT_EQ(c.cmd("RETR huge.bin"), "150 Opening BINARY mode data connection for 'huge.bin'.");
        // Looked at every quarter of the time-out. How long the data still moves (until the
        // socket buffers are full) is up to the machine; the session lasts at least the time-out
        // and ends within a few looks once nothing moves.
        for (int i = 0; i < 4; ++i) advance(timeout / 4);
        EXPECT_TRUE(nothingToRead(c.control()));
        int looks = 4;
        while (nothingToRead(c.control()) && looks < 400) {
            advance(timeout / 4);
            ++looks;
        }
        std::string r = c.reply();
        // The aborted transfer may be reported first.
        if (r.compare(0, 4, "426 ") == 0) r = c.reply();
        EXPECT_EQ(r, "421 Timeout.");
        EXPECT_TRUE(c.control().closedByPeer());
    }
}

// At the open-file limit the server stops accepting instead of spinning, says so once, goes on
// serving the sessions it has, and takes the waiting clients as descriptors free.
TEST(FtpDescriptorLimit, AcceptingWaitsForAFreeDescriptor) {
    kvtest::TempDir root;
    ChildServer::Limits limits;
    limits.spareDescriptors = 24;
    ChildServer server(root.str(), limits);
    // Clients come one by one until the server can take no more: each is either greeted or
    // makes the server say that it waits.
    std::vector<std::unique_ptr<Client>> served;
    std::vector<Conn> waiting;
    std::vector<std::string> log;
    // Each from an address of its own: one address may not hold many sessions that have not
    // logged in.
    auto from = [](int i) { return "127.0.2." + std::to_string(i + 1); };
    int clients = 0;
    for (int i = 0; i < 200 && waiting.empty(); ++i) {
        Conn c = Conn::connectTo("127.0.0.1", server.port(), from(clients++));
        pollfd p[2] = {{c.fd(), POLLIN, 0}, {server.log(), POLLIN, 0}};
        ASSERT_GT(::poll(p, 2, ftptest::kTimeoutSeconds * 1000), 0);
        if (p[1].revents & POLLIN) {
            log.push_back(readLineFrom(server.log()));
            waiting.push_back(std::move(c));
        } else {
            served.push_back(std::make_unique<Client>(std::move(c)));
        }
    }
    ASSERT_EQ(waiting.size(), 1u);
    ASSERT_GE(served.size(), 5u);
    EXPECT_NE(log[0].find("waiting for a free descriptor"), std::string::npos) << log[0];
    for (int i = 0; i < 10; ++i) waiting.push_back(Conn::connectTo("127.0.0.1", server.port(), from(clients++)));
    // Sessions it has go on.
    served.front()->login();
    EXPECT_EQ(served.front()->cmd("NOOP"), "200 NOOP command successful.");
    // Free descriptors: the waiting clients are greeted.
    const size_t freed = waiting.size() + 2;
    ASSERT_GT(served.size(), freed);
    for (size_t i = 0; i < freed; ++i) served.back()->cmd("QUIT"), served.pop_back();
    for (Conn& c : waiting) {
        Client greeted(std::move(c));
        EXPECT_EQ(greeted.greeting(), "220 Korvane FTP Server ready.");
        greeted.cmd("QUIT");
    }
    // Said once, however long it waited and however many clients came meanwhile.
    server.kill();
    pollfd p{server.log(), POLLIN, 0};
    while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
        try {
            log.push_back(readLineFrom(server.log()));
        } catch (const std::runtime_error&) {
            break;
        }
    }
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& l) { return l.find("free descriptor") != std::string::npos; }),
              1)
        << log.size() << " log lines";
}

}  // namespace
