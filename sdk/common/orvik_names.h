#pragma once
// Names of devices, channels and labels: at most 31 characters in 32-byte fields (advertised
// names 39 in 40), never a '.', '@' or '=', compared without regard to ASCII letter case. Copies
// never leave a destination unterminated.
#include "platform/zup_error.h"

#include <cstddef>

#define ORVIK_NAME_SIZE            32
#define ORVIK_ADVERTISED_NAME_SIZE 40
// Each part of a "channel@device" subscription text: 32 characters and the terminator.
#define ORVIK_SUBSCRIPTION_PART_SIZE 33

// Options of orvik_name_copy_with_options.
enum : unsigned {
    ORVIK_NAME_COPY_NO_VALIDATE = 1,
    ORVIK_NAME_COPY_EMPTY_ON_ERROR = 2,
    ORVIK_NAME_COPY_CUT = 4,
    ORVIK_NAME_COPY_ADVERTISED = 8, // 40-byte field, no validation
};

// 1 to 31 letters, digits and '-', a letter or digit first and last.
int orvik_name_is_valid_device_name(const char* name);
// 1 to 31 characters, none of them '.', '@' or '='.
int orvik_name_is_valid_channel_or_label_name(const char* name);
// The same pointer, or both given and equal ignoring ASCII letter case.
int orvik_name_equals(const char* a, const char* b);

// Into 32 bytes: INVALIDDATA (destination emptied) at a '.', '=' or '@'; TRUNCATED with the first
// 31 characters kept when the source is longer. A NULL source gives an empty destination.
[[nodiscard]] zup_error_t orvik_name_copy(char* destination, const char* source);
// Into 40 bytes, cut to 39 characters (TRUNCATED), no validation.
[[nodiscard]] zup_error_t orvik_advertised_name_copy(char* destination, const char* source);
// Validates unless told not to; an over-long name is TRUNCATED and cut only with the cut option;
// on an error the destination is emptied with the empty option, else left as it was.
[[nodiscard]] zup_error_t orvik_name_copy_with_options(char* destination, const char* source, unsigned options);

// The host name when it is a valid device name (*size: the size it needs), else the default device
// name "OSX-PC" (*size: its length + 1). INVALIDPARAMETER for no buffer or size 0.
[[nodiscard]] zup_error_t orvik_name_from_host_name(char* buffer, size_t* size);

// Splits "channel@device[.rest]": channel and device (when given) need 33 bytes each. Returns the
// position after the '@' without a device output, else after the '.' or the end of the text; NULL
// for a text that is no subscription (an empty part, a part of more than 32 characters, a part
// that starts with '@' or '.', a second '@').
const char* nrm_split_subscription(const char* text, char* channel, char* device);
