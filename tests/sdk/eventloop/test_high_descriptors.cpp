// Descriptors of 1024 and more exist once the open-file limit is raised past FD_SETSIZE. None may
// enter a select() set: under _FORTIFY_SOURCE=2 an FD_SET there aborts ("bit out of range"), and
// without it memory past the set is overwritten. This program is built with _FORTIFY_SOURCE=2
// (the SDK's optimised builds are too) and runs in the AddressSanitizer stage.
#include "eventloop/zup_event_loop.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kHighDescriptor = 1500;

class HighDescriptors : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved_), 0);
        if (saved_.rlim_max != RLIM_INFINITY && saved_.rlim_max <= kHighDescriptor)
            GTEST_SKIP() << "the hard open-file limit is " << saved_.rlim_max;
        rlimit raised = saved_;
        raised.rlim_cur = 2048;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
        ASSERT_EQ(zup_socket_init_datagram(&low_, AF_INET), ZUP_ERR_SUCCESS);
        ASSERT_EQ(dup2(low_, kHighDescriptor), kHighDescriptor);
    }
    void TearDown() override
    {
        close(kHighDescriptor);
        zup_socket_close(&low_);
        setrlimit(RLIMIT_NOFILE, &saved_);
    }

    rlimit saved_{};
    zup_socket_t low_ = ZUP_SOCKET_INVALID;
};

TEST_F(HighDescriptors, RegistrationRefusesThem)
{
    zup_event_loop* loop = nullptr;
    ASSERT_EQ(zup_event_loop_new(&loop), ZUP_ERR_SUCCESS);
    for (int type : {ZUP_SOCKET_EVENT_READ, ZUP_SOCKET_EVENT_WRITE, ZUP_SOCKET_EVENT_EXCEPTION}) {
        EXPECT_EQ(zup_event_loop_socket_add(
                      loop, kHighDescriptor, type, [](int, zup_socket_t, int, void*) {}, nullptr),
                  ZUP_ERR_INVALIDPARAMETER);
        EXPECT_EQ(zup_event_loop_socket_remove(loop, kHighDescriptor, type), ZUP_ERR_INVALIDPARAMETER);
        EXPECT_EQ(zup_event_loop_socket_add(
                      loop, 1024, type, [](int, zup_socket_t, int, void*) {}, nullptr),
                  ZUP_ERR_INVALIDPARAMETER);
    }
    EXPECT_EQ(zup_event_loop_process(loop, &ZUP_UTIME_ZERO, nullptr), ZUP_ERR_SUCCESS);
    EXPECT_EQ(zup_event_loop_delete(loop), ZUP_ERR_SUCCESS);
}

TEST_F(HighDescriptors, WaitRefusesThem)
{
    zup_socket_t sockets[2] = {low_, kHighDescriptor};
    EXPECT_EQ(zup_sockets_wait_for_read(sockets, 2, &ZUP_UTIME_ZERO), ZUP_ERR_INVALIDPARAMETER);
    EXPECT_EQ(sockets[0], low_);
    EXPECT_EQ(zup_socket_wait_for_read(kHighDescriptor, &ZUP_UTIME_ZERO), ZUP_ERR_INVALIDPARAMETER);
}

TEST_F(HighDescriptors, NewSocketPastTheSetIsClosedAgain)
{
    // Fill every free descriptor below 1024, so the next socket gets 1024 or more.
    std::vector<int> fillers;
    for (;;) {
        const int filler = dup(low_);
        ASSERT_GE(filler, 0);
        if (filler >= 1024) {
            close(filler);
            break;
        }
        fillers.push_back(filler);
    }
    zup_socket_t s = ZUP_SOCKET_INVALID;
    EXPECT_EQ(zup_socket_init_datagram(&s, AF_INET), ZUP_ERR_MFILE);
    EXPECT_EQ(s, ZUP_SOCKET_INVALID);
    const int next = dup(low_);
    EXPECT_EQ(next, 1024); // the refused socket was closed again
    close(next);
    for (int filler : fillers)
        close(filler);
}

} // namespace
