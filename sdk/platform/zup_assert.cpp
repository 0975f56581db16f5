/*
 * Prints the failed condition with its function, file and line to stderr, then aborts the process.
 */
#include "platform/zup_assert.h"

#include <cstdio>
#include <cstdlib>

void zup_assert_fail(const char* function, const char* file, int line, const char* condition)
{
    std::fprintf(stderr, "%s: %s:%d: assertion failed: %s\n", function, file, line, condition);
    std::fflush(stderr);
    std::abort();
}
