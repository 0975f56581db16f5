// The two recursive locks of an archive: try-lock answers for the holder and for others.
#include "device/memory/MMSMutex.h"

#include "KLIB/klib_status.h"

#include <atomic>
#include <future>
#include <ostream>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Pointers to members let one test body run against either lock.
struct LockOps {
    const char* name;
    u32 (MMSMutex::*lock)();
    u32 (MMSMutex::*unlock)();
    u32 (MMSMutex::*tryLock)();
};

// gtest finds this overload by argument-dependent lookup and prints the name instead of the raw
// bytes of the pointers.
void PrintTo(const LockOps& ops, std::ostream* out)
{
    *out << ops.name;
}

class MutexTable : public ::testing::TestWithParam<LockOps> {};

TEST_P(MutexTable, HolderMayTakeItAgainOthersMayNot)
{
    const LockOps& ops = GetParam();
    MMSMutex mutex;
    ASSERT_EQ((mutex.*ops.lock)(), 0u);
    EXPECT_EQ((mutex.*ops.tryLock)(), 0u) << "recursive for the holder";
    // The holder has taken the lock twice, so one unlock still leaves it held.
    EXPECT_EQ((mutex.*ops.unlock)(), 0u);

    // launch::async forces a second thread. A deferred call would run inside get() on the holder's
    // own thread, where the recursive lock would be granted.
    const u32 fromOther = std::async(std::launch::async, [&] { return (mutex.*ops.tryLock)(); }).get();
    EXPECT_EQ(fromOther, KLIB_E_FAIL);

    EXPECT_EQ((mutex.*ops.unlock)(), 0u);
    const u32 afterRelease = std::async(std::launch::async, [&] {
                                 const u32 result = (mutex.*ops.tryLock)();
                                 // The thread that got the lock has to release it itself, before
                                 // it ends and before the mutex is destroyed.
                                 if (result == 0)
                                     (mutex.*ops.unlock)();
                                 return result;
                             }).get();
    EXPECT_EQ(afterRelease, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Locks, MutexTable,
    ::testing::Values(LockOps{"Parameter", &MMSMutex::prmLock, &MMSMutex::prmUnlock, &MMSMutex::prmTryLock},
                      LockOps{"Control", &MMSMutex::ctrlLock, &MMSMutex::ctrlUnlock, &MMSMutex::ctrlTryLock}),
    [](const ::testing::TestParamInfo<LockOps>& testInfo) { return std::string(testInfo.param.name); });

TEST(MutexPair, TheTwoLocksAreIndependent)
{
    MMSMutex mutex;
    mutex.prmLock();
    // The try-lock runs on another thread while this one holds the parameter lock. If both pairs
    // shared one mutex, it would be refused.
    EXPECT_EQ(std::async(std::launch::async,
                         [&] {
                             const u32 result = mutex.ctrlTryLock();
                             if (result == 0)
                                 mutex.ctrlUnlock();
                             return result;
                         })
                  .get(),
              0u);
    mutex.prmUnlock();
}

} // namespace
