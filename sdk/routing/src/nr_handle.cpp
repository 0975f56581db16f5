// Reference-counted handles for lent flow records.
#include "routing/src/nr_handle.h"

#include "routing/src/nr_util.h"

#include <cstdlib>
#include <cstring>

namespace {

// Hands out the slots of an array as counted handles, with the object's first word pointing back
// at its slot. Getting a handle tries that word first, then searches from a rotating cursor for a
// free slot; releasing the last reference clears the word and frees the slot. Since a handle is a
// slot's address, the array can be replaced or deleted only while no slot is held.
bool anyHeld(const nr_handles* handles)
{
    for (uint32_t i = 0; i < handles->count; ++i) {
        if (handles->slots[i].refcount)
            return true;
    }
    return false;
}

nr_handle* firstWord(void* object)
{
    nr_handle* handle = nullptr;
    std::memcpy(&handle, object, sizeof handle);
    return handle;
}

void setFirstWord(void* object, nr_handle* handle)
{
    std::memcpy(object, &handle, sizeof handle);
}

// Compares addresses only, so a leftover pointer found in an object can be tested without being
// read through.
bool isSlotOf(const nr_handles* handles, const nr_handle* handle)
{
    for (uint32_t i = 0; i < handles->count; ++i) {
        if (&handles->slots[i] == handle)
            return true;
    }
    return false;
}

nr_handle* take(nr_handle* slot)
{
    ++slot->refcount;
    return slot;
}

} // namespace

nr_handles* nr_handles_new(uint32_t count)
{
    if (count == 0)
        return nullptr;
    auto* handles = static_cast<nr_handles*>(std::calloc(1, sizeof(nr_handles)));
    if (!handles)
        return nullptr;
    handles->slots = static_cast<nr_handle*>(std::calloc(count, sizeof(nr_handle)));
    if (!handles->slots) {
        std::free(handles);
        return nullptr;
    }
    handles->count = count;
    return handles;
}

zup_error_t nr_handles_delete(nr_handles* handles)
{
    if (!handles)
        return ZUP_ERR_SUCCESS;
    if (anyHeld(handles))
        return ZUP_ERR_INVALIDSTATE;
    std::free(handles->slots);
    std::free(handles);
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_handles_set_num_handles(nr_handles* handles, uint32_t count)
{
    if (anyHeld(handles))
        return ZUP_ERR_INVALIDSTATE;
    if (count < handles->count)
        return ZUP_ERR_INVALIDPARAMETER;
    auto* slots = static_cast<nr_handle*>(std::calloc(count, sizeof(nr_handle)));
    if (!slots)
        return ZUP_ERR_NOMEMORY;
    // Outstanding handles would point into this freed array, which is why the held check comes
    // first. The zeroed new slots all start as FREE.
    std::free(handles->slots);
    handles->slots = slots;
    handles->count = count;
    handles->cursor = 0;
    return ZUP_ERR_SUCCESS;
}

uint32_t nr_handles_get_num_handles(const nr_handles* handles)
{
    return handles->count;
}

nr_handle* nr_handles_get_handle(nr_handles* handles, void* object, uint16_t kind)
{
    if (!handles || !object || kind == NR_HANDLE_KIND_FREE)
        return nullptr;
    nr_handle* known = firstWord(object);
    // isSlotOf has to come first: the tests after it read through known, which may not point into
    // the current array.
    if (known && isSlotOf(handles, known) && known->kind == kind && known->object == object && known->refcount)
        return take(known);
    for (uint32_t examined = 0; examined < handles->count; ++examined) {
        nr_handle* slot = &handles->slots[handles->cursor];
        if (slot->kind == NR_HANDLE_KIND_FREE) {
            slot->kind = kind;
            slot->object = object;
            slot->refcount = 0;
            setFirstWord(object, slot);
            return take(slot);
        }
        if (slot->kind == kind && slot->object == object)
            return take(slot);
        // The cursor moves only past slots in use and wraps: with 3 slots, 2 goes to 0. After a
        // success it stays on the slot just given out.
        handles->cursor = (handles->cursor + 1) % handles->count;
    }
    return nullptr;
}

zup_error_t nr_handle_release(nr_handle** handle)
{
    if (!handle || !*handle || (*handle)->refcount == 0)
        return NR_RESULT_INVALID_HANDLE;
    nr_handle* slot = *handle;
    if (--slot->refcount == 0) {
        // The object is NULL once its flow table has dropped it; there is then no word to clear,
        // and the slot is freed all the same.
        if (slot->object && firstWord(slot->object) == slot)
            setFirstWord(slot->object, nullptr);
        slot->kind = NR_HANDLE_KIND_FREE;
        slot->object = nullptr;
    }
    *handle = nullptr;
    return ZUP_ERR_SUCCESS;
}
