#include "Shared/WizardLog.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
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

// Whether the file's last line has ended (guarded by the log mutex).
bool g_log_at_line_start = true;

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
    // The time prefix starts a line: an empty text (a status without words) writes nothing, and
    // a text that goes on a line begun earlier gets none.
    std::string formatted(256, '\0');
    va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(&formatted[0], formatted.size(), format, arguments);
    va_end(arguments);
    if (length >= static_cast<int>(formatted.size())) {
        formatted.resize(static_cast<size_t>(length) + 1);
        (void)std::vsnprintf(&formatted[0], formatted.size(), format, again);
    }
    va_end(again);
    if (length <= 0)
        return;
    const char* text = formatted.c_str();
    const size_t size = static_cast<size_t>(length);
    for (size_t at = 0; at < size;) {
        const char* end = static_cast<const char*>(std::memchr(text + at, '\n', size - at));
        const size_t next = end != nullptr ? static_cast<size_t>(end - text) + 1 : size;
        if (g_log_at_line_start && text[at] != '\n') {
            char stamp[32];
            timeText(stamp, sizeof(stamp));
            std::fprintf(g_log_fp, "%s ", stamp);
        }
        std::fwrite(text + at, 1, next - at, g_log_fp);
        g_log_at_line_start = text[next - 1] == '\n';
        at = next;
    }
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
    g_log_at_line_start = true;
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
