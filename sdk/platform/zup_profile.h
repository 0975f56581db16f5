#pragma once
// The SDK is built twice from the same sources: for Reflasher, and in a smaller form for Halvard.
// ZUP_REFLASHER_BUILD tells the two apart (1 for Reflasher, 0 for Halvard).

#if defined(HALVARD_PROFILE_REFLASHER) && !defined(HALVARD_PROFILE_HALVARD)
#define ZUP_REFLASHER_BUILD 1
#elif defined(HALVARD_PROFILE_HALVARD) && !defined(HALVARD_PROFILE_REFLASHER)
#define ZUP_REFLASHER_BUILD 0
#else
#error "an SDK build names exactly one program profile (HALVARD_PROFILE_HALVARD or HALVARD_PROFILE_REFLASHER)"
#endif
