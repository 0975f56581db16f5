// Feeds arbitrary text to the readers of identifiers, versions, subscriptions and names. Each must
// stay inside its text and its output fields, and what is read must print back to the same value.
#include "common/orvik_id.h"
#include "common/orvik_names.h"
#include "common/orvik_version.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Aborting gives the fuzzer a crash to report and, unlike assert, still works when NDEBUG is
// defined.
void require(bool condition)
{
    if (!condition)
        std::abort();
}

bool terminatedWithin(const char* field, size_t size)
{
    return std::memchr(field, '\0', size) != nullptr;
}

// Prints an accepted identifier in two forms, through one shared buffer, and reads each back with
// the same parser. The prefix read runs even when the full read refused the text. Its two numbers
// come from the selector: 0xC5 gives 197 % 24 = 5 and 197 >> 6 = 3.
void identifiers(const char* text, uint8_t selector)
{
    orvik_id64 id{};
    char printed[ORVIK_ID64_DNSSD_TEXT_SIZE];
    if (orvik_id64_from_dnssd_text(&id, text)) {
        orvik_id64 again{};
        require(orvik_id64_from_dnssd_text(&again, orvik_id64_to_dnssd_text(&id, printed)) == 1);
        require(orvik_id64_equals(&id, &again));
        require(orvik_id64_from_dnssd_text(&again, orvik_id64_to_dnssd_hex(&id, printed)) == 1);
        require(orvik_id64_equals(&id, &again));
    }
    (void)orvik_id64_from_dnssd_text_prefix(&id, text, selector % 24, selector >> 6);
}

void versions(const char* text)
{
    orvik_version version{};
    if (!orvik_version_parse_checked(text, &version))
        return;
    char printed[24];
    std::snprintf(printed, sizeof printed, "%u.%u.%u", version.major, version.minor, version.bugfix);
    orvik_version again{};
    require(orvik_version_parse_checked(printed, &again) == 1);
    require(again.major == version.major && again.minor == version.minor && again.bugfix == version.bugfix);
}

// Takes the string rather than a C pointer because the returned rest is checked against its size.
void subscriptions(const std::string& text)
{
    char channel[ORVIK_SUBSCRIPTION_PART_SIZE];
    char device[ORVIK_SUBSCRIPTION_PART_SIZE];
    const char* rest = nrm_split_subscription(text.c_str(), channel, device);
    if (rest) {
        // The rest may point at the terminator, hence the inclusive upper bound. Here it may also
        // equal the start, while the call without a device field must move past it.
        require(rest >= text.c_str() && rest <= text.c_str() + text.size());
        require(terminatedWithin(channel, sizeof channel) && terminatedWithin(device, sizeof device));
    }
    rest = nrm_split_subscription(text.c_str(), channel, nullptr);
    if (rest)
        require(rest > text.c_str() && rest <= text.c_str() + text.size());
}

void names(const char* text, uint8_t selector)
{
    char field[ORVIK_ADVERTISED_NAME_SIZE];
    // The filler leaves no stray NUL after the first byte, so a copy that writes characters
    // without ending them fails the check. Clearing the first byte keeps the field a valid empty
    // text if a copy writes nothing.
    std::memset(field, 'x', sizeof field);
    field[0] = '\0';
    (void)orvik_name_copy(field, text);
    require(terminatedWithin(field, ORVIK_NAME_SIZE));
    (void)orvik_advertised_name_copy(field, text);
    require(terminatedWithin(field, ORVIK_ADVERTISED_NAME_SIZE));
    (void)orvik_name_copy_with_options(field, text, selector & 0x0F);
    require(terminatedWithin(field, ORVIK_ADVERTISED_NAME_SIZE));
    // The rule runs one way: a valid device name must also pass as a channel or label name, but
    // not the reverse.
    if (orvik_name_is_valid_device_name(text))
        require(orvik_name_is_valid_channel_or_label_name(text));
    (void)orvik_name_equals(text, field);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t selector = data[0];
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    identifiers(text.c_str(), selector);
    versions(text.c_str());
    subscriptions(text);
    names(text.c_str(), selector);
    return 0;
}
