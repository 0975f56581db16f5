#pragma once
// The id handling every object table of the task layer shares: ids 1..lastFixedId are chosen by
// the caller, the ids above are handed out from the top down, and objects are found by name.
// A record type has `created` and `name`; its table is indexed by id (index 0 is never used).
#include "OSWRAP/oswrap_internal.h"

#include <cstddef>

namespace oswrap_detail {

// Whether `id` names a record of the table.
template <typename Record, std::size_t Size>
bool isTableId(const Record (&)[Size], OSWRAP_ID id)
{
    return id >= 1 && id < Size;
}

// Sets up a record that is not yet created; `setUp` fills it in and answers a status. The
// record counts as created once that status is E_OK. Caller holds the module lock.
template <typename Record, typename SetUp>
OSWRAP_ER createRecord(Record& record, SetUp setUp)
{
    if (!gl_isReady || record.created) {
        return OSWRAP_E_STATE;
    }
    OSWRAP_ER result = setUp(record);
    if (result == OSWRAP_E_OK) {
        record.created = 1;
    }
    return result;
}

// Creates the object of a caller-chosen id.
template <typename Record, std::size_t Size, typename SetUp>
OSWRAP_ER createAtId(Record (&table)[Size], OSWRAP_ID lastFixedId, OSWRAP_ID id, SetUp setUp)
{
    if (id < 1 || id > lastFixedId) {
        return OSWRAP_E_ID;
    }
    ModuleLock lock;
    return createRecord(table[id], setUp);
}

// Creates the object at the highest free id above the caller-chosen range; *id is 0 unless
// that worked. E_NOID when every such id is taken.
template <typename Record, std::size_t Size, typename SetUp>
OSWRAP_ER createAtFreeId(Record (&table)[Size], OSWRAP_ID lastFixedId, OSWRAP_ID* id, SetUp setUp)
{
    *id = 0;
    ModuleLock lock;
    if (!gl_isReady) {
        return OSWRAP_E_STATE;
    }
    for (OSWRAP_ID candidate = Size - 1; candidate > lastFixedId; --candidate) {
        if (!table[candidate].created) {
            OSWRAP_ER result = createRecord(table[candidate], setUp);
            if (result == OSWRAP_E_OK) {
                *id = candidate;
            }
            return result;
        }
    }
    return OSWRAP_E_NOID;
}

// Runs `use` on the created record of `id` under the module lock: E_ID for an id outside the
// table, `missing` for a record not created.
template <typename Record, std::size_t Size, typename Use>
OSWRAP_ER onCreatedRecord(Record (&table)[Size], OSWRAP_ID id, OSWRAP_ER missing, Use use)
{
    if (!isTableId(table, id)) {
        return OSWRAP_E_ID;
    }
    ModuleLock lock;
    Record& record = table[id];
    if (!record.created) {
        return missing;
    }
    return use(record);
}

// The lowest id of a created object with that name; `notFound` when there is none.
template <typename Record, std::size_t Size>
OSWRAP_ER findByName(const Record (&table)[Size], OSWRAP_ID* id, const char* name, OSWRAP_ER notFound)
{
    if (!id || !name) {
        return OSWRAP_E_ID;
    }
    ModuleLock lock;
    for (OSWRAP_ID candidate = 1; candidate < Size; ++candidate) {
        if (table[candidate].created && nameMatches(table[candidate].name, name)) {
            *id = candidate;
            return OSWRAP_E_OK;
        }
    }
    return notFound;
}

} // namespace oswrap_detail
