// Routing results, status mapping, names and format conversions.
#include "routing/src/nr_util.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

// The null text ends the list, since nr_error_message tests the text and not the code. New entries
// go before the last row.
const nr_result_string NR_RESULT_STRINGS[] = {
    {NR_RESULT_INVALID_HANDLE, "invalid handle"},
    {NR_RESULT_NO_MORE_HANDLES, "no more handles"},
    {NR_RESULT_CAPABILITIES_CHANGED, "capabilities changed"},
    {NR_RESULT_LABEL_IS_OWN_CANONICAL_NAME, "label error: the name is the canonical name of this channel"},
    {NR_RESULT_LABEL_IS_OTHER_CANONICAL_NAME, "label error: the name is the canonical name of another channel"},
    {NR_RESULT_LABEL_EXISTS_ON_OTHER_CHANNEL, "label error: the label exists on another channel"},
    {NR_RESULT_LABEL_DOES_NOT_EXIST, "label error: the label doesn't exist"},
    {0, nullptr},
};

// Indexed by property number, so the order matters. nr_device_property_to_string repeats the size
// 12 as its bound, and the two must change together.
const char* const NR_DEVICE_PROPERTY_NAMES[12] = {
    "TX_STATIC_LATENCY_NS", "TX_ERROR_LATENCY_NS",   "TX_FPP", "RX_LATENCY_NS", "RX_LATENCY_MAX_NS",
    "RX_LATENCY_MIN_NS",    "RX_LATENCY_NETWORK_NS", "RX_FPP", "RX_FPP_MIN",    "RX_FLOW_DEFAULT_SLOTS",
    "CLOCK_SUBDOMAIN_NAME", "NETWORK_LOOPBACK",
};

namespace {

// The position is the numeric device state, so the order must follow the state values.
const char* const STATE_NAMES[] = {"ERROR", "RESOLVING", "RESOLVED", "QUERYING", "ACTIVE"};
// Serves two lookups: the first six entries are also the component names, so a new component has
// to go before NAME and COMPONENT_COUNT has to grow with it.
const char* const CHANGE_NAMES[] = {
    "TXCHANNELS",
    "RXCHANNELS",
    "TXLABELS",
    "TXFLOWS",
    "RXFLOWS",
    "PROPERTIES",
    "NAME",
    "STATE",
    "STALE",
    "STATUS",
    "ADDRESSES",
    "RXFLOW_ERROR_FLAGS",
    "RXFLOW_EARLY_PACKETS",
    "RXFLOW_LATE_PACKETS",
    "RXFLOW_DROPPED_PACKETS",
    "RXFLOW_OUT_OF_ORDER_PACKETS",
    "RXFLOW_MAX_LATENCY",
};
// Limits component lookups to the first six names: index 6 is NAME as a change but UNKNOWN as a
// component.
const unsigned COMPONENT_COUNT = 6;

// Takes the array size from its type, and limit can only shorten the range, so a limit above the
// size cannot cause a read past the end.
template <size_t N>
const char* nameOf(const char* const (&names)[N], unsigned index, unsigned limit = N)
{
    return index < limit && index < N ? names[index] : "UNKNOWN";
}

} // namespace

// Looks in the routing table first and passes other codes to the common messages. The text buffer
// must hold ZUP_ERROR_MESSAGE_SIZE bytes.
char* nr_error_message(zup_error_t code, char* text)
{
    for (const nr_result_string* entry = NR_RESULT_STRINGS; entry->text; ++entry) {
        if (entry->code == code) {
            std::snprintf(text, ZUP_ERROR_MESSAGE_SIZE, "%s", entry->text);
            return text;
        }
    }
    return zup_error_message(code, text);
}

zup_error_t ngcp_status_to_zup_error(uint16_t status)
{
    if (status == 0x0001)
        return ZUP_ERR_SUCCESS;
    // This and the next status need an exact test before the mask, which drops the low four bits:
    // 0x0102 would become 0x0100 and be reported as INVALIDDATA.
    if (status == 0x0102)
        return ZUP_ERR_INVALIDPARAMETER;
    if (status == 0x0103)
        return NR_RESULT_LABEL_EXISTS_ON_OTHER_CHANNEL;
    // The mask also drops the top bit, so 0x8021 is treated as 0x0020 and gives MSGSIZE.
    switch (status & 0x7FF0) {
    case 0x0000:
        return ZUP_ERR_SUCCESS;
    case 0x0010:
        return ZUP_ERR_VERSION;
    case 0x0020:
        return ZUP_ERR_MSGSIZE;
    case 0x0030:
        return ZUP_ERR_NOTSUPPORTED;
    case 0x00F0:
        return ZUP_ERR_INVALIDSTATE;
    case 0x0100:
        return ZUP_ERR_INVALIDDATA;
    case 0x0110:
        return ZUP_ERR_MSGSIZE;
    default:
        return ZUP_ERR_FAULT;
    }
}

const char* nr_device_property_to_string(unsigned index)
{
    return index < 12 ? NR_DEVICE_PROPERTY_NAMES[index] : "?";
}

const char* nr_device_state_to_string(unsigned state)
{
    return nameOf(STATE_NAMES, state);
}

const char* nr_device_component_to_string(unsigned component)
{
    return nameOf(CHANGE_NAMES, component, COMPONENT_COUNT);
}

const char* nr_device_change_index_to_string(unsigned index)
{
    return nameOf(CHANGE_NAMES, index);
}

unsigned nr_read_crcp_channel_formats(const crcp_channel_format* format, orvik_formats* formats)
{
    orvik_formats_clear(formats);
    formats->samplerate = crcp_channel_format_rate(format);
    formats->native = crcp_channel_format_native_encoding(format);
    formats->native_pcm = crcp_channel_format_pcm_native(format);
    formats->pcm_map = crcp_channel_format_pcm_map(format);
    // A count beyond the list's room names only the encodings the list holds.
    unsigned room = format->capacity == 0 ? 1 : format->capacity;
    // A capacity of 0 still leaves room for one encoding, so a count of 5 lists one, while
    // capacity 3 lists three. The result is the number read, even if the set kept fewer.
    unsigned count = crcp_channel_format_encoding_count(format);
    unsigned listed = count < room ? count : room;
    for (unsigned i = 0; i < listed; ++i) {
        // A list longer than the set holds keeps what fits (TRUNCATED for the rest).
        (void)orvik_formats_add_encoding(formats, crcp_channel_format_encoding_at_index(format, i));
    }
    return listed;
}

// Without a native encoding there is nothing to prefer, and format is left untouched.
zup_error_t nr_get_preferred_format(const orvik_formats* formats, crcp_channel_format* format)
{
    if (orvik_formats_get_native_encoding(formats) == 0)
        return ZUP_ERR_INVALIDSTATE;
    crcp_channel_format_init(format);
    crcp_channel_format_set_rate(format, orvik_formats_get_samplerate(formats));
    crcp_channel_format_set_encoding(format, orvik_formats_get_native_encoding(formats));
    return ZUP_ERR_SUCCESS;
}

// Normalizes a range in place and returns 1 if it can be used. With limit 64, (0, 5) becomes 5 to
// 5, (3, 0) and (3, 100) become 3 to 64, and (0, 0) and (0, 70) are refused.
int nr_check_crcp_range(uint16_t* start, uint16_t* end, uint16_t limit)
{
    if (*start == 0) {
        if (*end == 0 || *end > limit)
            return 0;
        *start = *end;
        return 1;
    }
    if (*end == 0 || *end > limit)
        *end = limit;
    // A start past the limit fails here: (70, 0) has its end set to 64 and returns 0, so the
    // values count only when the result is 1.
    return *start <= *end ? 1 : 0;
}

zup_error_t nr_check_local_service_path(const char* path)
{
    if (!path || !path[0])
        return ZUP_ERR_INVALIDPARAMETER;
    // lstat does not follow a symbolic link at the path itself, so a link gives NOTSOCK even if it
    // leads to a socket.
    struct stat status {};
    // A path that does not exist is accepted; any other failure to read it is an access error.
    if (lstat(path, &status) != 0)
        return errno == ENOENT || errno == ENOTDIR ? ZUP_ERR_SUCCESS : ZUP_ERR_ACCES;
    if (!S_ISSOCK(status.st_mode))
        return ZUP_ERR_NOTSOCK;
    // The socket must belong to root or to the effective user of this process.
    if (status.st_uid != 0 && status.st_uid != geteuid())
        return ZUP_ERR_ACCES;
    return ZUP_ERR_SUCCESS;
}
