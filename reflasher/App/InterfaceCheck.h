#pragma once
// The link-local check of the recovery road: every active, non-loopback interface with an IPv4
// address must hold one in 169.254.0.0/16, else a box names it and the check fails. When the
// interfaces cannot be listed, the user decides whether to go on.
[[nodiscard]] bool checkLinkLocalInterfaces();
