/*
 * Builds, queries and compares sets of audio encodings and picks the one that two sets should
 * share. A set grows in orvik_formats_add_encoding, which fills the native fields on first use,
 * marks PCM by byte width in the map and keeps non-PCM values sorted; the setter and the filter go
 * through it. Lookups, listing and the choice of a common encoding rely on that state. A new
 * record must be zeroed or cleared first, because adding reads the fields it updates.
 */
#include "common/orvik_formats.h"

#include <cstring>

namespace {

constexpr int kMaxPcmBytes = 8;
constexpr uint16_t kDefaultPreferredPcm = 24;

// Rounds up, so 17 to 24 bits all share one width: (20 + 7) / 8 = 3.
int bytesOf(uint16_t pcm)
{
    return (pcm + 7) / 8;
}

// Takes 1 to 8 bytes; 0 would shift by a negative count. Callers therefore rule out encoding 0
// first or loop from 1. A width of 3 gives 1 << 2 = 4.
uint16_t bitOfBytes(int bytes)
{
    return static_cast<uint16_t>(1u << (bytes - 1));
}

} // namespace

int orvik_encodings_are_compatible(uint16_t a, uint16_t b)
{
    return a == b || (orvik_encoding_is_pcm(a) && orvik_encoding_is_pcm(b)) ? 1 : 0;
}

uint32_t orvik_formats_get_samplerate(const orvik_formats* formats)
{
    return formats->samplerate;
}

uint16_t orvik_formats_get_native_encoding(const orvik_formats* formats)
{
    return formats->native;
}

uint16_t orvik_formats_get_native_pcm(const orvik_formats* formats)
{
    return formats->native_pcm;
}

uint16_t orvik_formats_get_pcm_map(const orvik_formats* formats)
{
    return formats->pcm_map;
}

uint16_t orvik_formats_num_non_pcm_encodings(const orvik_formats* formats)
{
    return formats->num_non_pcm;
}

const uint16_t* orvik_formats_get_non_pcm_encodings(const orvik_formats* formats)
{
    return formats->non_pcm;
}

uint16_t orvik_formats_non_pcm_encoding_at_index(const orvik_formats* formats, size_t index)
{
    return index < formats->num_non_pcm ? formats->non_pcm[index] : 0;
}

int orvik_formats_is_complete(const orvik_formats* formats)
{
    return formats->samplerate != 0 && formats->native != 0 ? 1 : 0;
}

int orvik_formats_has_encoding(const orvik_formats* formats, uint16_t encoding)
{
    // PCM is matched by width, not by exact bits: a set that holds only 24 also reports 20, since
    // both take 3 bytes.
    if (orvik_encoding_is_pcm(encoding))
        return (formats->pcm_map & bitOfBytes(bytesOf(encoding))) ? 1 : 0;
    if (encoding == 0)
        return 0;
    for (uint16_t i = 0; i < formats->num_non_pcm && i < ORVIK_FORMATS_MAX_NON_PCM; ++i) {
        if (formats->non_pcm[i] == encoding)
            return 1;
    }
    return 0;
}

int orvik_formats_has_format(const orvik_formats* formats, const orvik_format* format)
{
    return formats->samplerate == format->samplerate && orvik_formats_has_encoding(formats, format->encoding);
}

int orvik_formats_equals(const orvik_formats* a, const orvik_formats* b)
{
    if (a == b)
        return 1;
    if (!a || !b)
        return 0;
    // The counts are equal once this test passes, so checking a's count alone bounds the memcmp
    // for both lists. Entries past the count are not compared.
    if (a->samplerate != b->samplerate || a->native != b->native || a->native_pcm != b->native_pcm ||
        a->pcm_map != b->pcm_map || a->num_non_pcm != b->num_non_pcm || a->num_non_pcm > ORVIK_FORMATS_MAX_NON_PCM)
        return 0;
    return std::memcmp(a->non_pcm, b->non_pcm, a->num_non_pcm * sizeof a->non_pcm[0]) == 0 ? 1 : 0;
}

zup_error_t orvik_formats_add_encoding(orvik_formats* formats, uint16_t encoding)
{
    // 0 is no encoding: there is nothing to add.
    if (encoding == 0)
        return ZUP_ERR_SUCCESS;
    if (!orvik_encoding_is_pcm(encoding) && formats->num_non_pcm >= ORVIK_FORMATS_MAX_NON_PCM)
        return ZUP_ERR_TRUNCATED;
    if (formats->native == 0)
        formats->native = encoding;
    if (orvik_encoding_is_pcm(encoding)) {
        formats->pcm_map |= bitOfBytes(bytesOf(encoding));
        if (formats->native_pcm == 0)
            formats->native_pcm = encoding;
        return ZUP_ERR_SUCCESS;
    }
    // Inserting from the back keeps the list ascending: adding 300 to 200, 400 moves 400 to index
    // 2 and puts 300 at index 1. orvik_formats_equals needs this order, as it compares the lists
    // entry by entry.
    uint16_t at = formats->num_non_pcm;
    while (at > 0 && formats->non_pcm[at - 1] > encoding) {
        formats->non_pcm[at] = formats->non_pcm[at - 1];
        --at;
    }
    formats->non_pcm[at] = encoding;
    formats->num_non_pcm += 1;
    return ZUP_ERR_SUCCESS;
}

int orvik_formats_set_encodings(orvik_formats* formats, const uint16_t* encodings, size_t count)
{
    // The first added encoding always sets native, so 0 is taken to mean that the set is already
    // empty.
    if (formats->native != 0)
        orvik_formats_clear_encodings(formats);
    int failed = 0;
    // A failed add does not end the loop: PCM encodings still fit after the non-PCM list is full.
    for (size_t i = 0; i < count; ++i) {
        if (orvik_formats_add_encoding(formats, encodings[i]) != ZUP_ERR_SUCCESS)
            ++failed;
    }
    return failed;
}

void orvik_formats_clear_encodings(orvik_formats* formats)
{
    formats->native = 0;
    formats->num_non_pcm = 0;
    formats->native_pcm = 0;
    formats->pcm_map = 0;
}

void orvik_formats_clear(orvik_formats* formats)
{
    formats->samplerate = 0;
    orvik_formats_clear_encodings(formats);
}

zup_error_t orvik_formats_copy_encodings(orvik_formats* destination, const orvik_formats* source)
{
    if (!destination || !source)
        return ZUP_ERR_INVALIDPARAMETER;
    destination->native = source->native;
    destination->num_non_pcm = source->num_non_pcm;
    destination->native_pcm = source->native_pcm;
    destination->pcm_map = source->pcm_map;
    std::memcpy(destination->non_pcm, source->non_pcm, sizeof destination->non_pcm);
    return ZUP_ERR_SUCCESS;
}

size_t orvik_formats_num_legacy_encodings(const orvik_formats* formats)
{
    return formats->num_non_pcm + (formats->native_pcm != 0 ? 1u : 0u);
}

size_t orvik_formats_get_legacy_encodings(const orvik_formats* formats, orvik_legacy_encodings* legacy)
{
    legacy->count = 0;
    if (formats->native_pcm != 0)
        legacy->encodings[legacy->count++] = ORVIK_LEGACY_ENCODING_PCM;
    // With a native PCM and eight non-PCM encodings, nine entries want eight places, so the
    // highest non-PCM value is left out. The return value still counts it.
    for (uint16_t i = 0; i < formats->num_non_pcm && legacy->count < ORVIK_FORMATS_MAX_NON_PCM; ++i)
        legacy->encodings[legacy->count++] = formats->non_pcm[i];
    return formats->num_non_pcm;
}

void orvik_formats_list_encodings(const orvik_formats* formats, size_t* n, uint16_t* encodings)
{
    const size_t room = *n;
    size_t total = 0;
    // Counts past the room as well, so a caller can pass no array to learn the size and must not
    // take *n as the number written.
    auto put = [&](uint16_t encoding) {
        if (encodings && total < room)
            encodings[total] = encoding;
        ++total;
    };
    if (formats->native == 0) {
        *n = 0;
        return;
    }
    put(formats->native);
    for (uint16_t i = 0; i < formats->num_non_pcm && i < ORVIK_FORMATS_MAX_NON_PCM; ++i) {
        if (formats->non_pcm[i] != formats->native)
            put(formats->non_pcm[i]);
    }
    if (formats->native_pcm != 0 && formats->native_pcm != formats->native)
        put(formats->native_pcm);
    // Widths are listed as whole-byte bit counts, skipping those already put. After adding 24, 16
    // and 4097 the list is 24, 4097, 16: width 3 is the native encoding and is not repeated.
    for (int bytes = 1; bytes <= kMaxPcmBytes; ++bytes) {
        const auto bits = static_cast<uint16_t>(bytes * 8);
        if ((formats->pcm_map & bitOfBytes(bytes)) && bits != formats->native && bits != formats->native_pcm)
            put(bits);
    }
    *n = total;
}

// A non-PCM native that the other side also has wins over PCM, and a's is tried before b's, so
// swapping the arguments can change the result.
uint16_t orvik_formats_get_preferred_encoding(const orvik_formats* a, const orvik_formats* b)
{
    if (a->native != 0 && !orvik_encoding_is_pcm(a->native) && orvik_formats_has_encoding(b, a->native))
        return a->native;
    if (b->native != 0 && !orvik_encoding_is_pcm(b->native) && orvik_formats_has_encoding(a, b->native))
        return b->native;
    if (a->native_pcm != 0 && b->native_pcm != 0) {
        const uint16_t smaller = a->native_pcm < b->native_pcm ? a->native_pcm : b->native_pcm;
        // The search runs upward from the smaller native PCM. Natives 16 and 24 start at 2 bytes:
        // 16 is chosen if both maps have that width, else the next shared one. Fewer than 8 bits
        // would give 0, which bitOfBytes cannot take.
        int start = smaller / 8;
        if (start < 1)
            start = 1;
        for (int bytes = start; bytes <= kMaxPcmBytes; ++bytes) {
            if ((a->pcm_map & b->pcm_map & bitOfBytes(bytes)) != 0)
                return static_cast<uint16_t>(bytes * 8);
        }
        return kDefaultPreferredPcm;
    }
    // Reached only when a side has no native PCM. The list is ascending, so the lowest shared
    // non-PCM value is returned.
    for (uint16_t i = 0; i < a->num_non_pcm && i < ORVIK_FORMATS_MAX_NON_PCM; ++i) {
        if (orvik_formats_has_encoding(b, a->non_pcm[i]))
            return a->non_pcm[i];
    }
    return 0;
}

int orvik_formats_get_preferred_format(const orvik_formats* a, const orvik_formats* b, orvik_format* format)
{
    if (a->samplerate != b->samplerate)
        return 0;
    const uint16_t encoding = orvik_formats_get_preferred_encoding(a, b);
    if (encoding == 0)
        return 0;
    if (format) {
        format->samplerate = a->samplerate;
        format->encoding = encoding;
    }
    return 1;
}

// A PCM encoding keeps the source's PCM widths and becomes native itself, even if the source's
// native differs; a non-PCM encoding keeps only itself. The two records must be distinct, since
// destination is cleared before source is read for the copy.
zup_error_t orvik_formats_filter_native(orvik_formats* destination, const orvik_formats* source, uint16_t encoding)
{
    if (!destination || !source || !orvik_formats_is_complete(source))
        return ZUP_ERR_INVALIDPARAMETER;
    if (encoding == 0)
        encoding = source->native;
    if (!orvik_formats_has_encoding(source, encoding))
        return ZUP_ERR_INVALIDDATA;
    orvik_formats_clear(destination);
    destination->samplerate = source->samplerate;
    (void)orvik_formats_add_encoding(destination, encoding);
    if (destination->native_pcm == 0 && source->native_pcm != 0 &&
        orvik_encodings_are_compatible(source->native_pcm, encoding))
        destination->native_pcm = source->native_pcm;
    for (uint16_t i = 0; i < source->num_non_pcm && i < ORVIK_FORMATS_MAX_NON_PCM; ++i) {
        const uint16_t other = source->non_pcm[i];
        if (other != encoding && orvik_encodings_are_compatible(other, encoding))
            (void)orvik_formats_add_encoding(destination, other);
    }
    for (int bytes = 1; bytes <= kMaxPcmBytes; ++bytes) {
        const auto bits = static_cast<uint16_t>(bytes * 8);
        if ((source->pcm_map & bitOfBytes(bytes)) && orvik_encodings_are_compatible(bits, encoding))
            (void)orvik_formats_add_encoding(destination, bits);
    }
    return ZUP_ERR_SUCCESS;
}
