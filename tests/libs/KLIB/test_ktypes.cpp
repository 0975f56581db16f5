/*
 * Checks that plain char is signed: byte 0xE9 must be negative.
 */
#include "KLIB/ktypes.h"
#include <gtest/gtest.h>

TEST(KTypes, PlainCharIsSigned)
{
    char c = static_cast<char>(0xE9);
    EXPECT_LT(c, 0);
}
