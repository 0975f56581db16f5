#pragma once
// The start-up's privilege step with its boxes. False: the process is to end (status 0).
[[nodiscard]] bool runPrivilegeStep();
// Makes the real ids equal to the effective ones; false (after the box) when that fails.
[[nodiscard]] bool applyPrivileges();
