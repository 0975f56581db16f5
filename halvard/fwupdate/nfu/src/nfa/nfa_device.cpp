/*
 * Keeps the device table as a doubly linked list in which each element owns one separately
 * allocated record. Creating appends at the end, so table indexes follow creation order, and
 * lookups by name or index walk from the front. Callers receive pointers to the live records, not
 * copies, and these stay valid until the record is deleted or the table is emptied. The list is
 * shared by the whole file without a lock.
 */
#include "fwupdate/nfu/src/nfa/nfa_device.h"

#include "common/orvik_names.h"

#include <cstdlib>
#include <cstring>

namespace {

struct DeviceElement {
    DeviceElement* prev;
    DeviceElement* next;
    nfa_device_t* record;
};

// Either both ends are null (empty table) or both are set; unlink and nfa_device_create keep it
// so.
struct DeviceList {
    DeviceElement* first = nullptr;
    DeviceElement* last = nullptr;
};

DeviceList m_device_list;

// Where a neighbour is missing, the list's own end is updated instead, so removing the sole
// element leaves both ends null. Freeing is left to the caller.
void unlink(DeviceElement* element)
{
    (element->prev != nullptr ? element->prev->next : m_device_list.first) = element->next;
    (element->next != nullptr ? element->next->prev : m_device_list.last) = element->prev;
}

// The comparison is bounded because a name that fills the field has no terminator. A longer name
// matches on its first NFA_DEVICE_NAME_SIZE characters.
bool same_name(const nfa_device_t* record, const char* name)
{
    return std::strncmp(record->name, name, NFA_DEVICE_NAME_SIZE) == 0;
}

DeviceElement* find(const char* name)
{
    for (DeviceElement* element = m_device_list.first; element != nullptr; element = element->next) {
        if (same_name(element->record, name)) {
            return element;
        }
    }
    return nullptr;
}

} // namespace

// Resets the list without freeing anything, so it belongs before the first create or after
// nfa_device_system_clean.
u32 nfa_device_system_setup()
{
    m_device_list = DeviceList{};
    return 0;
}

u32 nfa_device_system_clean()
{
    return nfa_device_delete_all();
}

u32 nfa_device_delete_all()
{
    DeviceElement* element = m_device_list.first;
    while (element != nullptr) {
        // Must be read before the element is freed.
        DeviceElement* next = element->next;
        std::free(element->record);
        std::free(element);
        element = next;
    }
    m_device_list = DeviceList{};
    return 0;
}

// Does not look for an existing record: a second one with the same name goes behind the first, and
// lookups by name keep finding the first.
u32 nfa_device_create(const char* name)
{
    if (name == nullptr) {
        return NFA_E_PARAM;
    }
    // Zeroed memory is a valid new record: state 0 is NFA_DEVICE_STATE_MADE, with no answers
    // received and no retries counted.
    auto* record = static_cast<nfa_device_t*>(std::calloc(1, sizeof(nfa_device_t)));
    auto* element = static_cast<DeviceElement*>(std::calloc(1, sizeof(DeviceElement)));
    // Either allocation may have failed alone; free ignores a null pointer, so both can be
    // released without checking.
    if (record == nullptr || element == nullptr) {
        std::free(record);
        std::free(element);
        return NFA_E_NO_MEMORY;
    }
    element->record = record;
    element->prev = m_device_list.last;
    (m_device_list.last != nullptr ? m_device_list.last->next : m_device_list.first) = element;
    m_device_list.last = element;
    zup_error_t copied = orvik_name_copy(record->name, name);
    return copied == ZUP_ERR_SUCCESS ? 0 : nfa_from_zup(copied);
}

u32 nfa_device_delete(const char* name)
{
    if (name == nullptr) {
        return NFA_E_PARAM;
    }
    if (name[0] == '\0') {
        return NFA_E_VALUE;
    }
    DeviceElement* element = find(name);
    if (element == nullptr) {
        // The same number as the reason in NFA_E_NOT_FOUND (0xD), but without the failure bit.
        return 13;
    }
    unlink(element);
    std::free(element->record);
    std::free(element);
    return 0;
}

nfa_device_t* nfa_device_get(const char* name)
{
    if (name == nullptr) {
        return nullptr;
    }
    DeviceElement* element = find(name);
    return element == nullptr ? nullptr : element->record;
}

// Checks only that the state exists, not that the move from the current one makes sense; that is
// up to the caller.
u32 nfa_device_set_state(nfa_device_t* record, u32 state)
{
    if (record == nullptr) {
        return NFA_E_PARAM;
    }
    if (state > NFA_DEVICE_STATE_QUERY_FAILED) {
        return NFA_E_VALUE;
    }
    // A new query round forgets earlier answers, so nfa_device_is_completed returns 0 until fresh
    // ones arrive. The data already stored in the record is left alone.
    if (state == NFA_DEVICE_STATE_MADE || state == NFA_DEVICE_STATE_QUERYING) {
        record->received = 0;
        record->unsupported = 0;
    }
    // The query round has ended, well or badly, so the next one counts its retries from 0.
    if (state == NFA_DEVICE_STATE_READY || state == NFA_DEVICE_STATE_QUERY_FAILED) {
        record->query_retry_count = 0;
    }
    record->state = state;
    return 0;
}

u32 nfa_device_set_request_id(nfa_device_t* record, u16 id, u32 index)
{
    if (record == nullptr) {
        return NFA_E_PARAM;
    }
    if (index > 1) {
        return NFA_E_VALUE;
    }
    record->request_ids[index] = id;
    return 0;
}

// An unsupported query counts as answered, so a module lacking one can still complete: received
// 0x5 with unsupported 0x2 gives 0x7. The record's state plays no part.
int nfa_device_is_completed(const nfa_device_t* record)
{
    if (record == nullptr) {
        return 0;
    }
    return ((record->received | record->unsupported) & NFA_DEVICE_CONMON_ALL) == NFA_DEVICE_CONMON_ALL ? 1 : 0;
}

// A module already in the rebooting state no longer counts as upgrading.
int nfa_device_is_upgrading()
{
    for (DeviceElement* element = m_device_list.first; element != nullptr; element = element->next) {
        u32 state = element->record->state;
        if (state == NFA_DEVICE_STATE_FLASH_SENT || state == NFA_DEVICE_STATE_UPGRADING) {
            return 1;
        }
    }
    return 0;
}

// Only these exact speeds have a code; others, such as 2500, give 255.
u8 nfa_device_link_speed_code(s32 speed)
{
    switch (speed) {
    case 0:
        return 0;
    case 10:
        return 1;
    case 100:
        return 2;
    case 1000:
        return 3;
    default:
        return 255;
    }
}

// The caller fills in device_name and the rest is written on success only. A record with all
// answers but in another state, such as flashing, gives NFA_E_STATE.
u32 nfa_device_get_stat(tag_nfa_param_device_stat_t* stat)
{
    if (stat == nullptr) {
        return NFA_E_PARAM;
    }
    // The extra zero byte ends the name even when it fills the whole field.
    char name[NFA_DEVICE_NAME_SIZE + 1] = {};
    std::memcpy(name, stat->device_name, NFA_DEVICE_NAME_SIZE);
    const nfa_device_t* record = nfa_device_get(name);
    if (record == nullptr) {
        return NFA_E_NOT_FOUND;
    }
    if (nfa_device_is_completed(record) == 0) {
        return NFA_E_NOT_READY;
    }
    if (record->state != NFA_DEVICE_STATE_READY) {
        return NFA_E_STATE;
    }
    const nfa_device_interface_t& first = record->interfaces[0];
    std::memcpy(stat->mac, first.mac, sizeof(stat->mac));
    std::memcpy(stat->ip_address, first.address, sizeof(stat->ip_address));
    bool redundancy = (record->interface_flags & NFA_DEVICE_IF_SWITCH_REDUNDANCY) != 0;
    stat->redundancy = redundancy ? 1 : 0;
    stat->primary_link_speed = nfa_device_link_speed_code(first.link_speed);
    // Stays 255 unless redundancy is on and a second interface was reported.
    stat->secondary_link_speed = 255;
    if (redundancy && record->interface_count >= 2) {
        stat->secondary_link_speed = nfa_device_link_speed_code(record->interfaces[1].link_speed);
    }
    return 0;
}

// Deleting a record moves every later one down by one, so an index should not be kept across
// deletions.
nfa_device_t* nfa_device_at(u32 index)
{
    u32 at = 0;
    for (DeviceElement* element = m_device_list.first; element != nullptr; element = element->next, ++at) {
        if (at == index) {
            return element->record;
        }
    }
    return nullptr;
}

u32 nfa_device_count()
{
    u32 count = 0;
    for (DeviceElement* element = m_device_list.first; element != nullptr; element = element->next) {
        ++count;
    }
    return count;
}

u32 nfa_device_print_list(FILE* out)
{
    if (out == nullptr) {
        return NFA_E_PARAM;
    }
    int index = 0;
    for (DeviceElement* element = m_device_list.first; element != nullptr; element = element->next, ++index) {
        // Copied into a longer zeroed buffer because %s needs a terminator that a full name field
        // lacks.
        char name[NFA_DEVICE_NAME_SIZE + 1] = {};
        std::memcpy(name, element->record->name, NFA_DEVICE_NAME_SIZE);
        std::fprintf(out, "%02d : %s\n", index, name);
    }
    return 0;
}
