// Id sets over bit arrays.
#include "routing/model/nrm_idset.h"

#include "platform/zup_assert.h"

#include <cstdlib>
#include <cstring>

namespace {

// Stores ids as bits and keeps num_ids in step with them. Adding or removing one id goes through
// inRange and bitOf and moves num_ids by one; loading and combining sets write whole bytes and
// then recount. The n-th id, the next id and runs are all found through nrm_idset_get_next_in_set
// and leave the set untouched. An initialiser has to run first, since the other calls take bytes,
// num_bytes and max_id as they find them.
bool inRange(const nrm_idset* set, uint16_t id)
{
    return set && set->bytes && id != 0 && id <= set->max_id;
}

// Reads without checks, so callers run inRange first. Id 10 is bit 1 of byte 1, as 9 / 8 = 1 and 9
// % 8 = 1.
bool bitOf(const nrm_idset* set, uint16_t id)
{
    return (set->bytes[(id - 1) / 8] >> ((id - 1) % 8)) & 1;
}

uint16_t countBits(const uint8_t* bytes, uint32_t n)
{
    unsigned total = 0;
    for (uint32_t i = 0; i < n; ++i)
        total += zup_uint32_count(bytes[i]);
    return static_cast<uint16_t>(total);
}

// Bits of ids above max_id in the last byte never count.
void dropBitsAboveMax(nrm_idset* set)
{
    if (!set->bytes || set->num_bytes == 0)
        return;
    // max_id 12 uses 19 / 8 = 2 bytes, and the mask (1 << 4) - 1 = 0x0F keeps ids 9 to 12 of the
    // second.
    const unsigned usedBytes = (set->max_id + 7u) / 8u;
    for (unsigned i = usedBytes; i < set->num_bytes; ++i)
        set->bytes[i] = 0;
    // When max_id is a multiple of 8 the last byte is full; the mask would come out as 0 and wipe
    // it, hence the test.
    if (usedBytes > 0 && set->max_id % 8 != 0)
        set->bytes[usedBytes - 1] &= static_cast<uint8_t>((1u << (set->max_id % 8)) - 1);
}

void recount(nrm_idset* set)
{
    set->num_ids = countBits(set->bytes, set->num_bytes);
}

} // namespace

unsigned zup_uint32_count(uint32_t value)
{
    return static_cast<unsigned>(__builtin_popcount(value));
}

void nrm_idset_initialise(nrm_idset* set, uint16_t num_bytes, uint8_t* storage)
{
    set->num_ids = 0;
    if (storage) {
        std::memset(storage, 0, num_bytes);
        set->bytes = storage;
    } else {
        set->bytes = num_bytes ? static_cast<uint8_t*>(std::calloc(num_bytes, 1)) : nullptr;
    }
    if (!set->bytes) {
        set->num_bytes = 0;
        set->max_id = 0;
        return;
    }
    set->num_bytes = num_bytes;
    // 8191 bytes hold 65528 ids, but 8192 would give 65536, which is 0 in 16 bits, so max_id stops
    // at 0xFFFF.
    set->max_id = static_cast<uint16_t>(num_bytes > 8191 ? 0xFFFF : num_bytes * 8);
}

void nrm_idset_initialise_with_max(nrm_idset* set, uint16_t max_id)
{
    // The sum is wider than 16 bits, so it can't wrap: max_id 20 gives 27 / 8 = 3 bytes, and 65535
    // gives 8192.
    const uint16_t n = static_cast<uint16_t>((max_id + 7u) / 8u);
    set->bytes = n ? static_cast<uint8_t*>(std::calloc(n, 1)) : nullptr;
    if (!set->bytes)
        return;
    set->num_ids = 0;
    set->max_id = max_id;
    set->num_bytes = n;
}

void nrm_idset_free(nrm_idset* set)
{
    // Calling this twice does no harm: bytes is null by then, and std::free ignores null.
    std::free(set->bytes);
    set->bytes = nullptr;
    set->num_bytes = 0;
    set->max_id = 0;
    set->num_ids = 0;
}

void nrm_idset_clear(nrm_idset* set)
{
    if (set->bytes)
        std::memset(set->bytes, 0, set->num_bytes);
    set->num_ids = 0;
}

int nrm_idset_add(nrm_idset* set, uint16_t id)
{
    // An id already present leaves here, before the increment, so it is never counted twice.
    if (!inRange(set, id) || bitOf(set, id))
        return 0;
    ZUP_ASSERT(set->num_ids < set->num_bytes * 8u);
    set->bytes[(id - 1) / 8] |= static_cast<uint8_t>(1u << ((id - 1) % 8));
    ++set->num_ids;
    return 1;
}

int nrm_idset_remove(nrm_idset* set, uint16_t id)
{
    if (!inRange(set, id) || !bitOf(set, id))
        return 0;
    ZUP_ASSERT(set->num_ids > 0);
    set->bytes[(id - 1) / 8] &= static_cast<uint8_t>(~(1u << ((id - 1) % 8)));
    --set->num_ids;
    return 1;
}

int nrm_idset_contains(const nrm_idset* set, uint16_t id)
{
    return inRange(set, id) && bitOf(set, id) ? 1 : 0;
}

uint16_t nrm_idset_count(const nrm_idset* set)
{
    return set ? set->num_ids : 0;
}

int nrm_idset_equals(const nrm_idset* a, const nrm_idset* b)
{
    ZUP_ASSERT(a && b && a->bytes && b->bytes && a->num_bytes == b->num_bytes);
    // The cheap count test settles most unequal pairs before the bytes are read.
    return a->num_ids == b->num_ids && std::memcmp(a->bytes, b->bytes, a->num_bytes) == 0 ? 1 : 0;
}

int nrm_idset_copy(nrm_idset* to, const nrm_idset* from)
{
    ZUP_ASSERT(to && from && to->bytes && from->bytes && to->num_bytes == from->num_bytes);
    to->num_ids = from->num_ids;
    std::memcpy(to->bytes, from->bytes, to->num_bytes);
    return 1;
}

uint16_t nrm_idset_get_nth_element(const nrm_idset* set, uint16_t n)
{
    if (!set || n >= set->num_ids)
        return 0;
    // For the set {3, 9}, n = 0 returns 3 and n = 1 returns 9. Each call walks from the start, so
    // the cost grows with n.
    unsigned seen = 0;
    for (uint16_t id = nrm_idset_get_next_in_set(set, 0); id; id = nrm_idset_get_next_in_set(set, id)) {
        if (seen++ == n)
            return id;
    }
    return 0;
}

uint32_t nrm_idset_from_array(nrm_idset* set, const uint8_t* bytes, uint32_t length)
{
    if (length == 0 || set->num_bytes == 0 || set->max_id == 0 || !set->bytes || !bytes) {
        nrm_idset_clear(set);
        return length;
    }
    const uint32_t k = length < set->num_bytes ? length : set->num_bytes;
    // Zeroing first empties the bytes that a short input doesn't reach. Five input bytes for a
    // three-byte set load 3 and return 2.
    std::memset(set->bytes, 0, set->num_bytes);
    std::memcpy(set->bytes, bytes, k);
    // Must come before the recount, or the dropped bits would still be in num_ids.
    dropBitsAboveMax(set);
    recount(set);
    return length - k;
}

uint16_t nrm_idset_add_range(nrm_idset* set, uint16_t first, uint16_t last)
{
    if (first == 0)
        first = 1;
    // The 32-bit counter can pass last = 65535; a 16-bit one would wrap to 0 and never end the
    // loop.
    for (uint32_t id = first; id <= last && id <= set->max_id; ++id)
        nrm_idset_add(set, static_cast<uint16_t>(id));
    return set->num_ids;
}

uint16_t nrm_idset_remove_range(nrm_idset* set, uint16_t first, uint16_t last)
{
    if (first == 0)
        first = 1;
    for (uint32_t id = first; id <= last && id <= set->max_id; ++id)
        nrm_idset_remove(set, static_cast<uint16_t>(id));
    return set->num_ids;
}

// The routing client combines sets of equal length only. For unequal lengths the bytes of the set
// beyond the other's length stay (union, difference) or are emptied (intersection), and the count
// is taken over the whole set, so it never disagrees with the bits.
uint16_t nrm_idset_add_idset(nrm_idset* set, const nrm_idset* other)
{
    if (!set || !other || !set->bytes || !other->bytes)
        return 0;
    const uint16_t n = set->num_bytes < other->num_bytes ? set->num_bytes : other->num_bytes;
    for (uint16_t i = 0; i < n; ++i)
        set->bytes[i] |= other->bytes[i];
    // The other set can have as many bytes but a larger max_id, so the union may bring in bits
    // above this set's limit.
    dropBitsAboveMax(set);
    recount(set);
    return set->num_ids;
}

uint16_t nrm_idset_mask_idset(nrm_idset* set, const nrm_idset* other)
{
    if (!set || !other || !set->bytes || !other->bytes)
        return 0;
    for (uint16_t i = 0; i < set->num_bytes; ++i)
        set->bytes[i] &= i < other->num_bytes ? other->bytes[i] : 0;
    // No bits need dropping here, since an AND can't set new ones.
    recount(set);
    return set->num_ids;
}

uint16_t nrm_idset_exclude_idset(nrm_idset* set, const nrm_idset* other)
{
    if (!set || !other || !set->bytes || !other->bytes)
        return 0;
    const uint16_t n = set->num_bytes < other->num_bytes ? set->num_bytes : other->num_bytes;
    for (uint16_t i = 0; i < n; ++i)
        set->bytes[i] &= static_cast<uint8_t>(~other->bytes[i]);
    recount(set);
    return set->num_ids;
}

uint16_t nrm_idset_get_next_in_set(const nrm_idset* set, uint16_t id)
{
    if (!set || !set->bytes)
        return 0;
    // Widened before adding, so id 65535 gives 65536 and ends the loop instead of starting again
    // at 0.
    for (uint32_t next = id + 1u; next <= set->max_id; ++next) {
        const uint8_t byte = set->bytes[(next - 1) / 8];
        // Skips only from the first bit of a byte; from the middle, the jump would pass over ids
        // of the next byte. With 20 as the smallest member, a search from 0 tests 1, 9 and 17,
        // then goes bit by bit to 20.
        if (byte == 0 && (next - 1) % 8 == 0) {
            next += 7; // a whole empty byte
            continue;
        }
        if ((byte >> ((next - 1) % 8)) & 1)
            return static_cast<uint16_t>(next);
    }
    return 0;
}

uint16_t nrm_idset_get_range_end(const nrm_idset* set, uint16_t id)
{
    // The limit is tested first, so id + 1 still fits 16 bits when it is cast.
    while (id < set->max_id && nrm_idset_contains(set, static_cast<uint16_t>(id + 1)))
        ++id;
    return id;
}

int nrm_idset_get_next_range(const nrm_idset* set, uint16_t* from, uint16_t* to)
{
    ZUP_ASSERT(from && to);
    // For {1, 2, 3, 7}, *from = 0 yields [1, 3], passing 3 yields [7, 7], and passing 7 returns 0
    // with both outputs unchanged.
    const uint16_t first = nrm_idset_get_next_in_set(set, *from);
    if (!first)
        return 0;
    *from = first;
    *to = nrm_idset_get_range_end(set, first);
    return 1;
}
