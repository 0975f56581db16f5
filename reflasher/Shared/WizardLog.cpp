#include "Shared/WizardLog.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unistd.h>

int g_log_enabled = 1;
char g_log_filename[RFL_LOG_FILENAME_SIZE] = {};
FILE* g_log_fp = nullptr;

namespace {

std::mutex& logMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The 24 characters of ctime() without its line end.
void timeText(char* out, size_t size)
{
    const time_t now = std::time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    std::strftime(out, size, "%a %b %e %H:%M:%S %Y", &local);
}

} // namespace

void log_printf(const char* format, ...)
{
    if (!g_log_enabled)
        return;
    std::lock_guard<std::mutex> lock(logMutex());
    va_list arguments;
    va_start(arguments, format);
    if (g_log_filename[0] == '\0') {
        std::vfprintf(stderr, format, arguments);
        va_end(arguments);
        return;
    }
    if (g_log_fp == nullptr) {
        g_log_fp = std::fopen(g_log_filename, "a");
        if (g_log_fp == nullptr) {
            const int error = errno;
            va_end(arguments);
            std::fprintf(stderr, "Logging failed: %s (%d), aborting\n", std::strerror(error), error);
            std::fflush(stderr);
            // Other threads may be inside the C library: leave without running exit handlers.
            _exit(EXIT_FAILURE);
        }
    }
    char stamp[32];
    timeText(stamp, sizeof(stamp));
    std::fprintf(g_log_fp, "%s ", stamp);
    std::vfprintf(g_log_fp, format, arguments);
    va_end(arguments);
    std::fflush(g_log_fp);
}

void log_set_file(const char* path)
{
    std::lock_guard<std::mutex> lock(logMutex());
    if (g_log_fp != nullptr) {
        std::fclose(g_log_fp);
        g_log_fp = nullptr;
    }
    g_log_filename[0] = '\0';
    if (path != nullptr) {
        std::strncpy(g_log_filename, path, sizeof(g_log_filename) - 1);
        g_log_filename[sizeof(g_log_filename) - 1] = '\0';
    }
}

void log_close_file()
{
    std::lock_guard<std::mutex> lock(logMutex());
    if (g_log_fp != nullptr) {
        std::fclose(g_log_fp);
        g_log_fp = nullptr;
    }
}
