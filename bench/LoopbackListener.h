#pragma once
// A TCP listener on 127.0.0.1 at a port the system picks, for the benchmarks that put a
// peer on the network side of a line.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace zorv::bench {

// The listening socket, close-on-exec so that a program the benchmark starts does not
// hold the port; its port number in `port`.
inline int ListenOnLoopback(int& port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd, 1);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

}  // namespace zorv::bench
