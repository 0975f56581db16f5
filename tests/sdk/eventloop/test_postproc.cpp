/*
 * Checks jobs that are queued to run once at the end of a pass. Each job's context logs its name,
 * records the cause it was run with and compares the id it is given with the one returned when it
 * was queued. The tests follow the jobs through two lists that take turns: while one batch runs,
 * new jobs gather in the other for the next pass. The private header is needed to read the
 * capacities of these lists.
 */
#include "eventloop/zup_event_loop_private.h"

#include "LoopTestKit.h"

namespace {

using looptest::Journal;
using looptest::LoopTest;

struct Job {
    Journal* journal;
    std::string name;
    std::function<void(zup_event_loop*, zup_postproc_event_id)> action;
    // Neither 0 nor 1, so a job that never ran cannot pass for one that ran with either cause.
    unsigned cause = 99;
    zup_postproc_event_id id = ZUP_POSTPROC_EVENT_INVALID;
};

void run(unsigned cause, zup_event_loop* loop, zup_postproc_event_id id, void* context)
{
    auto* job = static_cast<Job*>(context);
    job->cause = cause;
    // The mark "!" stands for a nonzero cause, as given to jobs that run because the loop is being
    // deleted.
    job->journal->add(job->name + (cause ? "!" : ""));
    EXPECT_EQ(id, job->id);
    if (job->action)
        job->action(loop, id);
}

class ZupPostproc : public LoopTest {
public:
    // Public because a captureless socket callback below reaches it through a ZupPostproc pointer,
    // and protected access does not allow that from a derived test class.
    Job* queue(const std::string& name, std::function<void(zup_event_loop*, zup_postproc_event_id)> action = {})
    {
        jobs_.push_back(std::make_unique<Job>(Job{&journal_, name, std::move(action)}));
        Job* job = jobs_.back().get();
        EXPECT_EQ(zup_event_loop_postproc_add(loop_, &job->id, run, job), ZUP_ERR_SUCCESS);
        return job;
    }

    Journal journal_;
    std::vector<std::unique_ptr<Job>> jobs_;
};

TEST_F(ZupPostproc, IdsAlternateBetweenTheTwoLists)
{
    EXPECT_EQ(queue("a")->id, 1);
    EXPECT_EQ(queue("b")->id, 2);
    EXPECT_EQ(queue("c")->id, 3);
    ASSERT_EQ(pass(), ZUP_ERR_SUCCESS);
    EXPECT_EQ(journal_.text(), "a b c");
    // The second list numbers its jobs from 1 as well but with the top bit set: 0x80000001 read as
    // a signed 32-bit value is -2147483647. After the next pass the first list is in use again and
    // starts over at 1.
    EXPECT_EQ(queue("d")->id, -2147483647);
    EXPECT_EQ(queue("e")->id, -2147483646);
    ASSERT_EQ(pass(), ZUP_ERR_SUCCESS);
    EXPECT_EQ(queue("f")->id, 1);
}

TEST_F(ZupPostproc, SeventeenthJobDoublesTheList)
{
    for (int i = 0; i < 16; ++i)
        queue("j");
    EXPECT_EQ(loop_->postproc.lists[0].capacity, 16u);
    // Sixteen jobs fill the list exactly, so growth comes with the seventeenth, from 16 to 32.
    queue("j");
    EXPECT_EQ(loop_->postproc.lists[0].capacity, 32u);
    ASSERT_EQ(pass(), ZUP_ERR_SUCCESS);
    queue("k"); // list B starts at the larger capacity
    EXPECT_EQ(loop_->postproc.lists[1].capacity, 32u);
}

TEST_F(ZupPostproc, CancelWorksUntilTheJobHasRun)
{
    Job* kept = queue("kept");
    Job* cancelled = queue("cancelled");
    // A job is found only if id, function and context all match, so a stale or mistaken id cannot
    // cancel another owner's job.
    EXPECT_EQ(zup_event_loop_postproc_remove(loop_, cancelled->id, run, kept), ZUP_ERR_NOTFOUND); // wrong context
    EXPECT_EQ(zup_event_loop_postproc_remove(loop_, cancelled->id, run, cancelled), ZUP_ERR_SUCCESS);
    // Ids count from 1, so 0 is refused as an argument, while 7 is well formed but names no queued
    // job.
    EXPECT_EQ(zup_event_loop_postproc_remove(loop_, 0, run, cancelled), ZUP_ERR_INVALIDPARAMETER);
    EXPECT_EQ(zup_event_loop_postproc_remove(loop_, 7, run, cancelled), ZUP_ERR_NOTFOUND);
    ASSERT_EQ(pass(), ZUP_ERR_SUCCESS);
    EXPECT_EQ(journal_.text(), "kept");
    EXPECT_EQ(zup_event_loop_postproc_remove(loop_, kept->id, run, kept), ZUP_ERR_NOTFOUND);
}

TEST_F(ZupPostproc, EarlierJobCancelsALaterOneOfTheSameBatch)
{
    Job* later = nullptr;
    // later is captured by reference because it is queued, and so assigned, after this lambda is
    // made.
    queue("first", [&later](zup_event_loop* loop, zup_postproc_event_id) {
        // The batch is already running, yet a job whose turn has not come can still be cancelled.
        EXPECT_EQ(zup_event_loop_postproc_remove(loop, later->id, run, later), ZUP_ERR_SUCCESS);
    });
    later = queue("later");
    ASSERT_EQ(pass(), ZUP_ERR_SUCCESS);
    EXPECT_EQ(journal_.text(), "first");
}

TEST_F(ZupPostproc, JobQueuedByAJobRunsInTheNextPassWhichDoesNotWait)
{
    queue("outer", [this](zup_event_loop*, zup_postproc_event_id) { queue("inner"); });
    ASSERT_EQ(pass(), ZUP_ERR_SUCCESS);
    EXPECT_EQ(journal_.text(), "outer");
    zup_event_loop_stats stats{};
    const zup_utime long_wait{30, 0};
    ASSERT_EQ(zup_event_loop_process(loop_, &long_wait, &stats), ZUP_ERR_SUCCESS); // would block 30 s otherwise
    EXPECT_EQ(journal_.text(), "outer inner");
    // A zero limit means no wait at all: the waiting job must not be held back by the 30 s
    // allowed.
    EXPECT_FALSE(zup_utime_nonzero(&stats.wait_limit));
    EXPECT_EQ(stats.postprocs, 1u);
}

TEST_F(ZupPostproc, JobQueuedFromASocketCallbackRunsInTheSamePass)
{
    looptest::ReadableSocket readable(loop_);
    zup_socket_t socket = readable.socket();
    // The helper has already registered this socket for reading, so MUST_EXIST replaces its
    // callback and context rather than adding a second registration.
    ASSERT_EQ(
        zup_event_loop_socket_update(
            loop_, socket, ZUP_SOCKET_EVENT_READ,
            [](int, zup_socket_t, int, void* context) { static_cast<ZupPostproc*>(context)->queue("from socket"); },
            this, ZUP_EVENT_LOOP_UPDATE_MUST_EXIST),
        ZUP_ERR_SUCCESS);
    ASSERT_EQ(pass(), ZUP_ERR_SUCCESS);
    // Sockets are served before the queued jobs, so the job still makes it into this pass.
    EXPECT_EQ(journal_.text(), "from socket");
}

TEST_F(ZupPostproc, DeletedLoopRunsQueuedJobsWithCauseOne)
{
    Job* a = queue("a");
    Job* b = queue("b", [this](zup_event_loop* loop, zup_postproc_event_id) {
        // The sets are gone: nothing new can be registered, and a new job never runs.
        zup_timer_event* event = nullptr;
        const zup_utime delay{1, 0};
        EXPECT_EQ(zup_event_loop_timer_add_single(
                      loop, [](int, zup_timer_event*) {}, nullptr, &delay, nullptr, &event),
                  ZUP_ERR_INVALIDPARAMETER);
        EXPECT_EQ(zup_event_loop_process(loop, nullptr, nullptr), ZUP_ERR_INVALIDSTATE);
        // Queueing still succeeds during deletion, as queue() itself expects, but the journal
        // below shows that the job is dropped.
        queue("never");
    });
    ASSERT_EQ(zup_event_loop_delete(loop_), ZUP_ERR_SUCCESS);
    loop_ = nullptr;
    EXPECT_EQ(journal_.text(), "a! b!");
    EXPECT_EQ(a->cause, 1u);
    EXPECT_EQ(b->cause, 1u);
}

} // namespace
