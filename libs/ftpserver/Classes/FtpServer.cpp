#include "FtpServer.h"

#include <climits>
#include <cstdlib>

#include "FtpConnection.h"
#include "FtpListing.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"

namespace korvane {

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
    baseDir_ = ::realpath(standardized.c_str(), resolved) ? std::string(resolved) : standardized;
}

FtpServer::~FtpServer() { stopFtpServer(); }

void FtpServer::createFtpCommandsDictionary() {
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

void FtpServer::stopFtpServer() {
    if (listenSocket_) listenSocket_->disconnect();
    connectedSockets_.clear();
    // Each connection closes its sockets and files as it goes.
    auto dropped = std::move(connections_);
    connections_.clear();
    for (auto& c : dropped) c->detachFromServer();
    dropped.clear();
}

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

void FtpServer::onSocketDidAcceptNewSocket(RunLoopSocket&, const std::shared_ptr<RunLoopSocket>& newSocket) {
    connections_.push_back(FtpConnection::make(newSocket, this));
}

}  // namespace korvane
