/*
 * Builds a worker's environment in steps (loop, log, stream, then the environment that binds them)
 * and undoes the earlier steps by hand when a later one fails. After success the environment owns
 * loop and log and this object keeps the stream, so Clean releases the environment before it
 * closes the file.
 */
#include "Shared/ZupThreadEnv.h"

#include <cstdio>
#include <string>

ZupThreadEnv::~ZupThreadEnv()
{
    // Called from a destructor, this reaches the Clean of this class, not an override in a derived
    // one.
    Clean();
}

zup_env* ZupThreadEnv::Init()
{
    return Init(nullptr, 0);
}

zup_env* ZupThreadEnv::Init(const char* file, int level)
{
    if (m_env != nullptr)
        return nullptr;
    zup_event_loop* loop = nullptr;
    if (zup_event_loop_new(&loop) != ZUP_ERR_SUCCESS)
        return nullptr;
    zup_log_t* log = nullptr;
    FILE* stream = nullptr;
    if (file != nullptr) {
        log = zup_log_new();
        if (log == nullptr) {
            (void)zup_event_loop_delete(loop);
            return nullptr;
        }
        const std::string path = std::string(file).substr(0, 1023);
        // Mode "w" empties an earlier file of that name.
        stream = std::fopen(path.c_str(), "w");
        if (stream != nullptr) {
            zup_log_set_timestamping(log, ZUP_LOG_SINK_STREAM, 1);
            zup_log_set_stream(log, stream);
            zup_log_set_threshold(log, ZUP_LOG_SINK_STREAM, level);
        }
    }
    zup_env* env = nullptr;
    // The ownership flags are set only after success, so until then loop, log and stream are
    // released here.
    if (zup_env_setup_local(&env, log, loop) != ZUP_ERR_SUCCESS) {
        (void)zup_event_loop_delete(loop);
        zup_log_delete(log);
        if (stream != nullptr)
            std::fclose(stream);
        return nullptr;
    }
    // The environment deletes the loop and log it holds when released.
    env->flags |= ZUP_ENV_FLAG_OWNS_LOG | ZUP_ENV_FLAG_OWNS_LOOP;
    m_env = env;
    m_logFile = stream;
    return env;
}

void ZupThreadEnv::Clean()
{
    if (m_env != nullptr) {
        zup_env_release(m_env);
        m_env = nullptr;
    }
    // The log is gone with the environment: nothing writes to the stream any more.
    if (m_logFile != nullptr) {
        std::fclose(m_logFile);
        m_logFile = nullptr;
    }
}
