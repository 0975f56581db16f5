/*
 * Compares names without regard to case and passes printf-style log text, cut to a fixed buffer,
 * to the log owner's function.
 */
#include "conmon/conmon_seam.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>

int conmon_seam_name_equals(const char* a, const char* b)
{
    if (a == b)
        return 1;
    if (!a || !b)
        return 0;
    for (; *a && *b; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return 0;
    }
    // Reached when either string ends: "ab" and "abc" differ here.
    return *a == *b;
}

void conmon_seam_log(zup_log_t* log, int level, const char* format, ...)
{
    if (!log || !log->line)
        return;
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    log->line(log->context, level, text);
}
