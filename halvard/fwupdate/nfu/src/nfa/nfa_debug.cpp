/*
 * Turns result codes and callback kinds into text, filters log output by level, translates SDK
 * errors into engine results and stops the program on a failed assertion. Result texts come from
 * one table, which is copied and sorted on first use and then searched by code. The log level is
 * the only state that changes after that; it is atomic, so it can be set on one thread while
 * another prints. Text lookups return a fixed "unknown" for codes outside their tables.
 */
#include "fwupdate/nfu/src/nfa/nfa_debug.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdlib>

namespace {

// One row of the result table. The text points into a string literal, so it stays valid for the
// whole run and is never freed.
struct ResultText {
    NFA_ERR code;
    const char* text;
};

// Builds a row from the constant's own name, so code and text cannot drift apart. Index 4 skips
// the leading "NFA_": NFA_ERR_PARAM is listed as "ERR_PARAM".
#define NFA_RESULT_ROW(name)                                                                                           \
    ResultText                                                                                                         \
    {                                                                                                                  \
        name, &(#name)[4]                                                                                              \
    }

// Table order as the engine has always listed them; lookups use a sorted copy.
const ResultText kResultTexts[] = {
    NFA_RESULT_ROW(NFA_ERR_NOERR),
    NFA_RESULT_ROW(NFA_ERR_DURATION_EXPIRE),
    NFA_RESULT_ROW(NFA_ERR_NO_INIT),
    NFA_RESULT_ROW(NFA_ERR_DUP_INIT),
    NFA_RESULT_ROW(NFA_ERR_TIMEOUT),
    NFA_RESULT_ROW(NFA_ERR_SETTING),
    NFA_RESULT_ROW(NFA_ERR_PARAM),
    NFA_RESULT_ROW(NFA_ERR_PROGRESS),
    NFA_RESULT_ROW(NFA_ERR_NOT_FOUND),
    NFA_RESULT_ROW(NFA_ERR_FILTER_COND),
    NFA_RESULT_ROW(NFA_ERR_BONJOUR_ABSENT),
    NFA_RESULT_ROW(NFA_ERR_CONMON_ABSENT),
    NFA_RESULT_ROW(NFA_ERR_INTERFACE_LOCKED),
    NFA_RESULT_ROW(NFA_ERR_INTERFACE_CHANGING),
    NFA_RESULT_ROW(NFA_ERR_INTERFACE_SAME),
    NFA_RESULT_ROW(NFA_ERR_NOT_UPDATING),
    NFA_RESULT_ROW(NFA_ERR_OVK_NOT_FOUND),
    NFA_RESULT_ROW(NFA_ERR_OVK_ACCESS),
    NFA_RESULT_ROW(NFA_ERR_OVK_CHKSUM),
    NFA_RESULT_ROW(NFA_ERR_OVK_FORMAT),
    NFA_RESULT_ROW(NFA_ERR_OVK_SIZE),
    NFA_RESULT_ROW(NFA_ERR_OVK_DEVICE_ID),
    NFA_RESULT_ROW(NFA_ERR_OVK_MANF_ID),
    NFA_RESULT_ROW(NFA_ERR_NOT_IMPREMENTED),
    NFA_RESULT_ROW(NFA_ERR_EXIT),
    NFA_RESULT_ROW(NFA_ERR_UNKNOWN),
    NFA_RESULT_ROW(NFA_ERR_OAPI_RANGE),
    NFA_RESULT_ROW(NFA_ERR_OAPI_BUFOVR),
    NFA_RESULT_ROW(NFA_ERR_OAPI_TIMEOUT),
    NFA_RESULT_ROW(NFA_ERR_OAPI_OTHER),
    NFA_RESULT_ROW(NFA_ERR_OAPI_UPGRADE_DEV_CODE_MISMATCH),
    NFA_RESULT_ROW(NFA_ERR_OAPI_UPGRADE_MANF_ID_MISMATCH),
    NFA_RESULT_ROW(NFA_ERR_OAPI_UPGRADE_MODEL_ID_MISMATCH),
    NFA_RESULT_ROW(NFA_ERR_OAPI_UPGRADE_OVK_FILE_MALFORMED),
    NFA_RESULT_ROW(NFA_ERR_OAPI_UPGRADE_OVK_BAD_CRC),
    NFA_RESULT_ROW(NFA_ERR_OAPI_UPGRADE_UNSUPPORTED_OPTIONS),
    NFA_RESULT_ROW(NFA_ERR_OAPI_UPGRADE_FLASH),
    NFA_RESULT_ROW(NFA_ERR_OAPI_UPGRADE_FLASH_ACCESS_FAILED),
    NFA_RESULT_ROW(NFA_ERR_OAPI_UPGRADE_DOWNLOAD_ERROR),
    NFA_RESULT_ROW(NFA_ERR_OAPI_UPGRADE_UNKOWN_FILE),
    NFA_RESULT_ROW(NFA_ERR_OAPI_UPGRADE_FILE_PERMISSION_DENIED),
    NFA_RESULT_ROW(NFA_ERR_OAPI_UPGRADE_NO_SUCH_SERVER),
    NFA_RESULT_ROW(NFA_ERR_OAPI_UPGRADE_SERVER_ACCESS_FAILED),
    NFA_RESULT_ROW(NFA_ERR_OAPI_UPGRADE_SERVER_TIMEOUT),
    NFA_RESULT_ROW(NFA_ERR_OAPI_UPGRADE_UNSUPPORTED_PROTOCOL),
    NFA_RESULT_ROW(NFA_ERR_OAPI_UPGRADE_FILENAME_TOO_LONG),
    NFA_RESULT_ROW(NFA_ERR_OAPI_UNKNOWN),
    NFA_RESULT_ROW(NFA_ERR_BIT_ERROR),
    NFA_RESULT_ROW(NFA_ERR_BIT_OAPI),
};
// Adding or removing a row breaks the build until this number is changed too.
static_assert(sizeof(kResultTexts) / sizeof(kResultTexts[0]) == 49, "49 engine results");

constexpr size_t kResultCount = sizeof(kResultTexts) / sizeof(kResultTexts[0]);

// Sorted once, thread-safely, on first use (signed order: the errors come before 0).
const std::array<ResultText, kResultCount>& sortedResultTexts()
{
    // The binary search in nfa_debug_error_to_string needs this same ascending signed order.
    // 0x8000 is -32768 and sorts first, 0xCFFF is -12289, then come 0 and 1, and 0x4000 (16384) is
    // last.
    static const std::array<ResultText, kResultCount> sorted = [] {
        std::array<ResultText, kResultCount> rows{};
        std::copy(std::begin(kResultTexts), std::end(kResultTexts), rows.begin());
        std::sort(rows.begin(), rows.end(), [](const ResultText& a, const ResultText& b) { return a.code < b.code; });
        return rows;
    }();
    return sorted;
}

// Indexed directly by callback kind, so the order must follow the NFA_CBACK_INF_ values, 0 to 9. A
// new kind needs a text here as well as a higher NFA_CBACK_INF_MAX.
const char* const kCallbackTexts[] = {
    "CBACK_INF_INIT",         "CBACK_INF_DEVICE_LIST",   "CBACK_INF_DEVICE", "CBACK_INF_DEVICE_STAT",
    "CBACK_INF_START_UPDATE", "CBACK_INF_UPDATE_STATUS", "CBACK_INF_REBOOT", "CBACK_INF_IF_LIST",
    "CBACK_INF_SET_IF",       "CBACK_INF_GET_IF",
};

// Relaxed access is enough, because the level guards no other data; a thread may just see a change
// slightly late.
std::atomic<int> m_log_level{2};

} // namespace

// At level 1 the stream pointer itself decides, so only calls passing stderr get through. A
// suppressed line returns 0, a printed one the result of vfprintf.
int nfa_debug_printf(FILE* stream, const char* format, ...)
{
    int level = m_log_level.load(std::memory_order_relaxed);
    if (level == 0 || (level == 1 && stream != stderr)) {
        return 0;
    }
    va_list arguments;
    va_start(arguments, format);
    int written = std::vfprintf(stream, format, arguments);
    va_end(arguments);
    // Flushing after each line keeps the output from sitting in a buffer if the program later
    // aborts.
    std::fflush(stream);
    return written;
}

// Accepts 0 to 2; anything else ends the program through NFA_ASSERT, so callers must check outside
// input first, as the console does. The cast makes a negative level fail the same comparison.
int nfa_debug_set_log_level(int level)
{
    NFA_ASSERT((unsigned)level < MAX_NFA_LOG_LEVEL);
    m_log_level.store(level, std::memory_order_relaxed);
    return 0;
}

int nfa_debug_get_log_level()
{
    return m_log_level.load(std::memory_order_relaxed);
}

// Accepts a code either sign-extended or as its plain 16-bit value: -32763 and 0x8005 (32773) both
// give "ERR_PARAM".
const char* nfa_debug_error_to_string(int code)
{
    const auto& rows = sortedResultTexts();
    NFA_ERR wanted = static_cast<NFA_ERR>(code);
    // Rejects values that do not fit 16 bits. Without this, the internal value 0x80000001 would be
    // cut to 1 and read as "ERR_DURATION_EXPIRE".
    if (static_cast<int>(wanted) != code && static_cast<int>(static_cast<u16>(wanted)) != code) {
        return "unknown";
    }
    // The search yields the first row not below the wanted code, so equality still has to be
    // checked: 0x8010 is not listed and lands on the row of 0x8101.
    auto found = std::lower_bound(rows.begin(), rows.end(), wanted,
                                  [](const ResultText& row, NFA_ERR value) { return row.code < value; });
    return found != rows.end() && found->code == wanted ? found->text : "unknown";
}

const char* nfa_debug_cback_to_string(int kind)
{
    if (kind < 0 || kind > NFA_CBACK_INF_MAX) {
        return "unknown";
    }
    return kCallbackTexts[kind];
}

const char* nfa_debug_zup_to_string(zup_error_t code)
{
    // One buffer per thread: the facade's thread and the engine thread may both report.
    thread_local char text[ZUP_ERROR_MESSAGE_SIZE];
    return zup_error_message(code, text);
}

// Takes a bare reason or a whole internal result from nfa_from_zup, since the mask drops the
// failure bit. The mapping loses detail: SDK errors without a case of their own all become
// NFA_ERR_OAPI_OTHER.
NFA_ERR nfa_error_oapi2nfa(u32 reason)
{
    switch (reason & 0xFFFFu) {
    case NFA_SDK_REASON_BASE + ZUP_ERR_SUCCESS:
        return NFA_ERR_NOERR;
    case NFA_SDK_REASON_BASE + ZUP_ERR_TIMEDOUT:
        return NFA_ERR_OAPI_TIMEOUT;
    case NFA_SDK_REASON_BASE + ZUP_ERR_RANGE:
        return NFA_ERR_OAPI_RANGE;
    case NFA_SDK_REASON_BASE + ZUP_ERR_NOBUFS:
        return NFA_ERR_OAPI_BUFOVR;
    default:
        return NFA_ERR_OAPI_OTHER;
    }
}

// Writes straight to standard error instead of through nfa_debug_printf, so log level 0 cannot
// hide the message. The flush comes first because abort need not write out buffered streams.
void nfa_assert_failed(const char* condition, const char* function, const char* file, int line)
{
    std::fprintf(stderr, "Assertion failed: (%s), function %s, file %s, line %d.\n", condition, function, file, line);
    std::fflush(stderr);
    std::abort();
}
