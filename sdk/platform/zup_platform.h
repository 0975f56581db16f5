#pragma once
// Platform start and stop, the process's pseudo-random source, sleeping, the process id and a
// few memory and path helpers. No state but the random source.
#include "platform/zup_error.h"
#include "platform/zup_profile.h"

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// Seeds the random source; 0. Called at the shared environment's first set-up.
[[nodiscard]] zup_error_t zup_platform_startup();
// 0; nothing else.
[[nodiscard]] zup_error_t zup_platform_shutdown();

zup_error_t zup_sleep_ms(unsigned milliseconds);
// SYSTEM when the system refuses to yield.
[[nodiscard]] zup_error_t zup_yield();

#if ZUP_REFLASHER_BUILD
// The system's vendor ("Linux") and name (the kernel's name, "Linux"), and its version as
// "major.minor.maintenance" from the kernel release. INVALIDPARAMETER for a NULL buffer or one
// too small for the text and its terminator (the cut text is still written); SYSTEM when the
// version cannot be read or formatted.
[[nodiscard]] zup_error_t zup_os_get_vendor(char* buffer, size_t size);
[[nodiscard]] zup_error_t zup_os_get_name(char* buffer, size_t size);
[[nodiscard]] zup_error_t zup_os_get_version(char* buffer, size_t size);
#endif

// Seeds the generator from the system's entropy source (again at every platform start).
void zup_random32_init();
// 0 to 2147483647; seeds on first use. Safe from any thread.
uint32_t zup_random32();
// Whether the generator has been seeded.
bool zup_random32_is_seeded();

zup_error_t zup_pid_get(pid_t* pid);

// A heap copy of count bytes (free() it); NULL when memory runs out.
void* zup_memdup(const void* source, size_t count);
// The part after the last '/', the path itself without one, NULL for NULL. No copy.
const char* zup_basename(const char* path);
