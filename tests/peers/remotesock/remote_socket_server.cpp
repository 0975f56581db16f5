// Runs the remote-socket server for one client: listens on the local stream socket named on the
// command line, prints "ready", serves the first connection and ends when its standard input
// closes (or on SIGTERM).
#include "OSWRAP/oswrap.h"
#include "vsock/vsock_wrapped.h"
#include "vsockremote/vsock_remote_link.h"
#include "vsockremote/vsock_remote_server.h"

#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2 || std::strlen(argv[1]) >= sizeof(sockaddr_un::sun_path)) {
        std::fprintf(stderr, "usage: remote_socket_server SOCKET-PATH\n");
        return 2;
    }
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, argv[1]);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0) {
        std::perror("remote_socket_server");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    const int connection = ::accept(listener, nullptr, nullptr);
    if (connection < 0 || oswrap_init() != 0)
        return 1;
    T_VSOCK_REMOTE_FD_LINK link{connection};
    if (vsock_remoteServerStart(vsock_remoteFdLinkRead, vsock_remoteFdLinkWrite, &link) != 0)
        return 1;
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    (void)vsock_remoteServerStop();
    // The process ends next: layers left running go with it.
    (void)vsock_wrappedSocketEndModule();
    (void)oswrap_exit();
    ::close(connection);
    ::close(listener);
    return 0;
}
