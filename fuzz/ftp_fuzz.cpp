// Hostile command streams fed to one FTP control connection: lines split anywhere, any bytes.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "FtpConnection.h"
#include "FtpServer.h"
#include "fnd/RunLoop.h"
#include "FuzzSupport.h"

namespace {

struct World {
    std::string dir;
    std::unique_ptr<korvane::FtpServer> server;
    World() {
        dir = kvfuzz::scratchDir();
        std::filesystem::create_directories(dir + "/Documents/sub");
        server = std::make_unique<korvane::FtpServer>(0, dir + "/Documents", nullptr, "localhost");
        server->setUsername("u");
        server->setPassword("p");
        server->setChangeRoot(true);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    static World* world = new World();
    // A control socket that is not connected: replies queue up, nothing goes out.
    auto socket = korvane::RunLoopSocket::make();
    auto connection = korvane::FtpConnection::make(socket, world->server.get());
    const std::string login = "USER u\r\nPASS p\r\n";
    bool withLogin = size > 0 && (data[0] & 1);
    if (withLogin)
        connection->onSocketDidReadData(*socket, {reinterpret_cast<const std::uint8_t*>(login.data()), login.size()}, 0);
    // Feed in two pieces so lines get split across reads.
    size_t cut = size > 1 ? data[size - 1] % size : size;
    connection->onSocketDidReadData(*socket, {data, cut}, 0);
    connection->onSocketDidReadData(*socket, {data + cut, size - cut}, 0);
    fnd::RunLoop::current().runUntilIdle();
    connection.reset();
    fnd::RunLoop::current().runUntilIdle();
    return 0;
}
