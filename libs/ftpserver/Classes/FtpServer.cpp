/*
 * Owns the listening socket, the list of control connections and the per-address login gates. Each
 * accepted socket becomes an FtpConnection, refused at once when its address already has enough
 * sessions that have not logged in. Sessions waiting for a login join their address's gate.
 * serveLoginGate judges them in order, and after a failure holds the rest of that address back for
 * a delay that doubles with repeated failures, resumed by a one-shot timer. Closed connections are
 * detached from the server rather than destroyed on the spot.
 */
#include "FtpServer.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "FtpConnection.h"
#include "FtpListing.h"
#include "fnd/Clock.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"

namespace korvane {

// A failed listen is kept in listenError_ rather than thrown, so the object still exists and
// isListening reports false; the port is cut to its low 16 bits, so 65537 would listen on 1.
FtpServer::FtpServer(unsigned port, const std::string& dir, FtpServerOwner* notifyObject,
                     const std::string& listenAddress)
    : notificationObject_(notifyObject), portNumber_(port) {
    createFtpCommandsDictionary();
    listenSocket_ = RunLoopSocket::make(this);
    fnd::Error error;
    if (!listenSocket_->acceptOnAddress(listenAddress, static_cast<std::uint16_t>(port & 0xffff), &error))
        listenError_ = error;
    // The folder with its links resolved; no change of the process's current directory, which
    // belongs to everybody in the process.
    std::string standardized = fnd::standardizingPath(dir);
    char resolved[PATH_MAX];
    // If realpath fails (for example a missing folder) the standardized path is kept unresolved;
    // the containment checks compare against this string.
    baseDir_ = ::realpath(standardized.c_str(), resolved) ? std::string(resolved) : standardized;
}

FtpServer::~FtpServer() { stopFtpServer(); }

void FtpServer::createFtpCommandsDictionary() {
    // Maps lowercase command words to handler names; rmd and dele share doDele.
    commands_ = {
        {"user", "doUser:"}, {"pass", "doPass:"}, {"quit", "doQuit:"},   {"list", "doList:"},
        {"nlst", "doNlst:"}, {"stat", "doStat:"}, {"feat", "doFeat:"},   {"ack", "doAck:"},
        {"pwd", "doPwd:"},   {"cwd", "doCwd:"},   {"cdup", "doCdUp:"},   {"noop", "doNoop:"},
        {"syst", "doSyst:"}, {"type", "doType:"}, {"opts", "doOpts:"},   {"pasv", "doPasv:"},
        {"epsv", "doEpsv:"}, {"port", "doPort:"}, {"lprt", "doLprt:"},   {"eprt", "doEprt:"},
        {"retr", "doRetr:"}, {"stor", "doStor:"}, {"dele", "doDele:"},   {"rmd", "doDele:"},
        {"mkd", "doMkdir:"}, {"size", "doSize:"}, {"mlst", "doMlst:"},   {"rnfr", "doRnfr:"},
        {"rnto", "doRnto:"},
    };
}

// Timers are invalidated before the gates go, so none fires into a stopped server.
void FtpServer::stopFtpServer() {
    if (listenSocket_) listenSocket_->disconnect();
    for (auto& [address, gate] : loginGates_)
        if (gate.timer) gate.timer->invalidate();
    loginGates_.clear();
    connectedSockets_.clear();
    // Each connection closes its sockets and files as it goes.
    auto dropped = std::move(connections_);
    connections_.clear();
    for (auto& c : dropped) c->detachFromServer();
    dropped.clear();
}

// Linear search by raw pointer; an unknown connection is ignored.
void FtpServer::closeConnection(FtpConnection* connection) {
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
        if (it->get() == connection) {
            auto keep = *it;  // the caller may be running inside it
            connections_.erase(it);
            keep->detachFromServer();
            return;
        }
    }
}

void FtpServer::didReceiveFileListChanged() {
    if (notificationObject_) notificationObject_->didReceiveFileListChanged();
}

std::string FtpServer::createList(const std::string& dirPath) const { return korvane::createList(dirPath, baseDir_); }

bool FtpServer::isListening() const { return listenSocket_ && listenSocket_->getListeningSocket() != nullptr; }

std::optional<std::uint16_t> FtpServer::listeningPort() const {
    return isListening() ? listenSocket_->localPort() : std::nullopt;
}

// Counts open sessions from the address that have not logged in; closing ones do not count against
// the limit.
int FtpServer::unloggedSessionsFrom(const std::string& address) const {
    int n = 0;
    for (const auto& c : connections_)
        if (c->peerHost() == address && !c->isLoggedIn() && !c->isClosing()) ++n;
    return n;
}

void FtpServer::onSocketDidAcceptNewSocket(RunLoopSocket&, const std::shared_ptr<RunLoopSocket>& newSocket) {
    // Sockets without a known peer address are all grouped under the same empty key.
    auto peer = newSocket->connectedAddress();
    const std::string address = peer ? peer->host() : std::string();
    // Many sessions from one address would each get their own guesses.
    const bool refuse = unloggedSessionsFrom(address) >= kMaxUnloggedPerAddress;
    connections_.push_back(FtpConnection::make(newSocket, this, refuse));
}

// ---- Logins, one address at a time

double FtpServer::loginDelayAfter(int failures) const {
    // The base delay holds for the first three failures, then doubles: failure 4 gives 2x, 5 gives
    // 4x, and 9 or more gives 64x.
    const int doublings = std::clamp(failures - 3, 0, 6);
    return loginFailureDelay_ * static_cast<double>(1 << doublings);
}

void FtpServer::awaitLoginTurn(const std::shared_ptr<FtpConnection>& connection) {
    const std::string address = connection->peerHost();
    // Idle gates are pruned once more than 256 addresses have one, but never while serving,
    // because serveLoginGate holds a reference into the map.
    if (!servingLoginGate_ && loginGates_.size() > 256) forgetIdleLoginGates();
    loginGates_[address].waiting.push_back(connection);
    // A login judged in there may let its session run the next PASS: the loop below takes it.
    if (!servingLoginGate_) serveLoginGate(address);
}

void FtpServer::serveLoginGate(const std::string& address) {
    auto it = loginGates_.find(address);
    if (it == loginGates_.end()) return;
    LoginGate& gate = it->second;
    servingLoginGate_ = true;
    double now = fnd::sharedClock()->now();
    // Failures older than kForgetLoginFailuresAfter are forgotten, so the delay starts again from
    // the base.
    if (gate.failures > 0 && now - gate.lastFailure >= kForgetLoginFailuresAfter) gate.failures = 0;
    while (!gate.waiting.empty() && now >= gate.openAt) {
        // Weak references: a closed session is not kept alive just to be judged.
        auto connection = gate.waiting.front().lock();
        gate.waiting.pop_front();
        if (!connection || connection->isClosing()) continue;  // gone before its turn: not judged
        // A failure is answered after the delay, and until then nothing else of the address is
        // judged: a right password can never be told from a wrong one sooner.
        const double failureDelay = loginDelayAfter(gate.failures + 1);
        if (connection->judgeLogin(failureDelay)) {
            gate.failures = 0;
        } else {
            ++gate.failures;
            gate.lastFailure = now;
            gate.openAt = now + failureDelay;
        }
        // Refreshed after judging; a failure has just moved openAt into the future, which ends the
        // loop.
        now = fnd::sharedClock()->now();
    }
    servingLoginGate_ = false;
    if (gate.timer) gate.timer->invalidate();
    gate.timer.reset();
    // Sessions still wait only when the gate is closed, so the timer fires at openAt and serving
    // resumes.
    if (!gate.waiting.empty()) {
        gate.timer = fnd::Timer::scheduled(gate.openAt - now, false, [this, address](fnd::Timer&) {
            serveLoginGate(address);
        });
    } else if (gate.failures == 0) {
        loginGates_.erase(it);
    }
}

// Removes gates with nobody waiting whose last failure is older than kForgetLoginFailuresAfter.
void FtpServer::forgetIdleLoginGates() {
    const double now = fnd::sharedClock()->now();
    for (auto it = loginGates_.begin(); it != loginGates_.end();) {
        const LoginGate& g = it->second;
        if (g.waiting.empty() && now - g.lastFailure >= kForgetLoginFailuresAfter)
            it = loginGates_.erase(it);
        else
            ++it;
    }
}

}  // namespace korvane
