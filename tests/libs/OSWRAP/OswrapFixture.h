#pragma once
// Starts the task layer for each test and ends it afterwards. Tests delete their tasks before
// they end: ending the layer terminates every task left, and a dormant one takes 5000 ms.
#include "OSWRAP/oswrap.h"

#include <gtest/gtest.h>

class OswrapTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(oswrap_init(), OSWRAP_E_OK); }
    void TearDown() override { EXPECT_EQ(oswrap_exit(), OSWRAP_E_OK); }
};

// Waits (in 1 ms steps, at most 10 s) until the task is dormant again.
inline bool waitDormant(OSWRAP_ID id)
{
    for (int i = 0; i < 10000; ++i) {
        T_OSWRAP_RTSK report{};
        report.name = reinterpret_cast<char*>(~uintptr_t(0));
        if (oswrap_RefTsk(&report, id) == OSWRAP_E_OK && report.state == OSWRAP_TASK_STATE_DORMANT) {
            return true;
        }
        oswrap_WaiTsk(1);
    }
    return false;
}

inline T_OSWRAP_CTSK taskRecord(OSWRAP_TASK_ENTRY entry, const char* name)
{
    T_OSWRAP_CTSK create{};
    create.entry = entry;
    create.priority = 12;
    create.stackSize = 4096;
    create.name = name;
    return create;
}
