#include "Shared/WizardLog.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <sys/stat.h>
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

// Guarded by the log mutex: whether the file's last line has ended; the file's size, its bound
// and whether the line saying the bound was reached has been written.
bool g_log_at_line_start = true;
size_t g_log_size = 0;
size_t g_log_limit = RFL_LOG_FILE_LIMIT;
bool g_log_full = false;

// Whether `bytes` more fit under the bound; at the first that do not, the file gets its last line.
bool roomFor(size_t bytes)
{
    if (!g_log_full && g_log_size + bytes <= g_log_limit)
        return true;
    if (!g_log_full) {
        g_log_full = true;
        const int written = std::fprintf(g_log_fp, "%sLog file bound of %zu bytes reached: later lines are left out\n",
                                         g_log_at_line_start ? "" : "\n", g_log_limit);
        g_log_size += written > 0 ? static_cast<size_t>(written) : 0;
        g_log_at_line_start = true;
    }
    return false;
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
        struct stat info {};
        g_log_size = fstat(fileno(g_log_fp), &info) == 0 ? static_cast<size_t>(info.st_size) : 0;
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
        char stamp[32] = {};
        if (g_log_at_line_start && text[at] != '\n') {
            timeText(stamp, sizeof(stamp));
            std::strcat(stamp, " ");
        }
        const size_t stampLength = std::strlen(stamp);
        if (!roomFor(stampLength + next - at))
            break;
        std::fputs(stamp, g_log_fp);
        std::fwrite(text + at, 1, next - at, g_log_fp);
        g_log_size += stampLength + next - at;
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
    g_log_full = false;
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

void log_set_file_limit(size_t bytes)
{
    std::lock_guard<std::mutex> lock(logMutex());
    g_log_limit = bytes != 0 ? bytes : RFL_LOG_FILE_LIMIT;
}
