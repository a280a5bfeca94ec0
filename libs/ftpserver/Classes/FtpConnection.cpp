/*
 * Serves one FTP client: its control connection, its data connections and its transfers. Bytes
 * from the control socket are cut into lines at LF and queued under a byte budget;
 * processPendingLines runs them one at a time, and stops while a login is being judged, a transfer
 * runs, or the session ends. Each line is decoded, split on spaces, checked against the
 * unimplemented and pre-login word sets, mapped through the server's command table to an operation
 * name and from there to a member function. Every client path is confined to the server's base
 * folder and kept off upload temporaries. PORT- or PASV-family commands set up the data socket,
 * LIST, NLST, RETR and STOR start a transfer, and finishSending or finishReceiving reply, close
 * the data channel and resume the queued lines.
 */
#include "FtpConnection.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "FtpDataConnection.h"
#include "FtpListing.h"
#include "FtpServer.h"
#include "fnd/Clock.h"
#include "fnd/HTTPHeaders.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"

namespace korvane {

namespace {

// A printf format: start fills %s with kServerName.
const char* const kGreeting = "220 %s ready.\r\n";
const char* const kServerName = "Korvane FTP Server";
const char* const kNotLoggedIn = "530 Please login with USER and PASS.";
const char* const kSyntaxError = "501 Syntax error in parameters or arguments.";
const char* const kNoDataChannel = "425 Use PORT or PASV first.";
const char* const kCannotOpenData = "425 Can't open data connection.";
const char* const kBusy = "450 Another transfer is in progress.";
const char* const kTransferComplete = "226 Transfer complete.";
const char* const kTransferAborted = "426 Connection closed; transfer aborted.";
const char* const kLocalError = "451 Transfer aborted: local error in processing.";
// Sent once for each queued "too long" marker, which is an empty optional in the line queue.
const char* const kLineTooLong = "500 Command line too long.";
// Uploads are written under this hidden name beside the book until they are whole.
const char* const kUploadPrefix = ".korvane-upload-";
const char* const kForeignAddress = "501 Data connections go only to the client's own address.";
const char* const kLowPort = "501 Data connections go only to ports from 1024 up.";

// Standard words this server does not do: 502, so a client knows to do without them.
const std::set<std::string>& unimplementedWords() {
    // Checked before the command table, so these words get 502 whether the table knows them or
    // not.
    static const std::set<std::string> words = {
        "abor", "acct", "adat", "allo", "appe", "auth", "ccc", "conf", "enc",  "help", "host", "lang",
        "lpsv", "mdtm", "mfmt", "mic",  "mlsd", "mlst", "mode", "pbsz", "prot", "rein", "rest", "site",
        "smnt", "spsv", "stou", "stru", "xcup", "xcwd", "xmkd", "xpwd", "xrmd",
    };
    return words;
}

// Words that work before a login; all others touch files, folders or data connections.
const std::set<std::string>& openWords() {
    // Lower-case, since processCommand lowers the command word before looking it up.
    static const std::set<std::string> words = {"user", "pass", "quit", "noop", "syst",
                                                "feat", "type", "opts", "stat", "ack"};
    return words;
}

using Operation = void (FtpConnection::*)(const FtpConnection::Args&);

// Operation names of the command table -> what serves them. "doAck:" has no entry on purpose.
const std::map<std::string, Operation>& operations() {
    // Keys are the operation names the server's command table yields; a table entry with no key
    // here gets 500 from dispatch.
    static const std::map<std::string, Operation> ops = {
        {"doUser:", &FtpConnection::doUser},   {"doPass:", &FtpConnection::doPass},
        {"doQuit:", &FtpConnection::doQuit},   {"doList:", &FtpConnection::doList},
        {"doNlst:", &FtpConnection::doNlst},
        {"doStat:", &FtpConnection::doStat},   {"doFeat:", &FtpConnection::doFeat},
        {"doPwd:", &FtpConnection::doPwd},     {"doCwd:", &FtpConnection::doCwd},
        {"doCdUp:", &FtpConnection::doCdUp},   {"doNoop:", &FtpConnection::doNoop},
        {"doSyst:", &FtpConnection::doSyst},   {"doType:", &FtpConnection::doType},
        {"doOpts:", &FtpConnection::doOpts},   {"doPasv:", &FtpConnection::doPasv},
        {"doEpsv:", &FtpConnection::doEpsv},   {"doPort:", &FtpConnection::doPort},
        {"doLprt:", &FtpConnection::doLprt},   {"doEprt:", &FtpConnection::doEprt},
        {"doStor:", &FtpConnection::doStor},   {"doRetr:", &FtpConnection::doRetr},
        {"doDele:", &FtpConnection::doDele},   {"doMlst:", &FtpConnection::doMlst},
        {"doSize:", &FtpConnection::doSize},   {"doMkdir:", &FtpConnection::doMkdir},
        {"doRnfr:", &FtpConnection::doRnfr},   {"doRnto:", &FtpConnection::doRnto},
    };
    return ops;
}

// Only ASCII letters change, so the bytes of multi-byte UTF-8 characters pass through untouched.
std::string asciiLower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Every byte is compared whatever the earlier ones were, so the time depends on the length and not
// on where the strings first differ; a length mismatch returns at once.
bool constantTimeEquals(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// "/a/./b/../c" -> "/a/c"; ".." at the root stays at the root.
std::string normalizeAbsolute(const std::string& path) {
    std::vector<std::string> parts;
    size_t i = 0;
    // i runs up to path.size() so the part after the last slash is handled too. Empty parts from
    // "//" and "." parts are dropped. Example: "/../x//y/" gives "" (skipped), ".." (nothing to
    // pop), "x", "" , "y", "" and so ends as "/x/y".
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string part = path.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        i = j + 1;
    }
    std::string out;
    for (const auto& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

std::string parentOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    // "/a" and "a" both give "/", and "/a/b" gives "/a".
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

std::string realPath(const std::string& path) {
    char buf[PATH_MAX];
    // Empty when any part of the path is missing or a link in it dangles; callers treat empty as
    // refused.
    if (!::realpath(path.c_str(), buf)) return {};
    return buf;
}

// An upload being written (another session's, perhaps) is no client's to read, replace, move or
// remove: a path through such a name stands for nothing.
bool namesUploadTemporary(const std::string& path, const std::string& base) {
    // Only the components after base are tested, one by one between slashes. Example: base "/d"
    // and path "/d/x/" + kUploadPrefix + "ab12CD" test "x", then the upload name, which matches.
    size_t i = base.size();
    while (i < path.size()) {
        if (path[i] == '/') {
            ++i;
            continue;
        }
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        if (FtpConnection::isUploadTemporaryName(std::string_view(path).substr(i, j - i))) return true;
        i = j;
    }
    return false;
}

bool parseNumber(const std::string& s, long lo, long hi, long* out) {
    // At most six digits, so v cannot overflow a long, and only plain decimal digits pass: no
    // sign, no blank. Example: "256" with hi 255 fails, and "0255" passes as 255.
    if (s.empty() || s.size() > 6) return false;
    long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < lo || v > hi) return false;
    *out = v;
    return true;
}

}  // namespace

FtpConnection::FtpConnection(Private, std::shared_ptr<RunLoopSocket> socket, FtpServer* server)
    : connectionSocket_(std::move(socket)), server_(server) {}

// Built with make_shared so that shared_from_this and weak_from_this work, and start runs before
// the pointer is handed out.
std::shared_ptr<FtpConnection> FtpConnection::make(std::shared_ptr<RunLoopSocket> socket, FtpServer* server,
                                                   bool refuse) {
    auto c = std::make_shared<FtpConnection>(Private{}, std::move(socket), server);
    c->start(refuse);
    return c;
}

void FtpConnection::start(bool refuse) {
    // The session starts in the server's base folder; with no server it is an empty path.
    currentDir_ = server_ ? server_->baseDir() : std::string();
    connectionSocket_->setDelegate(this);
    auto peer = connectionSocket_->connectedAddress();
    peerHost_ = peer ? peer->host() : std::string();
    // A refused client gets only the 421 line. No read is ever requested, and quitting_ stops the
    // line loop in any case.
    if (refuse) {
        quitting_ = true;
        std::string line = "421 Too many connections from your address; try again later.\r\n";
        connectionSocket_->writeData(fnd::Data(line.begin(), line.end()), -1, 0);
        connectionSocket_->disconnectAfterWriting();
        return;
    }
    std::string greeting = fnd::format(kGreeting, kServerName);
    connectionSocket_->writeData(fnd::Data(greeting.begin(), greeting.end()), -1, 0);
    // One read request serves the whole session: the socket hands over every chunk under it and
    // the lines are cut out here.
    connectionSocket_->readDataToData(RunLoopSocket::CRLFData(), -1, 0);
    noteActivity();
    // The idle timer runs from the greeting on, so a client that never logs in is dropped once the
    // idle timeout passes.
    if (server_) scheduleIdleCheck(server_->idleTimeout());
}

// Timers are invalidated first so none fires into a dying object, and each socket's delegate is
// cleared before it is disconnected so the disconnect's callbacks do not reach this.
FtpConnection::~FtpConnection() {
    for (auto* timer : {&loginTimer_, &idleTimer_, &confirmTimer_, &connectTimer_})
        if (*timer) (*timer)->invalidate();
    endTransferFiles();
    if (dataConnection_) {
        // The data connection is detached from this before it is released.
        dataConnection_->setFtpConnection(nullptr);
        dataConnection_.reset();
    }
    for (auto* s : {&dataSocket_, &dataListeningSocket_, &connectionSocket_}) {
        if (*s) {
            (*s)->setDelegate(nullptr);
            (*s)->disconnect();
            s->reset();
        }
    }
}

// ---- Control stream

void FtpConnection::sendMessage(const std::string& message) {
    // After the control socket is gone, replies are dropped.
    if (!connectionSocket_) return;
    std::string line = message;
    // A reply is one line: names from the file system must not split it.
    for (char& c : line)
        if (c == '\r' || c == '\n') c = ' ';
    line += "\r\n";
    connectionSocket_->writeData(fnd::Data(line.begin(), line.end()), -1, 0);
}

void FtpConnection::onSocketDidReadData(RunLoopSocket& sock, std::span<const std::uint8_t> data, long) {
    // Other sockets with this delegate (the passive listener) are ignored here.
    if (&sock != connectionSocket_.get()) return;
    // Keeps this alive to the end of the call while commands run, since a command may lead the
    // server to release its own reference.
    auto self = shared_from_this();
    size_t pos = 0;
    while (pos < data.size() && !quitting_ && connectionSocket_) {
        const void* found = std::memchr(data.data() + pos, '\n', data.size() - pos);
        // No LF in the rest of the chunk: the partial line is kept. Once it passes kMaxCommandLine
        // it is dropped and one "too long" marker is queued; what follows up to the next LF is
        // then thrown away.
        if (!found) {
            if (!discardingLongLine_) {
                lineBuffer_.append(reinterpret_cast<const char*>(data.data() + pos), data.size() - pos);
                if (lineBuffer_.size() > kMaxCommandLine) {
                    lineBuffer_.clear();
                    discardingLongLine_ = true;
                    queueLine(std::nullopt);
                }
            }
            break;
        }
        size_t end = static_cast<size_t>(static_cast<const std::uint8_t*>(found) - data.data());
        // The LF that ends a discarded long line goes with it, and normal parsing resumes after
        // it.
        if (discardingLongLine_) {
            discardingLongLine_ = false;
            pos = end + 1;
            continue;
        }
        lineBuffer_.append(reinterpret_cast<const char*>(data.data() + pos), end - pos);
        pos = end + 1;
        std::string line;
        line.swap(lineBuffer_);
        // A line put together across chunks is checked here, because the check above runs only on
        // chunks that hold no LF.
        if (line.size() > kMaxCommandLine) {
            queueLine(std::nullopt);
            continue;
        }
        // A CR before the LF is dropped, so a bare LF also ends a line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        queueLine(std::move(line));
    }
    // Lines are queued first and run afterwards, so a command that pauses the queue leaves the
    // rest of this chunk waiting in order.
    processPendingLines();
}

void FtpConnection::queueLine(std::optional<std::string> line) {
    // Each line counts its length plus one for its LF, and a "too long" marker counts one; "NOOP"
    // adds 5.
    pendingBytes_ += line ? line->size() + 1 : 1;
    pendingLines_.push_back(std::move(line));
    // Lines pile up only while a login or a transfer waits; a client that floods meanwhile is not
    // served further.
    if (pendingBytes_ > kMaxPendingBytes && !quitting_) {
        pendingLines_.clear();
        pendingBytes_ = 0;
        dropConnection("421 Too many commands; closing the connection.");
    }
}

void FtpConnection::processPendingLines() {
    // A transfer that ends inside a command of this loop leaves the next lines to the loop.
    if (processingLines_) return;
    auto self = shared_from_this();
    processingLines_ = true;
    // Done resets processingLines_ on every way out of the function.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{processingLines_};
    // Replies go out in the order of the commands: a transfer's own reply comes before those of
    // the lines sent after its command (a client may send them once it has closed an upload's
    // data connection, while the rest of the upload is still on its way).
    while (!loginDelayed_ && transfer_ == Transfer::None && !quitting_ && !controlEnded_ && connectionSocket_ &&
           !pendingLines_.empty()) {
        std::optional<std::string> line = std::move(pendingLines_.front());
        pendingLines_.pop_front();
        // The same amount that queueLine added is taken off, so pendingBytes_ counts only lines
        // still queued.
        pendingBytes_ -= line ? line->size() + 1 : 1;
        noteActivity();
        if (!line) {
            sendMessage(kLineTooLong);
            continue;
        }
        // The line goes on as bytes, without its LF or CR.
        processDataRead(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(line->data()), line->size()));
    }
}

// Does nothing once the session is quitting or closed, so at most one closing reply goes out. The
// transfer files and the data channel are ended before the control socket closes behind the reply.
void FtpConnection::dropConnection(const char* reply) {
    if (!connectionSocket_ || quitting_) return;
    sendMessage(reply);
    quitting_ = true;
    endTransferFiles();
    closeDataChannel();
    connectionSocket_->disconnectAfterWriting();
}

// ---- Idle connections

void FtpConnection::noteActivity() { lastActivity_ = fnd::sharedClock()->now(); }

// The two counters are multiplied by two fixed constants and XOR-ed, so a change in either one
// gives a different mark. The mark is only compared for equality and never read as a count.
std::uint64_t FtpConnection::dataProgress() const {
    // Changes whenever data moves: bytes received, writes completed, bytes of the current write.
    std::uint64_t mark = bytesReceived_ * 0x9e3779b97f4a7c15ull ^ piecesWritten_ * 0xc2b2ae3d27d4eb4full;
    if (dataConnection_ && dataConnection_->dataSocket()) {
        unsigned done = 0;
        // The current write's done-count joins the mark only when the socket reports a progress,
        // that is, one that is not NaN.
        if (!std::isnan(dataConnection_->dataSocket()->progressOfWriteReturningTag(nullptr, &done, nullptr)))
            mark ^= done;
    }
    return mark;
}

void FtpConnection::scheduleIdleCheck(double after) {
    if (idleTimer_) idleTimer_->invalidate();  // one look pending at a time
    std::weak_ptr<FtpConnection> weak = weak_from_this();
    // The timer holds only a weak pointer, so a connection released before it fires is not kept
    // alive, and the check is skipped.
    idleTimer_ = fnd::Timer::scheduled(after, false, [weak](fnd::Timer&) {
        if (auto self = weak.lock()) self->checkIdle();
    });
}

void FtpConnection::transferStarted() {
    lastDataProgress_ = dataProgress();
    // During a transfer the idle check looks four times as often, so moving data is seen soon;
    // with a 300-second timeout it looks every 75 seconds.
    if (server_) scheduleIdleCheck(server_->idleTimeout() / 4);
    if (connectTimer_) connectTimer_->invalidate();
    connectTimer_.reset();
    // With the data connection already open there is nothing to wait for.
    if (dataConnection_) return;
    // The lines sent behind the transfer wait for its reply: one that never opens its data
    // connection (a client that gave up on it, a firewall) would hold a QUIT to the idle limit.
    std::weak_ptr<FtpConnection> weak = weak_from_this();
    connectTimer_ = fnd::Timer::scheduled(FtpServer::kDataConnectionWait, false, [weak](fnd::Timer&) {
        if (auto self = weak.lock()) self->dataConnectionNeverCame();
    });
}

void FtpConnection::dataConnectionNeverCame() {
    connectTimer_.reset();
    // Does nothing if the transfer ended or the data connection arrived meanwhile. Otherwise the
    // transfer is dropped, 425 goes out and the queued lines resume.
    if (transfer_ == Transfer::None || dataConnection_) return;
    endTransferFiles();
    sendMessage(kCannotOpenData);
    closeDataChannel();
    processPendingLines();
}

void FtpConnection::checkIdle() {
    if (quitting_ || !connectionSocket_ || !server_) return;
    const double timeout = server_->idleTimeout();
    // Data that moves keeps a transfer's session alive; a stalled one times out like any other.
    std::uint64_t progress = dataProgress();
    // Only a transfer whose mark changed since the last look counts as activity; without a
    // transfer the mark is just recorded.
    if (transfer_ != Transfer::None && progress != lastDataProgress_) noteActivity();
    lastDataProgress_ = progress;
    const double idle = fnd::sharedClock()->now() - lastActivity_;
    // Example: timeout 300 and idle 40 during a transfer give the next look in min(260, 75) = 75
    // seconds; without a transfer, in 260.
    if (idle >= timeout) {
        dropConnection("421 Timeout.");
        return;
    }
    // While a transfer runs, look again within the time-out for data that moved.
    scheduleIdleCheck(transfer_ != Transfer::None ? std::min(timeout - idle, timeout / 4) : timeout - idle);
}

void FtpConnection::processDataRead(std::span<const std::uint8_t> line) {
    int encoding = server_ ? server_->clientEncoding() : 4;
    std::optional<std::string> text;
    // UTF-8 bytes are only checked, never converted; every other encoding goes through
    // decodeString.
    if (encoding == static_cast<int>(fnd::StringEncoding::UTF8)) {
        std::string_view view(reinterpret_cast<const char*>(line.data()), line.size());
        if (fnd::isValidUTF8(view)) text = std::string(view);
    } else {
        text = fnd::decodeString(line.data(), line.size(), static_cast<fnd::StringEncoding>(encoding));
    }
    if (!text) {
        // Every command is answered, or the client waits for ever: the command word when it can
        // be shown, else the line as a whole.
        std::string_view view(reinterpret_cast<const char*>(line.data()), line.size());
        std::string_view word = view.substr(0, view.find(' '));
        // word.size() < view.size() means a space follows the word. "CWD" followed by bad bytes
        // gives a 501 naming CWD; a line with no space, or a first word that is itself invalid,
        // gives 500.
        if (!word.empty() && word.size() < view.size() && fnd::isValidUTF8(word))
            sendMessage(fnd::format("501 '%s': the name is not valid UTF-8.", std::string(word).c_str()));
        else
            sendMessage("500 Command line is not valid UTF-8.");
        return;
    }
    const std::string trimmed = fnd::trimNewlines(*text);
    msgComponents_ = fnd::split(trimmed, " ");
    // A non-empty line whose first field is empty began with a blank and gets 500. An empty line
    // goes on, and processCommand then answers nothing.
    if (!trimmed.empty() && (msgComponents_.empty() || msgComponents_[0].empty())) {
        sendMessage("500 Syntax error, command unrecognized.");  // a line that starts with a blank
        return;
    }
    processCommand();
}

void FtpConnection::processCommand() {
    if (msgComponents_.empty() || msgComponents_[0].empty() || !server_) return;
    const std::string& word = msgComponents_[0];
    std::string key = asciiLower(word);
    // Order of checks: unimplemented words get 502 before the table is consulted, unknown words
    // get 500, and only known words are held to the login rule, so an unknown word before login
    // gets 500 and not 530.
    if (unimplementedWords().count(key)) {
        sendMessage(fnd::format("502 '%s': command not implemented.", word.c_str()));
        return;
    }
    auto it = server_->commands().find(key);
    if (it == server_->commands().end()) {
        sendMessage(fnd::format("500 '%s': command not understood.", word.c_str()));
        return;
    }
    if (!loggedIn_ && !openWords().count(key)) {
        sendMessage(kNotLoggedIn);
        return;
    }
    Args args = msgComponents_;  // a command may run the next one's line through
    dispatch(it->second, args);
}

void FtpConnection::dispatch(const std::string& operation, const Args& args) {
    auto it = operations().find(operation);
    if (it == operations().end()) {
        sendMessage(fnd::format("500 '%s': command not understood.", args[0].c_str()));
        return;
    }
    (this->*(it->second))(args);
}

// ---- Login and session

void FtpConnection::doUser(const Args& args) {
    // USER clears loggedIn_, so after any USER the client needs a fresh PASS.
    if (args.size() < 2) {
        sendMessage(kSyntaxError);
        return;
    }
    currentUser_ = args[1];
    hasUser_ = true;
    loggedIn_ = false;
    sendMessage(fnd::format("331 Password required for %s", currentUser_.c_str()));
}

void FtpConnection::doPass(const Args& args) {
    // A PASS with no argument is judged as an empty password, which never matches, because an
    // empty server password lets nobody in.
    pendingPassword_ = args.size() > 1 ? args[1] : std::string();
    // Judged when this client address's turn comes (at once when nothing of the address is
    // waiting); what the client sends meanwhile waits.
    loginDelayed_ = true;
    // loginDelayed_ halts processPendingLines until judgeLogin clears it, at once on success or
    // when the failure timer fires.
    server_->awaitLoginTurn(shared_from_this());
}

// Called by the server when this address's turn comes; failureDelay is how long a wrong guess
// waits for its 530.
bool FtpConnection::judgeLogin(double failureDelay) {
    std::string given;
    // The swap empties pendingPassword_, so the password lives only in given, which is overwritten
    // with NULs once compared.
    given.swap(pendingPassword_);
    const std::string expectedUser = server_ ? server_->username() : std::string();
    const std::string expectedPassword = server_ ? server_->password() : std::string();
    // A server without a password lets nobody in.
    bool userOk = hasUser_ && !currentUser_.empty() && currentUser_ == expectedUser;
    bool passwordOk = !expectedPassword.empty() && constantTimeEquals(given, expectedPassword);
    for (char& ch : given) ch = '\0';
    loggedIn_ = userOk && passwordOk;
    if (loggedIn_) {
        loginDelayed_ = false;
        sendMessage(fnd::format("230 User %s logged in.", currentUser_.c_str()));
        // On success the lines that waited behind PASS run at once.
        processPendingLines();
        return true;
    }
    // A wrong guess is answered late, without holding up the loop or other clients; what the
    // client sends meanwhile waits. The third one ends the session.
    ++loginFailures_;
    std::string reply = fnd::format("530 User %s cannot log in.", currentUser_.c_str());
    std::weak_ptr<FtpConnection> weak = weak_from_this();
    // The reply is captured by value because the timer fires after this function has returned.
    loginTimer_ = fnd::Timer::scheduled(failureDelay, false, [weak, reply](fnd::Timer&) {
        auto self = weak.lock();
        if (!self) return;
        self->loginDelayed_ = false;
        self->loginTimer_.reset();
        // When loginFailures_ has reached kMaxLoginFailures, the 530 goes out as the closing reply
        // and the session ends.
        if (self->loginFailures_ >= kMaxLoginFailures) {
            self->dropConnection(reply.c_str());
            return;
        }
        self->sendMessage(reply);
        self->processPendingLines();
    });
    return false;
}

void FtpConnection::doQuit(const Args&) {
    sendMessage("221- Data traffic for this session was 0 bytes in 0 files");
    sendMessage("221 Thank you for using the FTP service on localhost.");
    // quitting_ stops the line loop, so lines sent after QUIT never run.
    quitting_ = true;
    endTransferFiles();
    closeDataChannel();
    // The connection leaves the server once the replies are out and the socket has closed.
    connectionSocket_->disconnectAfterWriting();
}

void FtpConnection::doStat(const Args&) {
    sendMessage("211-localhost FTP server status:");
    sendMessage("211 End of Status");
}

void FtpConnection::doFeat(const Args&) {
    sendMessage("211-Features supported");
    sendMessage("211 End");
}

void FtpConnection::doNoop(const Args&) { sendMessage("200 NOOP command successful."); }
void FtpConnection::doSyst(const Args&) { sendMessage("215 iOS"); }

void FtpConnection::doType(const Args& args) {
    if (args.size() < 2) {
        sendMessage(kSyntaxError);
        return;
    }
    // The type is only echoed, never stored.
    sendMessage(fnd::format("200 Type set to  %s.", args[1].c_str()));
}

void FtpConnection::doOpts(const Args& args) {
    if (args.size() < 2) {
        sendMessage(kSyntaxError);
        return;
    }
    // Every option is refused with 502.
    sendMessage(fnd::format("502 Unknown command '%s'", args[1].c_str()));
}

void FtpConnection::doMlst(const Args& args) {
    sendMessage(fnd::format("502 '%s': command not implemented.", args[0].c_str()));
}

// ---- Names and paths

std::string FtpConnection::fileNameFromArgs(const Args& args) const {
    // Leading words that start with '-' are skipped as options. The first other word and every
    // later one are then joined with single spaces, and an empty field adds one space, so a name
    // that the split on spaces cut apart is put together again. Example: "LIST", "-la", "My",
    // "Book" gives "My Book".
    std::string name;
    bool taken = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& w = args[i];
        if (!taken) {
            if (!w.empty() && w[0] == '-') continue;  // an option
            name = w;
            taken = true;
        } else if (!w.empty()) {
            name += " " + w;
        } else {
            name += " ";
        }
    }
    return name;
}

std::optional<std::string> FtpConnection::makeFilePathFrom(const std::string& name, bool allowNew) const {
    // A NUL is refused because it would cut the path short at the system calls.
    if (!server_ || name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
    const std::string& base = server_->baseDir();
    std::string candidate;
    // With change-root on, an absolute name counts from base; otherwise it stays as given and must
    // already lie under base. Example: base "/docs" and name "/a/../b" give "/docs/a/../b",
    // normalised to "/docs/b".
    if (name[0] == '/')
        candidate = server_->changeRoot() ? base + name : name;
    else
        candidate = currentDir_ + "/" + name;
    // Normalising before the check keeps ".." from climbing out: "/docs/../etc" becomes "/etc" and
    // fails isPathInside.
    std::string path = normalizeAbsolute(candidate);
    if (!isPathInside(path, base) || namesUploadTemporary(path, base)) return std::nullopt;
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0) {
        // It exists: wherever its links lead must be inside too (a dangling link leads nowhere).
        std::string real = realPath(path);
        if (real.empty() || !isPathInside(real, base) || namesUploadTemporary(real, base)) return std::nullopt;
        return path;
    }
    if (!allowNew) return std::nullopt;
    // A new item passes only if its nearest existing ancestor resolves to a folder inside base, so
    // a new name cannot be made through a link that leads outside.
    std::string folder = parentOf(path);
    while (::lstat(folder.c_str(), &st) != 0 && folder != "/") folder = parentOf(folder);
    std::string real = realPath(folder);
    if (real.empty() || !isPathInside(real, base)) return std::nullopt;
    if (::stat(real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return path;
}

std::string FtpConnection::visibleCurrentDir() const {
    if (!server_ || !server_->changeRoot()) return currentDir_;
    // Under change-root the client sees currentDir_ without the base prefix and with a trailing
    // slash: base "/docs" and currentDir_ "/docs/a" give "/a/", and base itself gives "/".
    std::string rest = currentDir_.size() >= server_->baseDir().size() ? currentDir_.substr(server_->baseDir().size()) : "";
    if (rest.empty() || rest.back() != '/') rest += "/";
    return rest;
}

bool FtpConnection::canChangeDirectoryTo(const std::string& path) const {
    if (!server_) return false;
    std::string real = realPath(path);
    struct stat st{};
    return !real.empty() && isPathInside(real, server_->baseDir()) && ::stat(real.c_str(), &st) == 0 &&
           S_ISDIR(st.st_mode);
}

bool FtpConnection::changedCurrentDirectoryTo(const std::string& name) {
    // An empty name stands for ".", so a CWD with no argument succeeds and only resolves the
    // current folder again.
    auto path = makeFilePathFrom(name.empty() ? std::string(".") : name);
    if (!path || !canChangeDirectoryTo(*path)) return false;
    // Stored fully resolved, so currentDir_ holds no links and compares directly with the server's
    // base.
    currentDir_ = realPath(*path);
    return true;
}

bool FtpConnection::accessibleFilePath(const std::string& path) const {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

std::uint64_t FtpConnection::fileSize(const std::string& path) const {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

// ---- Folder commands

void FtpConnection::doPwd(const Args&) {
    sendMessage(fnd::format("257 \"%s\" is the current directory.", visibleCurrentDir().c_str()));
}

void FtpConnection::doCwd(const Args& args) {
    if (changedCurrentDirectoryTo(fileNameFromArgs(args)))
        sendMessage("250 CWD command successful.");
    else
        sendMessage("550 CWD failed.");
}

void FtpConnection::doCdUp(const Args&) {
    // The parent comes from the path the client sees and goes back through makeFilePathFrom as an
    // absolute name; an empty result falls back to "/".
    std::string up = fnd::deletingLastPathComponent(visibleCurrentDir());
    if (changedCurrentDirectoryTo(up.empty() ? std::string(1, '/') : up))
        sendMessage("250 CDUP command successful.");
    else
        sendMessage("550 CDUP command failed.");
}

void FtpConnection::doMkdir(const Args& args) {
    std::string name = fileNameFromArgs(args);
    if (name.empty()) {
        sendMessage(kSyntaxError);
        return;
    }
    // allowNew lets a name that does not exist yet pass when its nearest existing ancestor is a
    // folder inside base; create_directories then makes each missing level.
    auto path = makeFilePathFrom(name, true);
    if (!path) {
        sendMessage(fnd::format("550 %s: Permission denied.", name.c_str()));
        return;
    }
    struct stat st{};
    // lstat, so a link at the name counts as existing even when it dangles.
    if (::lstat(path->c_str(), &st) == 0) {
        sendMessage(fnd::format("550 Error %s exists", name.c_str()));
        return;
    }
    std::error_code ec;
    std::filesystem::create_directories(*path, ec);
    if (ec) {
        sendMessage(fnd::format("550 %s: Permission denied.", name.c_str()));
        return;
    }
    sendMessage("250 MKD command successful.");
}

void FtpConnection::doDele(const Args& args) {
    std::string name = fileNameFromArgs(args);
    if (name.empty()) {
        sendMessage(kSyntaxError);
        return;
    }
    // Without allowNew, only existing items inside base can be removed.
    auto path = makeFilePathFrom(name);
    if (!path) {
        sendMessage(fnd::format("550 %s No such file or directory.", name.c_str()));
        return;
    }
    // DELE and RMD share this; the replies name the one the client sent.
    const char* command = asciiLower(args[0]) == "rmd" ? "RMD" : "DELE";
    // The base folder itself is never removed, whatever name led to it, such as "/" under
    // change-root or "." while at base.
    if (*path == server_->baseDir()) {
        sendMessage(fnd::format("550 %s command unsuccessful.", command));
        return;
    }
    std::error_code ec;
    // remove_all also deletes a folder's contents, so DELE and RMD both remove whole trees.
    std::filesystem::remove_all(*path, ec);
    if (ec) {
        sendMessage(fnd::format("550 %s command unsuccessful.", command));
        return;
    }
    // Standing in what was removed: step out to the nearest folder that is left.
    while (currentDir_ != server_->baseDir() && !canChangeDirectoryTo(currentDir_)) currentDir_ = parentOf(currentDir_);
    // Example: removing the folder the session stands in makes the loop climb parents until one is
    // a folder inside base; a path that ended up outside base falls back to base.
    if (!isPathInside(currentDir_, server_->baseDir())) currentDir_ = server_->baseDir();
    sendMessage(fnd::format("250 %s command successful.", command));
    server_->didReceiveFileListChanged();
}

void FtpConnection::doSize(const Args& args) {
    std::string name = fileNameFromArgs(args);
    if (name.empty()) {
        sendMessage(kSyntaxError);
        return;
    }
    auto path = makeFilePathFrom(name);
    if (!path || !accessibleFilePath(*path)) {
        sendMessage(fnd::format("550 %s No such file or directory.", name.c_str()));
        return;
    }
    // Any size: clients ask before every download and take a refusal for a missing file.
    sendMessage(fnd::format("213 %llu", static_cast<unsigned long long>(fileSize(*path))));
}

void FtpConnection::doRnfr(const Args& args) {
    std::string name = fileNameFromArgs(args);
    if (name.empty()) {
        sendMessage(kSyntaxError);
        return;
    }
    // The source is stored even when the check fails, so a failed RNFR replaces any earlier
    // source, and renaming a source that does not exist fails.
    auto path = makeFilePathFrom(name, true);
    rnfrFilename_ = path;
    struct stat st{};
    if (path && *path != server_->baseDir() && ::lstat(path->c_str(), &st) == 0)
        sendMessage("350 RNFR command successful.");
    else
        sendMessage("550 RNFR command failed.");
}

void FtpConnection::doRnto(const Args& args) {
    std::string name = fileNameFromArgs(args);
    if (name.empty()) {
        sendMessage(kSyntaxError);
        return;
    }
    auto to = makeFilePathFrom(name, true);
    // Base is refused as source or target. RENAME_NOREPLACE is checked by the kernel within the
    // rename itself, so an item that appears between the checks and the rename is not overwritten.
    bool ok = rnfrFilename_ && to && *rnfrFilename_ != server_->baseDir() && *to != server_->baseDir();
    // Never over an existing item.
    if (ok) ok = ::renameat2(AT_FDCWD, rnfrFilename_->c_str(), AT_FDCWD, to->c_str(), RENAME_NOREPLACE) == 0;
    if (!ok) {
        sendMessage("550 RNTO command failed.");
        return;
    }
    server_->didReceiveFileListChanged();
    sendMessage("250 RNTO command successful.");
}

// ---- Transfers

bool FtpConnection::haveDataChannel() const { return dataConnection_ != nullptr || dataSocket_ != nullptr; }

void FtpConnection::doList(const Args& args) { sendListing(args, false); }

// Bare names, one a line, as clients' mget and nlist read them.
void FtpConnection::doNlst(const Args& args) { sendListing(args, true); }

void FtpConnection::sendListing(const Args& args, bool namesOnly) {
    std::string name = fileNameFromArgs(args);
    std::string folder;
    if (name.empty()) {
        folder = currentDir_;
    } else if (auto path = makeFilePathFrom(name)) {
        folder = *path;
    }
    // The busy and no-channel checks come after the path is worked out, and 150 goes out before
    // any data, so it comes ahead of the transfer's 226.
    if (transfer_ != Transfer::None) {
        sendMessage(kBusy);
        return;
    }
    if (!haveDataChannel()) {
        sendMessage(kNoDataChannel);
        return;
    }
    std::string listing = namesOnly ? createNameList(folder) : server_->createList(folder);
    sendMessage("150 Opening ASCII mode data connection for '/bin/ls'.");
    // transferStarted arms the wait for the data connection; the listing is queued and goes out
    // through pumpOutgoing once the data connection is open.
    transfer_ = Transfer::Sending;
    transferStarted();
    sendDataString(listing);
}

void FtpConnection::doRetr(const Args& args) {
    std::string name = fileNameFromArgs(args);
    if (name.empty()) {
        sendMessage(kSyntaxError);
        return;
    }
    auto path = makeFilePathFrom(name);
    struct stat st{};
    // stat follows links, so a link to a file inside base is served as that file.
    if (!path || ::stat(path->c_str(), &st) != 0) {
        sendMessage(fnd::format("550 %s No such file or directory.", name.c_str()));
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        sendMessage(fnd::format("550 %s: Not a plain file.", name.c_str()));
        return;
    }
    if (transfer_ != Transfer::None) {
        sendMessage(kBusy);
        return;
    }
    if (!haveDataChannel()) {
        sendMessage(kNoDataChannel);
        return;
    }
    int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        sendMessage(fnd::format("550 %s: Permission denied.", name.c_str()));
        return;
    }
    auto body = std::make_shared<RunLoopFileBody>(fd);
    // The type is checked again on the opened descriptor, so an item swapped between stat and open
    // is refused if it is no longer a plain file.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        sendMessage(fnd::format("550 %s: Not a plain file.", name.c_str()));
        return;
    }
    sendMessage(fnd::format("150 Opening BINARY mode data connection for '%s'.", name.c_str()));
    // The file goes out straight from the file as the data connection takes it.
    transfer_ = Transfer::Sending;
    transferStarted();
    sendFile_ = std::move(body);
    // The length comes from the descriptor's fstat, so the amount sent is the file's size when it
    // was opened.
    sendFileLength_ = static_cast<std::uint64_t>(st.st_size);
    pumpOutgoing();
}

void FtpConnection::doStor(const Args& args) {
    std::string name = fileNameFromArgs(args);
    if (name.empty()) {
        sendMessage(kSyntaxError);
        return;
    }
    auto path = makeFilePathFrom(name, true);
    // A name past the file system's limit is stored shortened, as a download's is.
    if (path)
        path = fnd::appendingPathComponent(parentOf(*path), fnd::fittingFileName(fnd::lastPathComponent(*path)));
    struct stat st{};
    // Refused: a path that failed the checks, the base folder itself, or an existing folder at the
    // name.
    if (!path || *path == server_->baseDir() || (::stat(path->c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
        sendMessage(fnd::format("553 %s: Permission denied.", name.c_str()));
        return;
    }
    if (transfer_ != Transfer::None) {
        sendMessage(kBusy);
        return;
    }
    if (!haveDataChannel()) {
        sendMessage(kNoDataChannel);
        return;
    }
    // A link where the book is to go is never written through.
    if (::lstat(path->c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        sendMessage(fnd::format("553 %s: Permission denied.", name.c_str()));
        return;
    }
    std::string temporaryPath;
    // The temporary is made in the target's own folder, so the final rename stays within one file
    // system.
    int fd = openUploadFile(parentOf(*path), &temporaryPath);
    if (fd < 0) {
        sendMessage(fnd::format("553 %s: Permission denied.", name.c_str()));
        return;
    }
    uploadTemporaryPath_ = temporaryPath;
    currentFile_ = *path;
    currentFileHandle_ = fd;
    storeFailed_ = false;
    sendMessage(fnd::format("150 Opening BINARY mode data connection for '%s'.", name.c_str()));
    transfer_ = Transfer::Receiving;
    transferStarted();
    // With a data connection already there (active mode, or a passive client that connected early)
    // the upload starts now; otherwise the accept handler calls dataConnectionReady later.
    dataConnectionReady();
}

void FtpConnection::sendData(fnd::Data data) {
    // Empty pieces are never queued, so they are never counted as in flight.
    if (!data.empty()) queuedData_.push_back(std::move(data));
    pumpOutgoing();
}

void FtpConnection::sendDataString(const std::string& text) {
    // Text is put in NFC before encoding, and when the client's encoding cannot hold it, the UTF-8
    // text goes out instead.
    std::string composed = fnd::normalizeNFC(text);
    int encoding = server_ ? server_->clientEncoding() : 4;
    std::optional<std::string> bytes = encoding == static_cast<int>(fnd::StringEncoding::UTF8)
                                           ? std::optional<std::string>(composed)
                                           : fnd::encodeString(composed, static_cast<fnd::StringEncoding>(encoding));
    std::string out = bytes.value_or(composed);
    sendData(fnd::Data(out.begin(), out.end()));
}

void FtpConnection::pumpOutgoing() {
    // Runs only while sending over an open data connection; didReceiveDataWritten and
    // dataConnectionReady call it again.
    if (transfer_ != Transfer::Sending || !dataConnection_ || !dataConnection_->isOpen()) return;
    auto self = shared_from_this();
    while (!queuedData_.empty()) {
        // Each write counts one piece in flight, didReceiveDataWritten takes one off per finished
        // write, and the transfer ends when none are left.
        ++piecesInFlight_;
        dataConnection_->writeData(std::move(queuedData_.front()));
        queuedData_.pop_front();
    }
    if (sendFile_) {
        // An empty file is not written at all, so a RETR of it completes at once with 226.
        if (sendFileLength_ > 0) {
            ++piecesInFlight_;
            dataConnection_->writeFile(sendFile_, sendFileLength_);
        }
        sendFile_.reset();  // the socket holds it now
    }
    // Example: a listing sent as one piece puts 1 in flight; when its write finishes,
    // didReceiveDataWritten brings it to 0 and this call sends 226.
    if (piecesInFlight_ == 0) finishSending(kTransferComplete);
}

void FtpConnection::didReceiveDataWritten() {
    // Counted even outside a send, since it feeds dataProgress.
    ++piecesWritten_;
    if (transfer_ != Transfer::Sending) return;
    if (piecesInFlight_ > 0) --piecesInFlight_;
    pumpOutgoing();
}

void FtpConnection::didReceiveDataRead() {
    if (transfer_ != Transfer::Receiving || currentFileHandle_ < 0 || !dataConnection_ || storeFailed_) return;
    std::span<const std::uint8_t> chunk = dataConnection_->receivedData();
    bytesReceived_ += chunk.size();
    size_t done = 0;
    while (done < chunk.size()) {
        // Writes go out in pieces of at most kUploadWriteSize; a short write carries on with the
        // rest, and EINTR retries.
        ssize_t n = ::write(currentFileHandle_, chunk.data() + done, std::min(chunk.size() - done, kUploadWriteSize));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            storeFailed_ = true;  // reported when the upload ends; the rest is drained
            return;
        }
        done += static_cast<size_t>(n);
    }
}

void FtpConnection::didFinishReading(const std::optional<fnd::Error>& error) {
    auto self = shared_from_this();
    // An orderly end with every byte written goes to confirmation. An upload that ended with an
    // error gets 426, a failed write 451, a data end during a send 426, and with no transfer the
    // channel is only closed.
    if (transfer_ == Transfer::Receiving && !error && !storeFailed_)
        confirmUpload();
    else if (transfer_ == Transfer::Receiving)
        finishReceiving(error ? kTransferAborted : kLocalError);
    else if (transfer_ == Transfer::Sending)
        finishSending(kTransferAborted);
    else
        closeDataChannel();
}

void FtpConnection::finishSending(const char* reply) {
    auto self = shared_from_this();
    transfer_ = Transfer::None;
    noteActivity();
    sendFile_.reset();
    queuedData_.clear();
    piecesInFlight_ = 0;
    sendMessage(reply);
    closeDataChannel();
    processPendingLines();
}

// The data connection ended in order: either the client says the upload is whole, or the client
// died and the system closed both its connections at once, the data connection's end read
// first. Nothing on the wire tells these apart but the control connection's end, which follows
// within moments: the book takes its name only when the control connection is still there
// after a short wait. A QUIT proves nothing here: a client cancelled by its user may send one
// and close both connections at once. What the client sends meanwhile waits.
void FtpConnection::confirmUpload() {
    // If the control connection is already gone, the upload is aborted without waiting.
    if (!clientStillConnected()) {
        finishReceiving(kTransferAborted);
        return;
    }
    const double wait = server_ ? server_->uploadConfirmDelay() : 0;
    // A delay of zero or less commits at once.
    if (wait <= 0) {
        finishReceiving(kTransferComplete);
        return;
    }
    // transfer_ stays Receiving while the timer runs, so the lines the client sends meanwhile stay
    // queued.
    confirmingUpload_ = true;
    std::weak_ptr<FtpConnection> weak = weak_from_this();
    if (confirmTimer_) confirmTimer_->invalidate();
    confirmTimer_ = fnd::Timer::scheduled(wait, false, [weak](fnd::Timer&) {
        if (auto self = weak.lock()) self->finishConfirmedUpload();
    });
}

void FtpConnection::finishConfirmedUpload() {
    if (confirmTimer_) confirmTimer_->invalidate();
    confirmTimer_.reset();
    confirmingUpload_ = false;
    if (transfer_ != Transfer::Receiving) return;  // the client went meanwhile
    finishReceiving(kTransferComplete);
}

void FtpConnection::finishReceiving(const char* reply) {
    auto self = shared_from_this();
    transfer_ = Transfer::None;
    noteActivity();
    // The book takes its name only when every byte arrived, from a client that is still there.
    if (reply == kTransferComplete && !clientStillConnected()) reply = kTransferAborted;
    // The replies are compared by pointer, which holds only because callers pass these constants.
    // A failed commit turns 226 into 451, and discardUpload removes any leftover temporary either
    // way.
    if (reply == kTransferComplete && !commitUpload()) reply = kLocalError;
    discardUpload();
    sendMessage(reply);
    // The server is told even after an aborted upload.
    if (server_) server_->didReceiveFileListChanged();
    closeDataChannel();
    processPendingLines();
}

// Used when a session or transfer is cut off: an unfinished upload is closed and its temporary
// removed, never committed.
void FtpConnection::endTransferFiles() {
    if (confirmTimer_) confirmTimer_->invalidate();
    confirmTimer_.reset();
    confirmingUpload_ = false;
    sendFile_.reset();
    discardUpload();
    queuedData_.clear();
    piecesInFlight_ = 0;
    transfer_ = Transfer::None;
}

int FtpConnection::openUploadFile(const std::string& folder, std::string* temporaryPath) {
    temporaryPath->clear();
    // Nameless until it is whole: a crash or a kill leaves nothing behind.
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    // Only the listed errors, from a file system or kernel without nameless files, lead to the
    // fallback; any other failure is returned as it is.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    // A file system without nameless files: a hidden name, which the library does not list.
    std::string path = folder + "/" + kUploadPrefix + "XXXXXX";
    // mkostemp fills the six X's with a unique suffix and creates the file exclusively.
    fd = ::mkostemp(path.data(), O_CLOEXEC);
    // On success the mode is then set to 0644, because mkostemp creates it 0600, matching the
    // nameless file's mode.
    if (fd < 0) return -1;
    ::fchmod(fd, 0644);
    *temporaryPath = path;
    return fd;
}

std::string FtpConnection::unguessableUploadName() {
    std::uint32_t bits = 0;
    ssize_t n;
    do n = ::getrandom(&bits, sizeof bits, 0);
    while (n < 0 && errno == EINTR);
    // getrandom is retried only on EINTR; a short or failed read gives an empty name, and
    // commitUpload stops trying.
    if (n != static_cast<ssize_t>(sizeof bits)) return {};
    // Eight lower-case hexadecimal digits: the 8-character form that isUploadTemporaryName
    // accepts.
    return kUploadPrefix + fnd::format("%08x", static_cast<unsigned>(bits));
}

bool FtpConnection::isUploadTemporaryName(std::string_view name) {
    const std::string_view prefix = kUploadPrefix;
    if (!name.starts_with(prefix)) return false;
    const std::string_view rest = name.substr(prefix.size());
    auto all = [rest](auto ok) { return std::all_of(rest.begin(), rest.end(), ok); };
    // mkostemp's six letters or digits, or the eight hexadecimal digits of a nameless file's link
    if (rest.size() == 6)
        return all([](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
    if (rest.size() == 8) return all([](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    return false;
}

bool FtpConnection::commitUpload() {
    if (currentFileHandle_ < 0 || currentFile_.empty()) return false;
    const std::string folder = parentOf(currentFile_);
    std::string named = uploadTemporaryPath_;
    // A nameless upload has no temporary path until it is linked here.
    if (named.empty()) {
        // Give the nameless file a hidden name first; rename then puts it over the book at once.
        const std::string self = "/proc/self/fd/" + std::to_string(currentFileHandle_);
        for (int attempt = 0; attempt < 16 && named.empty(); ++attempt) {
            const std::string hidden = unguessableUploadName();
            if (hidden.empty()) break;
            std::string candidate = folder + "/" + hidden;
            // The link is tried first through /proc/self/fd with AT_SYMLINK_FOLLOW, then by
            // descriptor with AT_EMPTY_PATH. EEXIST means the random name was taken, so up to 16
            // names are tried; any other error stops.
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
                ::linkat(currentFileHandle_, "", AT_FDCWD, candidate.c_str(), AT_EMPTY_PATH) == 0)
                named = candidate;
            else if (errno != EEXIST)
                break;
        }
        if (named.empty()) return false;
        uploadTemporaryPath_ = named;
    }
    // Closing before the rename means a failed close ends the commit while the book still has its
    // old content.
    if (::close(currentFileHandle_) != 0) {
        currentFileHandle_ = -1;
        return false;
    }
    currentFileHandle_ = -1;
    // rename replaces an existing book in one step, so the book has either its old or its new
    // whole content. On failure the temporary stays, for discardUpload to remove.
    if (::rename(named.c_str(), currentFile_.c_str()) != 0) return false;
    // Cleared only on success, so discardUpload never unlinks the path the book was renamed away
    // from.
    uploadTemporaryPath_.clear();
    return true;
}

void FtpConnection::discardUpload() {
    if (currentFileHandle_ >= 0) ::close(currentFileHandle_);
    currentFileHandle_ = -1;
    if (!uploadTemporaryPath_.empty()) ::unlink(uploadTemporaryPath_.c_str());
    uploadTemporaryPath_.clear();
    currentFile_.clear();
}

// A missing socket or read stream, or a socket no longer connected, counts as gone.
bool FtpConnection::clientStillConnected() const {
    auto* stream = connectionSocket_ ? connectionSocket_->getReadStream() : nullptr;
    if (!stream || !connectionSocket_->isConnected()) return false;
    // A client that went away closed both its connections: the end of the upload is then no
    // sign that it was whole.
    char probe;
    ssize_t n = ::recv(stream->nativeHandle(), &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    // One byte is peeked without blocking. Data waiting, or "would block", means the peer is still
    // there; 0 means it closed its side, and any other error counts as gone.
    return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR));
}

void FtpConnection::closeDataChannel() {
    if (dataConnection_) {
        // The member is emptied before the calls, so anything the close sets off sees no data
        // connection, and detaching first keeps the close from calling back into this.
        auto dc = std::move(dataConnection_);
        dataConnection_.reset();
        dc->setFtpConnection(nullptr);
        dc->closeConnection();
    }
    if (dataSocket_) {
        auto s = std::move(dataSocket_);
        dataSocket_.reset();
        s->setDelegate(nullptr);
        s->disconnect();
    }
}

// Called once a data connection exists: from STOR, from the accept handler and after an active
// connect.
void FtpConnection::dataConnectionReady() {
    if (!dataConnection_) return;
    if (transfer_ == Transfer::Receiving) {
        if (dataConnection_->peerEnded())
            confirmUpload();  // the client already closed: an empty file
        else
            dataConnection_->setConnectionState(FtpDataConnection::kAwaitingUpload);
    } else if (transfer_ == Transfer::Sending) {
        pumpOutgoing();
    }
}

// ---- Data connections

std::uint16_t FtpConnection::choosePasvDataPort() const {
    static std::atomic<unsigned> calls{0};
    timeval tv{};
    ::gettimeofday(&tv, nullptr);
    unsigned short seed[3];
    // The seconds fill two seed words, and the microseconds plus a step per call fill the third.
    seed[0] = static_cast<unsigned short>((static_cast<std::uint32_t>(tv.tv_sec) >> 16) & 0xffff);
    seed[1] = static_cast<unsigned short>(static_cast<std::uint32_t>(tv.tv_sec) & 0xffff);
    // Two calls within one microsecond would otherwise pick the same port.
    seed[2] = static_cast<unsigned short>((static_cast<std::uint32_t>(tv.tv_usec) + calls.fetch_add(1) * 7919u) & 0xffff);
    long r = ::nrand48(seed);
    // The result is 1024 + r % 64512, always in 1024..65535; r = 70000 gives 1024 + 5488 = 6512.
    return static_cast<std::uint16_t>(1024 + (r % 64512));
}

std::string FtpConnection::connectionAddress() const {
    return connectionSocket_ ? connectionSocket_->connectedHost().value_or("") : std::string();
}

bool FtpConnection::openDataSocket(unsigned port) {
    closeDataChannel();
    if (transferMode_ == kPassive || transferMode_ == kExtendedPassive) {
        auto local = connectionSocket_ ? connectionSocket_->localAddress() : std::nullopt;
        if (!local) {
            sendMessage("425 Can't open passive connection.");
            return true;
        }
        auto v4 = local->ipv4Bytes();
        // A 227 reply can carry only four address bytes, so a client on IPv6 must use EPSV.
        if (transferMode_ == kPassive && !v4) {
            sendMessage("425 Use EPSV on IPv6 connections.");
            return true;
        }
        // Listen on the address the client reached us on; a taken port means another try.
        std::shared_ptr<RunLoopSocket> listener;
        std::uint16_t chosen = 0;
        for (int attempt = 0; attempt < 32 && !listener; ++attempt) {
            // 31 random ports are tried. The last try asks for port 0, so the system picks a free
            // one, which is read back.
            chosen = attempt < 31 ? choosePasvDataPort() : 0;
            auto s = RunLoopSocket::make(this);
            if (s->acceptOnAddress(local->host(), chosen)) {
                listener = s;
                if (chosen == 0) chosen = s->localPort().value_or(0);
            }
        }
        if (!listener) {
            sendMessage("425 Can't open passive connection.");
            return true;
        }
        dataSocket_ = listener;
        dataPort_ = chosen;
        // The port goes out as two bytes: 6512 is sent as 25,112, since 25 × 256 + 112 = 6512.
        if (transferMode_ == kPassive)
            sendMessage(fnd::format("227 Entering Passive Mode (%u,%u,%u,%u,%d,%d)", (*v4)[0], (*v4)[1], (*v4)[2],
                                    (*v4)[3], chosen / 256, chosen % 256));
        else
            sendMessage(fnd::format("229 Entering Extended Passive Mode (|||%d|)", chosen));
        return true;
    }
    // Active: always to the address the control connection comes from.
    auto s = RunLoopSocket::make(this);
    // The target is the control connection's peer and not the host the client named; activeTarget
    // already required the two to match.
    if (!s->connectToHost(connectionAddress(), static_cast<std::uint16_t>(port))) {
        sendMessage(kCannotOpenData);
        return true;
    }
    dataSocket_ = s;
    dataPort_ = static_cast<std::uint16_t>(port);
    std::deque<fnd::Data> none;
    dataConnection_ = FtpDataConnection::make(s, this, none);
    if (transferMode_ == kActive)
        sendMessage("200 PORT command successful.");
    else if (transferMode_ == kLongActive)
        sendMessage("200 LPRT command successful.");
    else
        sendMessage("200 EPRT command successful.");
    dataConnectionReady();
    return true;
}

void FtpConnection::doPasv(const Args&) {
    if (transfer_ != Transfer::None) {
        sendMessage(kBusy);
        return;
    }
    // openDataSocket closes any earlier data channel, so each PASV or EPSV gets a fresh listener.
    transferMode_ = kPassive;
    openDataSocket(0);
}

void FtpConnection::doEpsv(const Args&) {
    if (transfer_ != Transfer::None) {
        sendMessage(kBusy);
        return;
    }
    transferMode_ = kExtendedPassive;
    openDataSocket(0);
}

// The client named an address for an active connection: only its own, only unprivileged ports
// (anything else would let it aim the server at other hosts or services).
bool FtpConnection::activeTarget(const std::string& family, const std::string& host, long port) {
    auto peer = connectionSocket_ ? connectionSocket_->connectedAddress() : std::nullopt;
    // Port 0 because only the host is compared here; the port is checked below.
    auto target = net::SocketAddress::fromNumeric(host, 0);
    // Family "1" must be an IPv4 literal and "2" an IPv6 one; PORT and LPRT pass the family their
    // own form implies.
    bool familyOk = (family == "1" && target && target->isIPv4()) || (family == "2" && target && target->isIPv6());
    if (!peer || !target || !familyOk || !target->sameHost(*peer)) {
        sendMessage(kForeignAddress);
        return false;
    }
    if (port < 1024) {
        sendMessage(kLowPort);
        return false;
    }
    return true;
}

void FtpConnection::doPort(const Args& args) {
    if (transfer_ != Transfer::None) {
        sendMessage(kBusy);
        return;
    }
    // Six numbers h1..h4,p1,p2 give the host h1.h2.h3.h4 and the port p1 × 256 + p2; 4,1 gives
    // port 1025.
    auto parts = args.size() > 1 ? fnd::split(args[1], ",") : std::vector<std::string>();
    long v[6];
    bool ok = parts.size() == 6;
    for (size_t i = 0; ok && i < 6; ++i) ok = parseNumber(parts[i], 0, 255, &v[i]);
    if (!ok) {
        sendMessage(kSyntaxError);
        return;
    }
    std::string host = fnd::format("%ld.%ld.%ld.%ld", v[0], v[1], v[2], v[3]);
    long port = v[4] * 256 + v[5];
    if (!activeTarget("1", host, port)) return;
    transferMode_ = kActive;
    openDataSocket(static_cast<unsigned>(port));
}

void FtpConnection::doLprt(const Args& args) {
    if (transfer_ != Transfer::None) {
        sendMessage(kBusy);
        return;
    }
    auto parts = args.size() > 1 ? fnd::split(args[1], ",") : std::vector<std::string>();
    std::vector<long> v;
    for (const auto& p : parts) {
        long n;
        if (!parseNumber(p, 0, 255, &n)) {
            v.clear();
            break;
        }
        v.push_back(n);
    }
    // af, address length, address bytes, port length 2, port bytes.
    bool v4 = v.size() == 9 && v[0] == 4 && v[1] == 4 && v[6] == 2;
    // The IPv4 form has 9 numbers (4, 4, four address bytes, 2, two port bytes) and the IPv6 form
    // 21 (6, 16, sixteen address bytes, 2, two port bytes).
    bool v6 = v.size() == 21 && v[0] == 6 && v[1] == 16 && v[18] == 2;
    if (!v4 && !v6) {
        sendMessage(kSyntaxError);
        return;
    }
    std::string host;
    if (v4) {
        host = fnd::format("%ld.%ld.%ld.%ld", v[2], v[3], v[4], v[5]);
    } else {
        // IPv6 is rebuilt as eight groups of two bytes in hexadecimal: bytes 32,1 give "2001".
        for (int i = 0; i < 16; i += 2) host += fnd::format("%s%lx", i ? ":" : "", v[2 + i] * 256 + v[3 + i]);
    }
    // In both forms the port is the last two numbers.
    long port = v[v.size() - 2] * 256 + v[v.size() - 1];
    if (!activeTarget(v4 ? "1" : "2", host, port)) return;
    transferMode_ = kLongActive;
    openDataSocket(static_cast<unsigned>(port));
}

void FtpConnection::doEprt(const Args& args) {
    if (transfer_ != Transfer::None) {
        sendMessage(kBusy);
        return;
    }
    const std::string arg = args.size() > 1 ? args[1] : std::string();
    // The argument's first character is the delimiter, so "|1|h|1025|" splits into "", "1", "h",
    // "1025" and "": five fields with the family at 1, the host at 2 and the port at 3.
    std::string delimiter = arg.empty() ? std::string("|") : arg.substr(0, 1);
    auto parts = fnd::split(arg, delimiter);
    long port = 0;
    // The port must be 1..65535; a missing or malformed argument gets 501.
    if (arg.empty() || parts.size() != 5 || !parseNumber(parts[3], 1, 65535, &port)) {
        sendMessage(kSyntaxError);
        return;
    }
    if (!activeTarget(parts[1], parts[2], port)) return;
    transferMode_ = kExtendedActive;
    openDataSocket(static_cast<unsigned>(port));
}

// ---- Socket delegate

void FtpConnection::onSocketDidAcceptNewSocket(RunLoopSocket& sock, const std::shared_ptr<RunLoopSocket>& newSocket) {
    if (&sock != dataSocket_.get() || dataConnection_) return;  // not kept: closed at once
    // Only the client itself may connect to its passive port.
    auto peer = newSocket->connectedAddress();
    auto client = connectionSocket_ ? connectionSocket_->connectedAddress() : std::nullopt;
    // A connection from any other host is not kept, and the listener stays open for the client's
    // own connection.
    if (!peer || !client || !peer->sameHost(*client)) return;
    auto self = shared_from_this();
    std::deque<fnd::Data> none;
    dataConnection_ = FtpDataConnection::make(newSocket, this, none);
    // One connection per passive port.
    auto listener = std::move(dataSocket_);
    dataSocket_.reset();
    listener->disconnect();
    dataConnectionReady();
}

bool FtpConnection::onSocketWillConnect(RunLoopSocket&) { return true; }

void FtpConnection::onSocketWillDisconnectWithError(RunLoopSocket& sock, const std::optional<fnd::Error>&) {
    if (&sock != connectionSocket_.get()) return;
    auto self = shared_from_this();
    // controlEnded_ stops the line loop; the server releases this connection later, in
    // onSocketDidDisconnect.
    controlEnded_ = true;
    // The client went away: an upload in progress keeps what arrived.
    endTransferFiles();
    closeDataChannel();
}

void FtpConnection::onSocketDidDisconnect(RunLoopSocket& sock) {
    if (&sock != connectionSocket_.get()) return;
    auto self = shared_from_this();
    // Handing the connection back to the server is the last step, and self keeps this alive until
    // that call returns.
    if (server_) server_->closeConnection(this);
}

}  // namespace korvane
