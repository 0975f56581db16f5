#pragma once
// Reflasher binds the BOOTP and TFTP ports and adds interface addresses. The program never
// changes its own executable: the install step grants the file capabilities
// cap_net_bind_service and cap_net_admin (setcap), or the program runs as root.

enum zup_auth_result : int {
    ZUP_AUTH_OK = 0,            // already privileged; nothing done
    ZUP_AUTH_INSTALLED = 1,     // done: restart the program
    ZUP_AUTH_CANCELLED = 2,     // the user cancelled
    ZUP_AUTH_FAILED = 3,        // no way to grant the rights from here
    ZUP_AUTH_WRITE_PROTECT = 4, // the executable could not be changed
};

// 0 when the effective user id is 0 or both capabilities are effective, else 2.
[[nodiscard]] int zup_auth_check_permissions();
// The program cannot grant itself capabilities: 0 when already privileged, else 3.
[[nodiscard]] int zup_auth_configure_permissions();
// Makes the real user and group ids equal to the effective ones: 0, or 2 when that fails
// ("Setuid failed" / "Setgid failed" and the system's error on standard error).
[[nodiscard]] int zup_auth_apply_permissions();
