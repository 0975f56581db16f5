#pragma once
// The environment every SDK object is created with: where it logs and the event loop that drives
// it. One shared, counted environment serves the process (its first set-up starts the platform,
// its last release stops it); a thread that runs its own event loop makes a local environment of
// its own. An environment deletes exactly the log and loop it made itself.
//
// The shared environment and the virtual host name are process-wide: set up, use and release them
// from one thread at a time. Misuse of a release (a local environment released twice, an
// environment that is neither local nor the shared one) stops the process.
#include "env/zup_log.h"
#include "eventloop/zup_event_loop.h"
#include "platform/zup_error.h"

#include <cstddef>
#include <cstdint>

enum : uint32_t {
    ZUP_ENV_FLAG_LOCAL = 0x1,
    ZUP_ENV_FLAG_OWNS_LOG = 0x2,
    ZUP_ENV_FLAG_OWNS_LOOP = 0x4,
};

struct zup_env {
    zup_log_t* log;       // may be NULL (an environment without log)
    zup_event_loop* loop; // may be NULL
    uint32_t refcount;
    uint32_t flags;
};

// The virtual host name holds at most 255 characters.
#define ZUP_ENV_HOSTNAME_SIZE 256

// The shared environment; its first set-up starts the platform and makes an owned log.
[[nodiscard]] zup_error_t zup_env_setup(zup_env** env);
// The same, and the first set-up also makes an owned event loop.
[[nodiscard]] zup_error_t zup_env_setup_all(zup_env** env);
// The shared environment with the caller's log (NULL: a new owned one) and loop (not owned, NULL
// allowed). Only while it is not set up (else the process stops).
[[nodiscard]] zup_error_t zup_env_setup_internal(zup_env** env, zup_log_t* log, zup_event_loop* loop);
// A local environment; a missing log or loop is made and owned.
[[nodiscard]] zup_error_t zup_env_setup_local(zup_env** env, zup_log_t* log, zup_event_loop* loop);
[[nodiscard]] zup_error_t zup_env_setup_local_no_log(zup_env** env, zup_event_loop* loop);
void zup_env_release(zup_env* env);

// The shared environment only: an owned log or loop is deleted first; the new one is not owned.
[[nodiscard]] zup_error_t zup_env_set_log(zup_env* env, zup_log_t* log);
void zup_env_set_events(zup_env* env, zup_event_loop* loop);

// The shared environment while it is set up, else NULL.
zup_env* zup_env_get();
zup_log_t* zup_env_get_log(const zup_env* env);

// NULL or "" clears it.
void zup_env_set_hostname(const char* name);
// The virtual host name (TRUNCATED when it does not fit with its terminator), else the system's
// host name (0 whatever the system reports). Always terminated within size.
[[nodiscard]] zup_error_t zup_env_get_hostname(char* buffer, size_t size);
