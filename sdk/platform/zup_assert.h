#pragma once
// Broken internal invariants (a list node on the wrong list, a queue slot in use) are programming
// errors: the SDK stops there, naming the function, source file, line and condition. Checked in
// every build, NDEBUG or not; no input from a peer or a file may reach one.

[[noreturn]] void zup_assert_fail(const char* function, const char* file, int line, const char* condition);

#define ZUP_ASSERT(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            zup_assert_fail(__func__, __FILE__, __LINE__, #condition);                                                 \
    } while (0)
