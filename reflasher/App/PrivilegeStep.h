#pragma once
// The start-up's privilege step with its boxes. False: the process is to end (status 0).
bool runPrivilegeStep();
// Makes the real ids equal to the effective ones; false (after the box) when that fails.
bool applyPrivileges();
