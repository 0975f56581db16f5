/*
 * Creates, hands out and releases environments, each pairing a log with an event loop. The shared
 * one is a static object whose refcount says whether it is set up; local ones are heap objects
 * with a fixed count of 1. Flag bits record which log and loop an environment made, and release
 * and the setters delete only those. Each successful set-up needs one release, and local
 * environments neither start nor stop the platform.
 */
#include "env/zup_env.h"

#include "platform/zup_assert.h"
#include "platform/zup_platform.h"
#include "platform/zup_string.h"
#include "socket/zup_resolve.h"

#include <new>

namespace {

zup_env the_env{};
char g_virtual_hostname[ZUP_ENV_HOSTNAME_SIZE];

// Deletes what the environment owns and clears those fields and bits.
void dropOwned(zup_env* env)
{
    if (env->flags & ZUP_ENV_FLAG_OWNS_LOOP) {
        ZUP_ASSERT(zup_event_loop_delete(env->loop) == ZUP_ERR_SUCCESS);
        env->loop = nullptr;
    }
    if (env->flags & ZUP_ENV_FLAG_OWNS_LOG) {
        zup_log_delete(env->log);
        env->log = nullptr;
    }
    env->flags &= ~(ZUP_ENV_FLAG_OWNS_LOG | ZUP_ENV_FLAG_OWNS_LOOP);
}

// Only a call that finds refcount 0 builds anything; later ones just add to the count, so asking
// for a loop then makes none. New parts stay in locals until all of them exist, so a failed set-up
// leaves the_env unchanged.
zup_error_t setupShared(zup_env** env, bool withLoop)
{
    if (!env)
        return ZUP_ERR_INVALIDPARAMETER;
    if (the_env.refcount == 0) {
        zup_error_t result = zup_platform_startup();
        if (result != ZUP_ERR_SUCCESS)
            return result;
        zup_log_t* log = zup_log_new();
        if (!log)
            return ZUP_ERR_NOMEMORY;
        zup_event_loop* loop = nullptr;
        if (withLoop) {
            result = zup_event_loop_new(&loop);
            if (result != ZUP_ERR_SUCCESS) {
                zup_log_delete(log);
                return result;
            }
        }
        the_env.log = log;
        the_env.flags = ZUP_ENV_FLAG_OWNS_LOG;
        if (withLoop) {
            the_env.loop = loop;
            the_env.flags |= ZUP_ENV_FLAG_OWNS_LOOP;
        }
    }
    the_env.refcount += 1;
    *env = &the_env;
    return ZUP_ERR_SUCCESS;
}

// makeLog separates the two meanings of a null log: make an owned one, or go without.
zup_error_t setupLocal(zup_env** env, zup_log_t* log, bool makeLog, zup_event_loop* loop)
{
    if (!env)
        return ZUP_ERR_INVALIDPARAMETER;
    auto* made = new (std::nothrow) zup_env{};
    if (!made)
        return ZUP_ERR_NOMEMORY;
    made->flags = ZUP_ENV_FLAG_LOCAL;
    made->refcount = 1;
    made->log = log;
    if (!log && makeLog) {
        made->log = zup_log_new();
        if (!made->log) {
            delete made;
            return ZUP_ERR_NOMEMORY;
        }
        made->flags |= ZUP_ENV_FLAG_OWNS_LOG;
    }
    made->loop = loop;
    if (!loop) {
        const zup_error_t result = zup_event_loop_new(&made->loop);
        if (result != ZUP_ERR_SUCCESS) {
            made->loop = nullptr;
            // An ownership bit is set only once its object exists, so this deletes a log made
            // above but leaves a caller's log alone.
            dropOwned(made);
            delete made;
            return result;
        }
        made->flags |= ZUP_ENV_FLAG_OWNS_LOOP;
    }
    *env = made;
    return ZUP_ERR_SUCCESS;
}

} // namespace

zup_error_t zup_env_setup(zup_env** env)
{
    return setupShared(env, false);
}

zup_error_t zup_env_setup_all(zup_env** env)
{
    return setupShared(env, true);
}

zup_error_t zup_env_setup_internal(zup_env** env, zup_log_t* log, zup_event_loop* loop)
{
    ZUP_ASSERT(the_env.refcount == 0);
    if (the_env.refcount != 0)
        return ZUP_ERR_INVALIDSTATE;
    const zup_error_t result = zup_platform_startup();
    if (result != ZUP_ERR_SUCCESS)
        return result;
    the_env.flags = 0;
    the_env.log = log;
    if (!log) {
        the_env.log = zup_log_new();
        if (!the_env.log)
            return ZUP_ERR_NOMEMORY;
        the_env.flags |= ZUP_ENV_FLAG_OWNS_LOG;
    }
    // A null loop stays null here, unlike in a local environment, where one is made.
    the_env.loop = loop;
    the_env.refcount = 1;
    if (env)
        *env = &the_env;
    return ZUP_ERR_SUCCESS;
}

zup_error_t zup_env_setup_local(zup_env** env, zup_log_t* log, zup_event_loop* loop)
{
    return setupLocal(env, log, true, loop);
}

zup_error_t zup_env_setup_local_no_log(zup_env** env, zup_event_loop* loop)
{
    return setupLocal(env, nullptr, false, loop);
}

void zup_env_release(zup_env* env)
{
    ZUP_ASSERT(env != nullptr);
    if (env->flags & ZUP_ENV_FLAG_LOCAL) {
        ZUP_ASSERT(env->refcount == 1);
        dropOwned(env);
        *env = zup_env{};
        delete env;
        return;
    }
    ZUP_ASSERT(env == &the_env);
    ZUP_ASSERT(the_env.refcount > 0);
    the_env.refcount -= 1;
    if (the_env.refcount > 0)
        return;
    // Owned objects go before the platform stops. After three set-ups only the third release gets
    // here.
    dropOwned(&the_env);
    (void)zup_platform_shutdown();
}

zup_error_t zup_env_set_log(zup_env* env, zup_log_t* log)
{
    if (!env || !log)
        return ZUP_ERR_INVALIDPARAMETER;
    ZUP_ASSERT(env == &the_env);
    // The old log is deleted before the new pointer is stored, so the argument must not be the
    // owned log itself. The new one stays the caller's to delete.
    if (env->flags & ZUP_ENV_FLAG_OWNS_LOG) {
        zup_log_delete(env->log);
        env->flags &= ~ZUP_ENV_FLAG_OWNS_LOG;
    }
    env->log = log;
    return ZUP_ERR_SUCCESS;
}

void zup_env_set_events(zup_env* env, zup_event_loop* loop)
{
    ZUP_ASSERT(env == &the_env);
    if (env->flags & ZUP_ENV_FLAG_OWNS_LOOP) {
        ZUP_ASSERT(zup_event_loop_delete(env->loop) == ZUP_ERR_SUCCESS);
        env->flags &= ~ZUP_ENV_FLAG_OWNS_LOOP;
    }
    env->loop = loop;
}

zup_env* zup_env_get()
{
    // The object is static, so the count decides. No reference is added: the result is usable only
    // until the last release.
    return the_env.refcount > 0 ? &the_env : nullptr;
}

zup_log_t* zup_env_get_log(const zup_env* env)
{
    return env ? env->log : nullptr;
}

void zup_env_set_hostname(const char* name)
{
    zup_char_lcpy(g_virtual_hostname, name ? name : "", sizeof g_virtual_hostname);
}

zup_error_t zup_env_get_hostname(char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return ZUP_ERR_INVALIDPARAMETER;
    // The returned length must be below size to leave room for the terminator: a 3-character name
    // succeeds with size 4 and gives TRUNCATED with size 3.
    if (g_virtual_hostname[0] != '\0')
        return zup_char_lcpy(buffer, g_virtual_hostname, size) < size ? ZUP_ERR_SUCCESS : ZUP_ERR_TRUNCATED;
    // Reads the whole name and cuts it here: glibc leaves a name cut to a short buffer unterminated.
    (void)zup_inet_get_host_name(buffer, size);
    return ZUP_ERR_SUCCESS;
}
