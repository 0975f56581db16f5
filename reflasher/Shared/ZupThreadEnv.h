#pragma once
// The SDK environment of one worker thread: its own event loop and, optionally, its own log
// file. Lives on the worker's stack; released at the end of the thread's work.
#include "env/zup_env.h"

class ZupThreadEnv {
public:
    ZupThreadEnv() = default;
    virtual ~ZupThreadEnv();
    ZupThreadEnv(const ZupThreadEnv&) = delete;
    ZupThreadEnv& operator=(const ZupThreadEnv&) = delete;

    virtual zup_env* Init();
    // file NULL: the SDK's own log. A file that cannot be opened leaves the log without stream.
    // NULL when an environment is already held (which then stays) or one cannot be made.
    virtual zup_env* Init(const char* file, int level);
    virtual void Clean();

    zup_env* env() const { return m_env; }

private:
    zup_env* m_env = nullptr;
    FILE* m_logFile = nullptr;
};
