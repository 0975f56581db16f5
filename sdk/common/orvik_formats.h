#pragma once
// Audio format sets: the sample rate and the encodings a channel offers, and the rules that pick
// a common format between two channels.
//
// An encoding is a u16: 0 none; 1 to 64 linear PCM of that many bits per sample, (bits + 7) / 8
// bytes wide; anything above 64 a non-PCM encoding, compared only for equality and order. A set
// keeps PCM as a map of byte widths (bit w - 1 for w bytes) and non-PCM encodings in an ascending
// list of at most 8. Pure functions on records the caller owns.
#include "platform/zup_error.h"

#include <cstddef>
#include <cstdint>

#define ORVIK_FORMATS_MAX_NON_PCM   8
#define ORVIK_ENCODING_PCM_MAX_BITS 64
// The legacy list's stand-in for every PCM encoding.
#define ORVIK_LEGACY_ENCODING_PCM 24

struct orvik_formats {
    uint32_t samplerate;  // Hz; 0 = not set
    uint16_t native;      // the first encoding added; 0 = none
    uint16_t num_non_pcm; // entries used in non_pcm
    uint16_t native_pcm;  // the first PCM encoding added; 0 = none
    uint16_t pcm_map;     // bit (w - 1) for PCM samples of w bytes
    uint16_t non_pcm[ORVIK_FORMATS_MAX_NON_PCM];
};

struct orvik_format {
    uint32_t samplerate;
    uint16_t encoding;
};

// A count followed by up to 8 entries.
struct orvik_legacy_encodings {
    uint16_t count;
    uint16_t encodings[ORVIK_FORMATS_MAX_NON_PCM];
};

inline int orvik_encoding_is_pcm(uint16_t encoding)
{
    return encoding >= 1 && encoding <= ORVIK_ENCODING_PCM_MAX_BITS;
}

// Equal, or both PCM.
int orvik_encodings_are_compatible(uint16_t a, uint16_t b);

uint32_t orvik_formats_get_samplerate(const orvik_formats* formats);
uint16_t orvik_formats_get_native_encoding(const orvik_formats* formats);
uint16_t orvik_formats_get_native_pcm(const orvik_formats* formats);
uint16_t orvik_formats_get_pcm_map(const orvik_formats* formats);
uint16_t orvik_formats_num_non_pcm_encodings(const orvik_formats* formats);
const uint16_t* orvik_formats_get_non_pcm_encodings(const orvik_formats* formats);
// 0 when index is not below the count.
uint16_t orvik_formats_non_pcm_encoding_at_index(const orvik_formats* formats, size_t index);
// Both the sample rate and the native encoding set.
int orvik_formats_is_complete(const orvik_formats* formats);
// A PCM encoding whose byte width is in the map, or a non-PCM encoding in the list.
int orvik_formats_has_encoding(const orvik_formats* formats, uint16_t encoding);
int orvik_formats_has_format(const orvik_formats* formats, const orvik_format* format);
int orvik_formats_equals(const orvik_formats* a, const orvik_formats* b);

// The first encoding becomes native, the first PCM one native PCM; TRUNCATED for a ninth non-PCM
// encoding (nothing changes).
[[nodiscard]] zup_error_t orvik_formats_add_encoding(orvik_formats* formats, uint16_t encoding);
// Clears the encodings and adds each in order; returns how many adds failed.
int orvik_formats_set_encodings(orvik_formats* formats, const uint16_t* encodings, size_t count);
// The sample rate stays.
void orvik_formats_clear_encodings(orvik_formats* formats);
void orvik_formats_clear(orvik_formats* formats);
// Every encoding field and the whole list, not the sample rate.
[[nodiscard]] zup_error_t orvik_formats_copy_encodings(orvik_formats* destination, const orvik_formats* source);

// The non-PCM count, plus one when a native PCM is set.
size_t orvik_formats_num_legacy_encodings(const orvik_formats* formats);
// 24 (all of PCM) first when a native PCM is set, then the non-PCM list, at most 8 entries.
// Returns the set's non-PCM count.
size_t orvik_formats_get_legacy_encodings(const orvik_formats* formats, orvik_legacy_encodings* legacy);
// Every encoding in preference order: native, the other non-PCM ones, native PCM, then each PCM
// width from the narrowest. The first *n go into encodings (when given); *n becomes the total.
void orvik_formats_list_encodings(const orvik_formats* formats, size_t* n, uint16_t* encodings);

// The encoding two sets should use, or 0.
uint16_t orvik_formats_get_preferred_encoding(const orvik_formats* a, const orvik_formats* b);
// 1 with the format when the rates are equal and an encoding is found; else 0.
int orvik_formats_get_preferred_format(const orvik_formats* a, const orvik_formats* b, orvik_format* format);
// The source narrowed to one native encoding (0: the source's native): INVALIDPARAMETER for an
// incomplete source, INVALIDDATA when the source lacks the encoding.
[[nodiscard]] zup_error_t orvik_formats_filter_native(orvik_formats* destination, const orvik_formats* source,
                                                      uint16_t encoding);
