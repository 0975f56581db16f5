#pragma once
// Runs test code on the module engine's thread, as one of its request tasks, and waits for it:
// the engine's parts are engine-thread only, so a test reads and drives them from there.
#include "WaitUntil.h"
#include "fwupdate/nfu/src/nfa/nfa_main.h"
#include "fwupdate/nfu/src/nfa/nfa_task.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <future>

namespace nfatest {

// False when the engine does not run or did not get to it within timeoutMs.
inline bool onEngine(const std::function<void()>& work, int timeoutMs = 10000)
{
    struct Job {
        std::function<void()> work;
        std::promise<void> done;
    };
    auto* job = new Job{work, {}};
    std::future<void> done = job->done.get_future();
    auto procedure = [](nfa_tcb_t* task) -> u32 {
        Job* queued = nullptr;
        std::memcpy(&queued, nfa_task_get_work(task), sizeof(queued));
        queued->work();
        queued->done.set_value();
        delete queued;
        (void)nfa_task_delete(task);
        return 0;
    };
    if (nfa_main_queue_request(procedure, "test_on_engine", &job, sizeof(job)) != 0) {
        delete job;
        return false;
    }
    // A job the engine never ran is freed with the task list, not here: it may still run.
    return done.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready;
}

// Asks on the engine thread until the answer holds or timeoutMs have passed.
inline bool untilOnEngine(const std::function<bool()>& question, int timeoutMs = 15000)
{
    bool engineRan = true;
    const bool answered = testsupport::waitUntil(
        [&] {
            bool answer = false;
            engineRan = onEngine([&] { answer = question(); });
            return answer || !engineRan;
        },
        timeoutMs, [] {});
    return answered && engineRan;
}

} // namespace nfatest
