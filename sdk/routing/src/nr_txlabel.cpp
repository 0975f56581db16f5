// The device's transmit label table: entries set from label query replies, listed and looked up
// by name.
#include "common/orvik_names.h"
#include "routing/src/nr_device_private.h"
#include "routing/src/nr_txchannel.h"

#include <cstdlib>
#include <cstring>

namespace {

// Label ids count from 1, so id 1 is index 0 and id max_txlabels is the last entry. Id 0, a larger
// id or a table not yet allocated gives null, which callers report as a range error.
nr_txlabel* entryOf(const nr_device* device, uint16_t label_id)
{
    if (!device->txlabels || label_id == 0 || label_id > device->max_txlabels)
        return nullptr;
    return &device->txlabels[label_id - 1];
}

// A null channel is what marks an entry as free. The id stays, because it is set once at
// allocation and belongs to the position, and the stale flag is left to the caller.
void freeEntry(nr_txlabel* entry)
{
    entry->channel = nullptr;
    entry->name[0] = '\0';
}

// Returns the number of matching entries, not the number written, so a caller can learn the size
// it needs. With three matches and capacity 2 it writes two and returns 3. A null channel filter
// matches every used entry.
uint16_t listLabels(const nr_device* device, const nr_txchannel* only, uint16_t capacity, nr_txlabel_info* out)
{
    uint16_t found = 0;
    for (uint16_t i = 0; device->txlabels && i < device->max_txlabels; ++i) {
        const nr_txlabel& entry = device->txlabels[i];
        if (!entry.channel || (only && entry.channel != only))
            continue;
        if (out && found < capacity) {
            out[found].channel = entry.channel;
            out[found].id = entry.id;
            std::memcpy(out[found].name, entry.name, sizeof entry.name);
        }
        ++found;
    }
    return found;
}

} // namespace

// Allocates the table once, while the device is being queried and after its label count is known.
zup_error_t nr_txlabels_new(nr_device* device)
{
    if (device->state != NR_DEVICE_STATE_QUERYING)
        return ZUP_ERR_INVALIDSTATE;
    if (device->max_txlabels == 0)
        return ZUP_ERR_INVALIDDATA;
    if (device->txlabels)
        return ZUP_ERR_ALREADY;
    device->txlabels = static_cast<nr_txlabel*>(std::calloc(device->max_txlabels, sizeof(nr_txlabel)));
    if (!device->txlabels)
        return ZUP_ERR_NOMEMORY;
    // Stale until first read, as channels are.
    for (uint16_t i = 0; i < device->max_txlabels; ++i) {
        // Must agree with entryOf, which turns the id back into index id - 1.
        device->txlabels[i].id = static_cast<uint16_t>(i + 1);
        device->txlabels[i].stale = 1;
    }
    return ZUP_ERR_SUCCESS;
}

// Clearing the pointer makes the lookups treat the table as empty and lets nr_txlabels_new
// allocate again.
void nr_txlabels_delete(nr_device* device)
{
    std::free(device->txlabels);
    device->txlabels = nullptr;
}

// A channel id that finds no channel becomes null, which clears the label instead of setting it.
zup_error_t nr_txlabel_set(nr_device* device, uint16_t label_id, uint16_t channel_id, const char* name,
                           nr_txlabel_changed* changed)
{
    return nr_txlabel_set_inner(device, label_id, nr_device_txchannel_with_id(device, channel_id), name, changed);
}

// With a channel it sets name and owner; without one it frees the entry. A null or empty name with
// a channel keeps the stored name, so only the owner can change.
zup_error_t nr_txlabel_set_inner(nr_device* device, uint16_t label_id, nr_txchannel* channel, const char* name,
                                 nr_txlabel_changed* changed)
{
    nr_txlabel* entry = entryOf(device, label_id);
    if (!entry)
        return ZUP_ERR_RANGE;
    bool change = false;
    if (channel) {
        if (name && name[0] && !orvik_name_equals(entry->name, name)) {
            // The copy is made aside first, so a name that cannot be copied leaves the entry as it
            // was.
            char copy[NR_DEVICE_NAME_SIZE];
            if (orvik_name_copy_with_options(copy, name, 0) != ZUP_ERR_SUCCESS)
                return ZUP_ERR_INVALIDPARAMETER;
            std::memcpy(entry->name, copy, sizeof copy);
            change = true;
        }
        if (entry->channel != channel) {
            entry->channel = channel;
            change = true;
        }
    } else if (entry->channel) {
        freeEntry(entry);
        change = true;
    }
    // Without a report structure the entry is updated but its stale flag is not touched.
    if (!changed)
        return ZUP_ERR_SUCCESS;
    // Set to 1 but never reset here, so one structure can gather the result of several calls.
    if (change)
        changed->changed = 1;
    // Normally the entry now counts as read. With keep_stale, a changed entry becomes stale and an
    // unchanged one keeps its flag.
    if (!changed->keep_stale)
        entry->stale = 0;
    else if (change)
        entry->stale = 1;
    return ZUP_ERR_SUCCESS;
}

// An id outside the table gives RANGE and a free entry NOTFOUND. With a null info the call only
// tests whether the label is in use.
zup_error_t nr_txlabel_get_by_id(const nr_device* device, uint16_t label_id, nr_txlabel_info* info)
{
    const nr_txlabel* entry = entryOf(device, label_id);
    if (!entry)
        return ZUP_ERR_RANGE;
    if (!entry->channel)
        return ZUP_ERR_NOTFOUND;
    if (info) {
        info->channel = entry->channel;
        info->id = entry->id;
        std::memcpy(info->name, entry->name, sizeof entry->name);
    }
    return ZUP_ERR_SUCCESS;
}

// On entry count is the room in labels, on return the number of labels in use. A larger result
// than the room means the list was cut, though the call still succeeds. With null labels it only
// counts.
zup_error_t nr_txlabels_get(const nr_device* device, uint16_t* count, nr_txlabel_info* labels)
{
    if (!device || !count)
        return ZUP_ERR_INVALIDPARAMETER;
    *count = listLabels(device, nullptr, labels ? *count : 0, labels);
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_txlabels_get_for_channel(const nr_txchannel* channel, uint16_t* count, nr_txlabel_info* labels)
{
    if (!channel || !count)
        return ZUP_ERR_INVALIDPARAMETER;
    *count = listLabels(channel->device, channel, labels ? *count : 0, labels);
    return ZUP_ERR_SUCCESS;
}

// Frees the entries without marking them or the component stale.
void nr_txlabels_clear_labels_for_channel(nr_device* device, const nr_txchannel* channel)
{
    for (uint16_t i = 0; device->txlabels && i < device->max_txlabels; ++i) {
        if (device->txlabels[i].channel == channel)
            freeEntry(&device->txlabels[i]);
    }
}

// Returns 0 when no label has the name, which is unambiguous because ids start at 1.
uint16_t nr_txlabels_id_for_name(const nr_device* device, const char* name)
{
    uint16_t id = 0;
    nr_txlabels_channel_for_name(device, name, &id);
    return id;
}

// The lowest label id wins if several entries match. When nothing matches, id is not written, so
// callers set it beforehand. Free entries are skipped.
nr_txchannel* nr_txlabels_channel_for_name(const nr_device* device, const char* name, uint16_t* id)
{
    for (uint16_t i = 0; name && device->txlabels && i < device->max_txlabels; ++i) {
        const nr_txlabel& entry = device->txlabels[i];
        if (entry.channel && orvik_name_equals(entry.name, name)) {
            if (id)
                *id = entry.id;
            return entry.channel;
        }
    }
    return nullptr;
}

// Returns 1 if at least one entry was fresh before, so the caller can tell whether anything
// changed.
int nr_txlabels_mark_stale_inner(nr_device* device)
{
    int any = 0;
    for (uint16_t i = 0; device->txlabels && i < device->max_txlabels; ++i) {
        if (!device->txlabels[i].stale) {
            device->txlabels[i].stale = 1;
            any = 1;
        }
    }
    return any;
}

zup_error_t nr_txlabel_mark_stale(nr_device* device, uint16_t label_id)
{
    nr_txlabel* entry = entryOf(device, label_id);
    if (!entry)
        return ZUP_ERR_RANGE;
    // The component is marked only when the entry goes from fresh to stale; repeated calls do
    // nothing more.
    if (!entry->stale) {
        entry->stale = 1;
        nr_device_mark_component_stale_inner(device, NR_DEVICE_COMPONENT_TXLABELS, 0, 1);
    }
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_device_get_txlabels(const nr_device* device, uint16_t* count, nr_txlabel_info* labels)
{
    return nr_txlabels_get(device, count, labels);
}

zup_error_t nr_device_txlabel_with_id(const nr_device* device, uint16_t label_id, nr_txlabel_info* info)
{
    return nr_txlabel_get_by_id(device, label_id, info);
}

zup_error_t nr_device_mark_txlabel_stale(nr_device* device, uint16_t label_id)
{
    return nr_txlabel_mark_stale(device, label_id);
}
