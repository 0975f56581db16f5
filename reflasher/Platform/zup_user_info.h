#pragma once
// The real user's login name and home folder (its password entry), read while the real user id
// is still the user's.
#include <cstddef>

// NULL buf: a pointer to the system's copy. NULL for an unknown user or size 0.
const char* user_info_name(char* buf, size_t size);
// The home folder of the real user id's password entry in buf; NULL for a missing buffer, size 0,
// an unknown user or a folder that does not fit.
const char* user_info_home_directory(char* buf, size_t size);
