/*
 * Finds a loopback TCP port for a server to use and tests whether a port accepts connections. Both
 * functions build their address with Loopback and close their socket before returning, so a chosen
 * port is not reserved for the caller.
 */
#include "testing/net/free_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace fixtures {

namespace {

// Port and address go in network byte order, as the socket calls expect.
sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

platform::files::Result<int> FreeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return platform::files::Fail(std::string("socket: ") + std::strerror(errno));
    sockaddr_in address = Loopback(0);
    socklen_t size = sizeof address;
    // After bind the local struct still holds port 0; getsockname fills in the number the kernel
    // chose.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        // Saved first because close may overwrite errno.
        int err = errno;
        ::close(fd);
        return platform::files::Fail(std::string("cannot pick a free port: ") + std::strerror(err));
    }
    ::close(fd);
    return static_cast<int>(ntohs(address.sin_port));
}

bool LoopbackPortAccepts(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address = Loopback(port);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

}  // namespace fixtures
