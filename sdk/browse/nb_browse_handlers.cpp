// The resolved and lost handlers of the six DNS-SD types: TXT records decoded into the tree.
#include "browse/nb_browse_private.h"
#include "dnssd/nt_dnssd_txt.h"
#include "env/zup_log.h"
#include "text/nt_hex.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>

using namespace nbbrowse;

namespace {

// A TXT value as a NUL-terminated text (cut to the buffer).
void value_text(const unsigned char* value, uint32_t length, char* text, size_t size)
{
    // At most size - 1 bytes are taken, which keeps one for the terminator: a 20-byte value into a
    // 17-byte buffer gives its first 16 bytes. size must be at least 1, as size - 1 would wrap at
    // 0.
    const size_t n = length < size - 1 ? length : size - 1;
    memcpy(text, value, n);
    // TXT values carry a length and no terminator, so this byte is what lets sscanf and strcmp
    // read the copy.
    text[n] = '\0';
}

// The leading decimal digits of a value.
uint32_t leading_decimal(const unsigned char* value, uint32_t length)
{
    // Reading stops at the first byte that is not a digit, so "48000 Hz" gives 48000. An empty
    // value, or one that starts with another character, gives 0, which callers cannot tell from a
    // real 0. A number past 32 bits wraps.
    uint32_t number = 0;
    for (uint32_t i = 0; i < length && value[i] >= '0' && value[i] <= '9'; ++i)
        number = number * 10 + static_cast<uint32_t>(value[i] - '0');
    return number;
}

// At least the first number; missing parts are 0, each number cut to its field.
bool parse_version(const char* text, orvik_version* version)
{
    // The zeros stand for parts the text leaves out: "4.2" is read as 4.2.0.
    unsigned parts[3] = {0, 0, 0};
    // sscanf returns the number of parts read, or EOF (negative) for an empty text, so both "" and
    // "abc" fail here. The caller's version is then left untouched.
    if (sscanf(text, "%u.%u.%u", &parts[0], &parts[1], &parts[2]) < 1)
        return false;
    // Major and minor keep their low 8 bits and bugfix its low 16, so a major of 300 is stored as
    // 44.
    version->major = static_cast<uint8_t>(parts[0]);
    version->minor = static_cast<uint8_t>(parts[1]);
    version->bugfix = static_cast<uint16_t>(parts[2]);
    return true;
}

// The keys the handlers other than the media device's read, ignoring ASCII case as DNS-SD keys do.
struct Txt {
    // Borrowed from the handler's arguments, not copied, so a Txt must not outlive the call that
    // made it.
    const unsigned char* txt;
    uint16_t length;

    // 2 with a value, 1 key alone, 0 absent.
    int find(const char* key, const unsigned char** value, uint32_t* value_length) const
    {
        return txt_find(txt, length, key, true, value, value_length);
    }
    bool has_value(const char* key, const unsigned char** value, uint32_t* value_length) const
    {
        // A key with "=" and nothing after it passes here, with a length of 0; a key alone does
        // not.
        return find(key, value, value_length) == 2;
    }
    bool non_empty(const char* key, const unsigned char** value, uint32_t* value_length) const
    {
        // The order matters: the length is looked at only once a value has been found.
        return has_value(key, value, value_length) && *value_length > 0;
    }
};

// A tree error of the media, conmon or via device handler ("what"): logged and kept for the pass.
void tree_result(nb_browse* browse, zup_error_t result, const char* what, const char* name)
{
    // Success returns without touching pass_error, so a device added later in the pass does not
    // wipe out an earlier failure. Of several failures the last one stays.
    if (result == ZUP_ERR_SUCCESS)
        return;
    zup_log(log_of(browse), ZUP_LOGLEVEL_ERROR, "%s: Error adding %s \"%s\" to tree\n", "nb_browse_resolved", what,
            name);
    browse->pass_error = result;
}

// Unpacks the whole record and walks its pairs once, instead of looking up key by key. No key is
// required: whatever is missing or unreadable goes on as a zero version, an empty text or a null
// id, and the device is still entered.
void media_device_resolved(nb_resolve* resolve, const char* host, uint16_t, uint16_t txt_length,
                           const unsigned char* txt)
{
    nb_browse* browse = resolve->browse;
    zup_log(log_of(browse), ZUP_LOGLEVEL_DEBUG, "%s: Resolved media device \"%s\"\n", __func__, resolve->name);
    orvik_version crcp{}, crcp_min{}, router{};
    char router_info[NB_BROWSE_ROUTER_INFO_SIZE] = "";
    orvik_id64 mf{}, model{};
    bool have_mf = false, have_model = false;
    // Holds up to 32 pairs, the limit handed to the unpack call.
    nt_dnssd_txt_nvpair pairs[32];
    const int count = nt_dnssd_txt_unpack(pairs, 32, txt, txt_length);
    for (int i = 0; i < count; ++i) {
        uint32_t length = 0;
        const char* value = nt_dnssd_txt_nvpair_value(&pairs[i], &length);
        // A key alone has no value to decode and counts as absent.
        if (!value)
            continue;
        char text[256];
        // One TXT string is at most 255 bytes including its key, so a value fits in the 256 bytes
        // uncut.
        value_text(reinterpret_cast<const unsigned char*>(value), length, text, sizeof text);
        const char* key = nt_dnssd_txt_nvpair_name(&pairs[i]);
        // A failed parse leaves its target as it was, so the version is reset to zero here.
        // Without that, a repeated key with a bad second value would keep the first one. For
        // readable repeats the last wins.
        if (strcmp(key, "crcp_vers") == 0)
            crcp = parse_version(text, &crcp) ? crcp : orvik_version{};
        else if (strcmp(key, "crcp_min") == 0)
            crcp_min = parse_version(text, &crcp_min) ? crcp_min : orvik_version{};
        else if (strcmp(key, "router_vers") == 0)
            router = parse_version(text, &router) ? router : orvik_version{};
        else if (strcmp(key, "router_info") == 0)
            value_text(reinterpret_cast<const unsigned char*>(value), length, router_info, sizeof router_info);
        else if (strcmp(key, "mf") == 0)
            have_mf = orvik_id64_from_dnssd_text(&mf, text) == 1;
        else if (strcmp(key, "model") == 0)
            have_model = orvik_id64_from_dnssd_text(&model, text) == 1;
    }
    // The ids go as null pointers when absent or undecodable, which keeps "not advertised" apart
    // from an id of zeros. The versions have no such mark and are passed as zeros.
    const zup_error_t result = nb_browse_network_add_media_device_on_network(
        browse->network, resolve->network, resolve->name, host, &crcp, &crcp_min, &router, router_info,
        have_mf ? &mf : nullptr, have_model ? &model : nullptr, &browse->tree_changed_flag);
    tree_result(browse, result, "media device", resolve->name);
}

// Enters a channel or a label from one record. A name without '@', or a missing or empty "id",
// "rate" or "enc", drops the record with a log line and leaves pass_error alone; only a tree
// failure sets it. Host and port are not used.
void media_channel_resolved(nb_resolve* resolve, const char*, uint16_t, uint16_t txt_length, const unsigned char* txt)
{
    nb_browse* browse = resolve->browse;
    zup_log_t* log = log_of(browse);
    static const char* const kFunction = "nb_browse_media_channel_resolved";
    char channel_name[NB_BROWSE_NAME_SIZE];
    char device_name[NB_BROWSE_NAME_SIZE];
    // The instance name carries both parts, and the tree calls below take them separately, so
    // nothing can be entered without the split.
    if (!split_channel_name(resolve->name, channel_name, device_name)) {
        zup_log(log, ZUP_LOGLEVEL_ERROR, "%s: Browse error:... no '@' in name \"%s\"\n", kFunction, resolve->name);
        return;
    }
    const Txt record{txt, txt_length};
    const unsigned char* value = nullptr;
    uint32_t length = 0;
    if (!record.non_empty("id", &value, &length)) {
        zup_log(log, ZUP_LOGLEVEL_ERROR,
                "%s: Resolve error: txt record 'id' field missing or empty for channel \"%s\"\n", kFunction,
                resolve->name);
        return;
    }
    // Taken out before the next lookup, which reuses value and length. The number is cut to 16
    // bits: 65537 would become 1.
    const auto channel_id = static_cast<uint16_t>(leading_decimal(value, length));
    // Presence alone counts: "default" with or without a value marks the channel itself, and its
    // absence marks a label for the channel with this id.
    const bool is_default = record.find("default", &value, &length) != 0;
    orvik_formats formats{};
    if (!record.non_empty("rate", &value, &length)) {
        zup_log(log, ZUP_LOGLEVEL_ERROR,
                "%s: Resolve Error: txt record 'rate' field missing or empty for channel \"%s\"\n", kFunction,
                resolve->name);
        return;
    }
    formats.samplerate = leading_decimal(value, length);
    if (!record.non_empty("enc", &value, &length)) {
        zup_log(log, ZUP_LOGLEVEL_ERROR,
                "%s: Resolve Error: txt record 'enc' field missing or empty for channel \"%s\"\n", kFunction,
                resolve->name);
        return;
    }
    // The set holds what fits, in the advertised order; the rest is left out and the channel kept.
    uint32_t left_out = 0;
    // Splits at spaces. For "24 16" (length 5) the first item is bytes 0 to 2 and start moves to
    // 3; the second ends at 5, start becomes 6 and the loop ends.
    for (uint32_t start = 0; start <= length;) {
        uint32_t end = start;
        while (end < length && value[end] != ' ')
            ++end;
        // A refused encoding is only counted, so one warning after the loop covers them all.
        if (orvik_formats_add_encoding(&formats, static_cast<uint16_t>(leading_decimal(value + start, end - start))) !=
            ZUP_ERR_SUCCESS)
            ++left_out;
        // Steps over the space. After the last item this makes start length + 1, which is what
        // ends the loop.
        start = end + 1;
    }
    if (left_out != 0)
        zup_log(log, ZUP_LOGLEVEL_WARNING,
                "%s: Resolve warning: channel \"%s\" advertises more encodings than fit: %u left out\n", kFunction,
                resolve->name, static_cast<unsigned>(left_out));
    // Both calls take the same values; only the kind of entry differs. For a label, channel_name
    // is the label's own text and channel_id says which channel it belongs to.
    const zup_error_t result =
        is_default
            ? nb_browse_network_add_media_channel_on_network(browse->network, resolve->network, device_name,
                                                             channel_name, channel_id, &formats,
                                                             &browse->tree_changed_flag)
            : nb_browse_network_add_media_label_on_network(browse->network, resolve->network, device_name, channel_name,
                                                           channel_id, &formats, &browse->tree_changed_flag);
    // Does the work of tree_result, with the error's text added to the log line. The failure is
    // kept for the pass in the same way.
    if (result != ZUP_ERR_SUCCESS) {
        char text[ZUP_ERROR_MESSAGE_SIZE];
        zup_log(log, ZUP_LOGLEVEL_ERROR, "%s: Resolve error: failed to add network channel \"%s\": %s\n", kFunction,
                resolve->name, zup_error_message(result, text));
        browse->pass_error = result;
    }
    zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: finished\n", kFunction);
}

// An "id" of exactly 16 hexadecimal digits: 0 read, 1 missing or of another size, 2 short.
int read_device_id(const Txt& record, orvik_id64* id)
{
    const unsigned char* value = nullptr;
    uint32_t length = 0;
    // Checking for exactly 16 here means the copy below is never cut. A key alone, an empty value
    // and a value of 15 or 17 characters all give 1.
    if (!record.has_value("id", &value, &length) || length != 16)
        return 1;
    // 16 digits and the terminator.
    char text[17];
    value_text(value, length, text, sizeof text);
    // 16 digits make 8 bytes; any other count means the text did not convert in full.
    return nt_hex_to_bytes(text, id->data, 8) == 8 ? 0 : 2;
}

// The "id" (16 hexadecimal digits) and "process" keys that a conmon or via record must carry;
// false (logged) when the record is to be dropped.
bool read_instance(const Txt& record, const nb_resolve* resolve, const char* function, const char* kind,
                   orvik_instance_id* instance)
{
    // Fills instance as it goes: when "process" is missing the device id has already been written,
    // so the caller must not use instance after false.
    zup_log_t* log = log_of(resolve->browse);
    const int id = read_device_id(record, &instance->device_id);
    if (id != 0) {
        zup_log(log, ZUP_LOGLEVEL_ERROR,
                id == 1 ? "%s: Resolve Error: txt record 'id' field missing or empty for %s \"%s\"\n"
                        : "%s: Resolve Error: txt record 'id' field has insufficient data for %s \"%s\"\n",
                function, kind, resolve->name);
        return false;
    }
    const unsigned char* value = nullptr;
    uint32_t length = 0;
    // Only an empty or missing value is refused. One that is not a number is accepted and read as
    // 0.
    if (!record.non_empty("process", &value, &length)) {
        zup_log(log, ZUP_LOGLEVEL_ERROR,
                "%s: Resolve Error: txt record 'process' field missing or empty for %s \"%s\"\n", function, kind,
                resolve->name);
        return false;
    }
    // Cut to 16 bits, the size of the field.
    instance->process_id = static_cast<uint16_t>(leading_decimal(value, length));
    return true;
}

// Three degrees of strictness apply: "id" and "process" must be there; "vid" and "vba" may be
// missing, but a malformed one drops the record; a bad "mf" or "model" is treated as not
// advertised.
void conmon_device_resolved(nb_resolve* resolve, const char* host, uint16_t, uint16_t txt_length,
                            const unsigned char* txt)
{
    nb_browse* browse = resolve->browse;
    zup_log_t* log = log_of(browse);
    static const char* const kFunction = "nb_browse_conmon_device_resolved";
    const Txt record{txt, txt_length};
    orvik_instance_id instance{};
    if (!read_instance(record, resolve, kFunction, "conmon device", &instance))
        return;
    const unsigned char* value = nullptr;
    uint32_t length = 0;
    // Stays all zeros when the record has no "vid", and is passed to the tree in that form, unlike
    // the ids of "mf" and "model", which go as null.
    orvik_id64 vendor{};
    if (record.has_value("vid", &value, &length)) {
        char text[17];
        value_text(value, length, text, sizeof text);
        // The length is tested on the value as advertised, since the copy is cut to 16 characters
        // and would hide a longer one.
        if (length != 16) {
            zup_log(log, ZUP_LOGLEVEL_ERROR,
                    "%s: Resolve Error: txt record 'vid' field missing or empty for conmon device \"%s\"\n", kFunction,
                    resolve->name);
            return;
        }
        if (nt_hex_to_bytes(text, vendor.data, 8) != 8) {
            zup_log(log, ZUP_LOGLEVEL_ERROR,
                    "%s: Resolve Error: txt record 'vid' field has insufficient data for conmon device \"%s\"\n",
                    kFunction, resolve->name);
            return;
        }
    }
    uint32_t broadcast = 0;
    if (record.has_value("vba", &value, &length)) {
        char text[64];
        value_text(value, length, text, sizeof text);
        unsigned bytes[4];
        // All four numbers are needed; "10.0.0" yields three and drops the record.
        if (sscanf(text, "%u.%u.%u.%u", &bytes[0], &bytes[1], &bytes[2], &bytes[3]) != 4) {
            zup_log(log, ZUP_LOGLEVEL_ERROR,
                    "%s: Resolve Error: txt record 'vsb' field has invalid data for conmon device \"%s\"\n", kFunction,
                    resolve->name);
            return;
        }
        const uint8_t address[4] = {static_cast<uint8_t>(bytes[0]), static_cast<uint8_t>(bytes[1]),
                                    static_cast<uint8_t>(bytes[2]), static_cast<uint8_t>(bytes[3])};
        memcpy(&broadcast, address, 4);
    }
    orvik_id64 mf{}, model{};
    bool have_mf = false, have_model = false;
    if (record.has_value("mf", &value, &length)) {
        char text[64];
        value_text(value, length, text, sizeof text);
        // A value of 64 bytes or more was cut by the copy, while length still counts all of it.
        // The size test comes first so that the decoder never gets a length beyond the text.
        have_mf = length < sizeof text && orvik_id64_from_dnssd_text_prefix(&mf, text, length, 0) == 1;
    }
    if (record.has_value("model", &value, &length)) {
        char text[64];
        value_text(value, length, text, sizeof text);
        have_model = length < sizeof text && orvik_id64_from_dnssd_text_prefix(&model, text, length, 0) == 1;
    }
    zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: Adding conmon device \"%s\" (target_name='%s')\n", kFunction, resolve->name,
            host);
    const zup_error_t result = nb_browse_network_add_conmon_device_on_network(
        browse->network, resolve->network, resolve->name, host, &instance, &vendor, broadcast, have_mf ? &mf : nullptr,
        have_model ? &model : nullptr, &browse->tree_changed_flag);
    tree_result(browse, result, "conmon device", resolve->name);
}

// Shared by safe and upgrade mode; safe picks the version key, the messages and the tree call.
// Unlike the conmon and via handlers, it does not drop a record with a bad "id" or "process": it
// logs the problem and still enters the device.
void mode_device_resolved(nb_resolve* resolve, const char* host, const unsigned char* txt, uint16_t txt_length,
                          bool safe)
{
    nb_browse* browse = resolve->browse;
    zup_log_t* log = log_of(browse);
    static const char* const kFunction = "nb_browse_mode_device_resolved";
    const Txt record{txt, txt_length};
    const unsigned char* value = nullptr;
    uint32_t length = 0;
    // 0 when the key is missing or has no value, which looks the same as an advertised 0.
    const uint16_t version = record.has_value(safe ? "safe" : "upgr", &value, &length)
                                 ? static_cast<uint16_t>(leading_decimal(value, length))
                                 : 0;
    // Starts as zeros, so a missing "id" or "process" reaches the tree as 0.
    orvik_instance_id instance{};
    if (!record.has_value("id", &value, &length) || length != 16) {
        zup_log(
            log, ZUP_LOGLEVEL_ERROR,
            safe ? "%s: Resolve Error: txt record 'id' field missing or empty for safe mode conmon device \"%s\"\n"
                 : "%s: Resolve Error: txt record 'id' field missing or empty for upgrade mode conmon device \"%s\"\n",
            kFunction, resolve->name);
    } else {
        char text[17];
        value_text(value, length, text, sizeof text);
        if (nt_hex_to_bytes(text, instance.device_id.data, 8) != 8)
            zup_log(log, ZUP_LOGLEVEL_ERROR,
                    "%s: Resolve Error: txt record 'id' field has insufficient data for conmon device \"%s\"\n",
                    kFunction, resolve->name);
    }
    // Looked up whether or not the id was read, so one record can log both problems.
    if (record.non_empty("process", &value, &length))
        instance.process_id = static_cast<uint16_t>(leading_decimal(value, length));
    else
        zup_log(log, ZUP_LOGLEVEL_ERROR,
                "%s: Resolve Error: txt record 'process' field missing or empty for conmon device \"%s\"\n", kFunction,
                resolve->name);
    const zup_error_t result =
        safe ? nb_browse_network_add_safe_mode_device_on_network(browse->network, resolve->network, resolve->name, host,
                                                                 &instance, &browse->tree_changed_flag, version)
             : nb_browse_network_add_upgrade_mode_device_on_network(browse->network, resolve->network, resolve->name,
                                                                    host, &instance, &browse->tree_changed_flag,
                                                                    version);
    // Handled here and not in tree_result, as the message also names the network.
    if (result != ZUP_ERR_SUCCESS) {
        zup_log(log, ZUP_LOGLEVEL_ERROR,
                safe ? "%s: Error adding safe mode device \"%s\" on network %u to tree\n"
                     : "%s: Error adding upgrade mode device \"%s\" on network %u to tree\n",
                kFunction, resolve->name, resolve->network);
        browse->pass_error = result;
    }
}

void safe_mode_resolved(nb_resolve* resolve, const char* host, uint16_t, uint16_t txt_length, const unsigned char* txt)
{
    mode_device_resolved(resolve, host, txt, txt_length, true);
}

void upgrade_mode_resolved(nb_resolve* resolve, const char* host, uint16_t, uint16_t txt_length,
                           const unsigned char* txt)
{
    mode_device_resolved(resolve, host, txt, txt_length, false);
}

// A version key that must be there and read: 0 read, 1 missing or empty, 2 unreadable.
int read_version(const Txt& record, const char* key, orvik_version* version)
{
    const unsigned char* value = nullptr;
    uint32_t length = 0;
    // Missing and empty share one result, and version keeps the caller's value for it.
    if (!record.non_empty(key, &value, &length))
        return 1;
    char text[64];
    value_text(value, length, text, sizeof text);
    // One leading number is enough: "2" reads as 2.0.0, while "v2" gives 2.
    return parse_version(text, version) ? 0 : 2;
}

// The strictest of the handlers: "id", "process", "vers_min" and "vers_curr" must all be there and
// readable, or the record is dropped with a log line. It is also the one handler that uses the
// port.
void via_device_resolved(nb_resolve* resolve, const char* host, uint16_t port, uint16_t txt_length,
                         const unsigned char* txt)
{
    nb_browse* browse = resolve->browse;
    zup_log_t* log = log_of(browse);
    static const char* const kFunction = "nb_browse_via_device_resolved";
    // DNS-SD hands over the port in network byte order. Port 8080 arrives as the bytes 1f 90,
    // which a little-endian host would read as 36895 without the conversion.
    const uint16_t host_port = ntohs(port);
    const Txt record{txt, txt_length};
    orvik_instance_id instance{};
    // read_instance has already logged the reason.
    if (!read_instance(record, resolve, kFunction, "via device", &instance))
        return;
    orvik_version min_version{}, curr_version{};
    const int min_read = read_version(record, "vers_min", &min_version);
    if (min_read != 0) {
        zup_log(log, ZUP_LOGLEVEL_ERROR,
                min_read == 1
                    ? "%s: Resolve Error: txt record 'vers_min' field missing or empty for via device \"%s\"\n"
                    : "%s: Resolve Error: txt record 'vers_min' has invalid data for via device \"%s\"\n",
                kFunction, resolve->name);
        return;
    }
    const int curr_read = read_version(record, "vers_curr", &curr_version);
    if (curr_read != 0) {
        zup_log(log, ZUP_LOGLEVEL_ERROR,
                curr_read == 1
                    ? "%s: Resolve Error: txt record 'vcp_curr' field missing or empty for via device \"%s\"\n"
                    : "%s: Resolve Error: txt record 'vcp_curr' has invalid data for via device \"%s\"\n",
                kFunction, resolve->name);
        return;
    }
    zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: Adding via device \"%s\" (target_name='%s' target_port=%d)\n", kFunction,
            resolve->name, host, host_port);
    // The port goes to the tree in host order, and both versions are known to be read by now, so
    // they need no null form.
    const zup_error_t result =
        nb_browse_network_add_via_device_on_network(browse->network, resolve->network, resolve->name, host, host_port,
                                                    &instance, &min_version, &curr_version, &browse->tree_changed_flag);
    // Reached only for complete records; the early returns above do not mark the pass as failed.
    tree_result(browse, result, "via device", resolve->name);
}

// The result of the removal is dropped, as in the other lost handlers, so a lost advertisement
// does not set pass_error. A change is reported through tree_changed_flag.
void media_device_lost(nb_browse* browse, uint32_t network, const char* name)
{
    (void)nb_browse_network_remove_media_device_on_network(browse->network, network, name, &browse->tree_changed_flag);
}

// A lost advertisement brings a name but no TXT record, so the "default" key cannot tell a channel
// from a label here. The removal therefore goes to a call that covers both.
void media_channel_lost(nb_browse* browse, uint32_t network, const char* name)
{
    char channel_name[NB_BROWSE_NAME_SIZE];
    char device_name[NB_BROWSE_NAME_SIZE];
    // The resolved handler refuses such names too, so it has entered nothing that would need
    // removing.
    if (!split_channel_name(name, channel_name, device_name)) {
        zup_log(log_of(browse), ZUP_LOGLEVEL_ERROR, "%s: Browse error:... no '@' in name \"%s\"\n", __func__, name);
        return;
    }
    (void)nb_browse_network_remove_media_channel_or_label_on_network(browse->network, network, device_name,
                                                                     channel_name, &browse->tree_changed_flag);
}

void conmon_device_lost(nb_browse* browse, uint32_t network, const char* name)
{
    zup_log(log_of(browse), ZUP_LOGLEVEL_DEBUG, "%s: Removing conmon device \"%s\" from network %u\n", __func__, name,
            network);
    (void)nb_browse_network_remove_conmon_device_on_network(browse->network, network, name, &browse->tree_changed_flag);
}

// Safe and upgrade mode share a resolved handler but have separate removals, as each is entered by
// its own tree call.
void safe_mode_lost(nb_browse* browse, uint32_t network, const char* name)
{
    zup_log(log_of(browse), ZUP_LOGLEVEL_DEBUG, "%s: Removing safe mode device \"%s\" from network %u\n", __func__,
            name, network);
    (void)nb_browse_network_remove_safe_mode_device_on_network(browse->network, network, name,
                                                               &browse->tree_changed_flag);
}

void upgrade_mode_lost(nb_browse* browse, uint32_t network, const char* name)
{
    zup_log(log_of(browse), ZUP_LOGLEVEL_DEBUG, "%s: Removing upgrade mode device \"%s\" from network %u\n", __func__,
            name, network);
    (void)nb_browse_network_remove_upgrade_mode_device_on_network(browse->network, network, name,
                                                                  &browse->tree_changed_flag);
}

void via_device_lost(nb_browse* browse, uint32_t network, const char* name)
{
    zup_log(log_of(browse), ZUP_LOGLEVEL_DEBUG, "%s: Removing via device \"%s\" from network %u\n", __func__, name,
            network);
    (void)nb_browse_network_remove_via_device_on_network(browse->network, network, name, &browse->tree_changed_flag);
}

} // namespace

// Rows are found by position, so their order must follow nb_type_index. A limit of 32 accepts
// names of up to 31 characters; channels get 64 because their name holds both the channel and the
// device. The SAP row has null handlers, so test a row before calling through it.
const nb_index_info NB_INDEX_INFOS[NB_NUM_TYPE_INDEXES] = {
    {"media device", 0, "_netaudio-arc", "_netaudio-arc._udp.", media_device_resolved, media_device_lost, 32},
    {"media channel", 0, "_netaudio-chan", "_netaudio-chan._udp.", media_channel_resolved, media_channel_lost, 64},
    {"conmon device", 0, "_netaudio-cmc", "_netaudio-cmc._udp.", conmon_device_resolved, conmon_device_lost, 32},
    {"safe mode", 0, "_orvik-safe", "_orvik-safe._udp.", safe_mode_resolved, safe_mode_lost, 32},
    {"upgrade mode", 0, "_orvik-upgr", "_orvik-upgr._udp.", upgrade_mode_resolved, upgrade_mode_lost, 32},
    {"via device", 1, "_netaudio-via", "_netaudio-via._tcp.", via_device_resolved, via_device_lost, 32},
    {"aes67 device", 1, nullptr, nullptr, nullptr, nullptr, 0},
};

// The comparison includes the protocol and the trailing dot: "_netaudio-via._tcp." gives 5, but
// without the last dot it gives 7.
uint32_t nb_browse_index_for_service_name(const char* regtype)
{
    // A null regtype skips the loop. The test of the row's own regtype keeps strcmp off the SAP
    // row's null, so index 6 is never returned.
    for (uint32_t i = 0; regtype && i < NB_NUM_TYPE_INDEXES; ++i)
        if (NB_INDEX_INFOS[i].regtype && strcmp(NB_INDEX_INFOS[i].regtype, regtype) == 0)
            return i;
    // One past the last row, so the caller must check for it before using the result as an index.
    return NB_NUM_TYPE_INDEXES;
}
