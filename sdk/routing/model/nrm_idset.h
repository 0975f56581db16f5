#pragma once
// Sets of 1-based 16-bit ids kept as a bit array: id n is bit (n - 1) % 8 (least significant
// first) of byte (n - 1) / 8. Id 0 never belongs to a set; queries answer 0 when there is no such
// id. A set owns its bytes (made by an initialiser without storage) or lies over storage that
// belongs to someone else; only an owning set may be freed.
#include <cstdint>

struct nrm_idset {
    uint16_t num_ids; // always the number of set bits
    uint16_t max_id;
    uint16_t num_bytes;
    uint8_t* bytes;
};

// An empty set of max_id 8 x num_bytes over storage (zeroed) or over new zeroed bytes; when that
// allocation fails, max_id and num_bytes become 0.
void nrm_idset_initialise(nrm_idset* set, uint16_t num_bytes, uint8_t* storage);
// (max_id + 7) / 8 new zeroed bytes; on failure only bytes is cleared.
void nrm_idset_initialise_with_max(nrm_idset* set, uint16_t max_id);
// Owned sets only; bytes, num_bytes and max_id become 0.
void nrm_idset_free(nrm_idset* set);
void nrm_idset_clear(nrm_idset* set);

// 1 when the set changed; 0 for id 0, an id above max_id, or nothing to do.
int nrm_idset_add(nrm_idset* set, uint16_t id);
int nrm_idset_remove(nrm_idset* set, uint16_t id);
int nrm_idset_contains(const nrm_idset* set, uint16_t id);
uint16_t nrm_idset_count(const nrm_idset* set);

// Both sets must exist, have bytes and the same num_bytes.
int nrm_idset_equals(const nrm_idset* a, const nrm_idset* b);
int nrm_idset_copy(nrm_idset* to, const nrm_idset* from);

// The n-th smallest id (n from 0), 0 when n >= num_ids.
uint16_t nrm_idset_get_nth_element(const nrm_idset* set, uint16_t n);
// Loads the set from a bit array of the same layout (bits above max_id dropped); the number of
// input bytes not used.
uint32_t nrm_idset_from_array(nrm_idset* set, const uint8_t* bytes, uint32_t length);
// first 0 counts as 1; ids above max_id are ignored; the new count.
uint16_t nrm_idset_add_range(nrm_idset* set, uint16_t first, uint16_t last);
uint16_t nrm_idset_remove_range(nrm_idset* set, uint16_t first, uint16_t last);
// Union, intersection, difference; the new count, 0 when either set is NULL.
uint16_t nrm_idset_add_idset(nrm_idset* set, const nrm_idset* other);
uint16_t nrm_idset_mask_idset(nrm_idset* set, const nrm_idset* other);
uint16_t nrm_idset_exclude_idset(nrm_idset* set, const nrm_idset* other);

// The smallest member above id, or 0.
uint16_t nrm_idset_get_next_in_set(const nrm_idset* set, uint16_t id);
// The last id of the run of consecutive members that continues from id (id itself when id + 1 is
// not a member).
uint16_t nrm_idset_get_range_end(const nrm_idset* set, uint16_t id);
// Walks runs: start with *from = 0 and pass the returned *to as the next *from. 1 and the next run
// [*from, *to], 0 when there is none.
int nrm_idset_get_next_range(const nrm_idset* set, uint16_t* from, uint16_t* to);

unsigned zup_uint32_count(uint32_t value);
