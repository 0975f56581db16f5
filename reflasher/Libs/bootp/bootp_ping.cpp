// The ping behind every free-address check: started directly with an argument vector, so the
// address is never read by a shell and a missing program is an error, not "no answer".
#include "Libs/bootp/bootp.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

zup_error_t bootp_check_ip_exist(const char* address, int* exists)
{
    const std::string program = bootp_ping_program();
    const char* argv[] = {program.c_str(), "-c", "1", "-W", "1", "-n", address, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Its report goes where the program's own diagnostics go.
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t child = -1;
    const int started = posix_spawn(&child, program.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        std::fprintf(stderr, "BOOTP: ERROR: invoking %s failed: %s\n", program.c_str(), std::strerror(started));
        return zup_error_from_system_error(started);
    }
    int status = 0;
    pid_t waited = -1;
    do {
        waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0) {
        const int error = errno;
        std::fprintf(stderr, "BOOTP: ERROR: wait failed: %s\n", std::strerror(error));
        return zup_error_from_system_error(error);
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::fprintf(stderr, "BOOTP: ping exit = %d\n", code);
    *exists = code == 0 ? 1 : 0;
    return ZUP_ERR_SUCCESS;
}
