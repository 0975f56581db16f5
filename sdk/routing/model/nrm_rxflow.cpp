// Receive flows of the routing model: getters, modes, copies, clearing and comparisons.
#include "routing/model/nrm_rxflow.h"

#include "platform/zup_assert.h"
#include "routing/model/nrm_block.h"

#include <cstring>

// Holds the operations on one receive flow: reading it, deriving its mode, copying, clearing and
// comparing it. Change bits tie these together: a bit names a field in copy masks, in change
// reports and in manual_flags. fieldDiffers decides for one bit whether two flows differ, and both
// the masked copy and the comparisons rely on it. Slot and interface arrays may be absent or
// shorter than the counts, so loops over them clamp through usableSlots and usableInterfaces.
// Configuration and status are copied and cleared by separate calls.
const nrm_rxflow_filter NRM_RXFLOW_FILTER_DEFAULT = {0, 0, 0};
// Used by nrm_rxflow_equal_manual_config, which needs to know only whether anything differs.
const nrm_rxflow_filter NRM_RXFLOW_FILTER_EQUALITY = {0, 0, 1};

namespace {

// Limits a count to what the array can hold: count 6 with capacity 4 gives 4, and a missing array
// gives 0, so loops over the result need no null test.
uint16_t usableSlots(const nrm_rxflow* flow, uint16_t count)
{
    return flow->slots ? (count < flow->slot_capacity ? count : flow->slot_capacity) : 0;
}

uint16_t usableInterfaces(const nrm_rxflow* flow, uint16_t count)
{
    return flow->interfaces ? (count < flow->interface_capacity ? count : flow->interface_capacity) : 0;
}

// Slot sets of one device all have the same length; sets of flows of different devices need not,
// so those compare and copy id by id.
bool setsEqual(const nrm_idset* a, const nrm_idset* b)
{
    // nrm_idset_equals asserts these same conditions, so they must be tested before it is called.
    if (a->bytes && b->bytes && a->num_bytes == b->num_bytes)
        return nrm_idset_equals(a, b);
    // With equal counts, finding every id of a in b is enough; b has no room for an extra one.
    if (a->num_ids != b->num_ids)
        return false;
    for (uint16_t id = nrm_idset_get_next_in_set(a, 0); id; id = nrm_idset_get_next_in_set(a, id)) {
        if (!nrm_idset_contains(b, id))
            return false;
    }
    return true;
}

void setCopy(nrm_idset* to, const nrm_idset* from)
{
    if (to->bytes && from->bytes && to->num_bytes == from->num_bytes) {
        nrm_idset_copy(to, from);
        return;
    }
    // The target is emptied first because adding alone would keep its old ids. Ids above the
    // target's max_id are refused by nrm_idset_add: copying {3, 20} into a set with max_id 16
    // leaves {3}.
    nrm_idset_clear(to);
    for (uint16_t id = nrm_idset_get_next_in_set(from, 0); id; id = nrm_idset_get_next_in_set(from, id))
        nrm_idset_add(to, id);
}

bool slotsEqual(const nrm_rxflow* a, const nrm_rxflow* b)
{
    // Without both arrays there is nothing to compare, and the pair counts as equal; the masked
    // copy skips slots in the same case.
    if (!a->slots || !b->slots)
        return true;
    // The nested calls clamp a's count by both capacities: 4 slots in a, with capacities 8 and 2,
    // compare 2 sets. A difference in num_slots itself is left to NRM_RXFLOW_CHANGE_NUM_SLOTS.
    const uint16_t n = usableSlots(b, usableSlots(a, a->num_slots));
    for (uint16_t i = 0; i < n; ++i) {
        if (!setsEqual(a->slots[i], b->slots[i]))
            return false;
    }
    return true;
}

bool addressesEqual(const nrm_rxflow* a, const nrm_rxflow* b)
{
    if (!a->interfaces || !b->interfaces)
        return true;
    // Clamped by both capacities, as in slotsEqual. Only addresses are compared, so a changed
    // interface status doesn't count as a configuration difference.
    const uint16_t n = usableInterfaces(b, usableInterfaces(a, a->num_interfaces));
    for (uint16_t i = 0; i < n; ++i) {
        if (!nrm_address_equal(&a->interfaces[i]->address, &b->interfaces[i]->address))
            return false;
    }
    return true;
}

// Whether the field of one change bit differs, as receive-flow equality compares it.
bool fieldDiffers(const nrm_rxflow* a, const nrm_rxflow* b, uint32_t bit)
{
    // Takes exactly one bit; several bits combined match no case and read as equal.
    switch (bit) {
    case NRM_RXFLOW_CHANGE_PERSISTENT:
        // XOR leaves the bits that differ, and the mask picks one, so other config flags can't
        // affect the answer.
        return ((a->config_flags ^ b->config_flags) & 0x1) != 0;
    case NRM_RXFLOW_CHANGE_FLOW_SUBSCRIPTION:
        return ((a->config_flags ^ b->config_flags) & 0x2) != 0;
    case NRM_RXFLOW_CHANGE_NAME:
        return !nrm_name_equal(a->name, b->name);
    case NRM_RXFLOW_CHANGE_FORMAT:
        return a->format.samplerate != b->format.samplerate || a->format.encoding != b->format.encoding;
    case NRM_RXFLOW_CHANGE_UNNAMED:
        return a->unnamed != b->unnamed;
    case NRM_RXFLOW_CHANGE_LATENCY:
        return a->latency_ns != b->latency_ns;
    case NRM_RXFLOW_CHANGE_TX_DEVICE:
        return !nrm_name_equal(a->tx_device, b->tx_device);
    case NRM_RXFLOW_CHANGE_TX_FLOW:
        return !nrm_name_equal(a->tx_flow, b->tx_flow);
    case NRM_RXFLOW_CHANGE_NUM_SLOTS:
        return a->num_slots != b->num_slots;
    case NRM_RXFLOW_CHANGE_NUM_INTERFACES:
        return a->num_interfaces != b->num_interfaces;
    case NRM_RXFLOW_CHANGE_SLOTS:
        return !slotsEqual(a, b);
    case NRM_RXFLOW_CHANGE_INTERFACES:
        return !addressesEqual(a, b);
    // NRM_RXFLOW_CHANGE_AES67 has no case and ends here, which is why the masked copy tests that
    // block itself.
    default:
        return false;
    }
}

// The order matters to a comparison that stops early, since it reports the first differing bit
// found here. Plain fields come before the slot and interface walks, which cost more. A new bit
// needs an entry here and a case in fieldDiffers.
const uint32_t COMPARED_BITS[] = {
    NRM_RXFLOW_CHANGE_PERSISTENT, NRM_RXFLOW_CHANGE_FLOW_SUBSCRIPTION,
    NRM_RXFLOW_CHANGE_NAME,       NRM_RXFLOW_CHANGE_FORMAT,
    NRM_RXFLOW_CHANGE_UNNAMED,    NRM_RXFLOW_CHANGE_LATENCY,
    NRM_RXFLOW_CHANGE_TX_DEVICE,  NRM_RXFLOW_CHANGE_TX_FLOW,
    NRM_RXFLOW_CHANGE_NUM_SLOTS,  NRM_RXFLOW_CHANGE_NUM_INTERFACES,
    NRM_RXFLOW_CHANGE_SLOTS,      NRM_RXFLOW_CHANGE_INTERFACES,
};

} // namespace

nrm_rx* nrm_rxflow_get_rx(const nrm_rxflow* flow)
{
    return flow->owner;
}

uint16_t nrm_rxflow_get_id(const nrm_rxflow* flow)
{
    return flow->id;
}

int nrm_rxflow_is_active(const nrm_rxflow* flow)
{
    return flow->status != 0;
}

uint8_t nrm_rxflow_get_status(const nrm_rxflow* flow)
{
    return flow->status;
}

// Derives the mode from the flags on every call, so it can't go stale after a copy or a clear.
int nrm_rxflow_get_mode(const nrm_rxflow* flow)
{
    const uint32_t manual = flow->manual_flags;
    // The tests overlap, so their order decides. Flags 0x7A0 contain both 0x780 and 0xA0 and count
    // as manual; 0xE0 contains both 0x60 and 0xA0 and counts as a static template.
    if (manual && (manual & 0x780) == 0x780)
        return NRM_RXFLOW_MODE_MANUAL;
    if (manual && (manual & 0x60) == 0x60)
        return NRM_RXFLOW_MODE_STATIC_TEMPLATE;
    if (manual && (manual & 0xA0) == 0xA0)
        return NRM_RXFLOW_MODE_DYNAMIC_TEMPLATE;
    // The automatic modes need manual_flags to be 0, so a flow with some manual flags but no full
    // pattern from above ends as NONE. Both names set means AUTO_FLOW; a device name without a
    // flow name needs at least one slot for AUTO_DEVICE.
    if (!manual && flow->tx_device[0] && flow->tx_flow[0])
        return NRM_RXFLOW_MODE_AUTO_FLOW;
    if (!manual && flow->tx_device[0] && flow->num_slots > 0)
        return NRM_RXFLOW_MODE_AUTO_DEVICE;
    return NRM_RXFLOW_MODE_NONE;
}

int nrm_rxflow_has_template(const nrm_rxflow* flow)
{
    const int mode = nrm_rxflow_get_mode(flow);
    // nrm_rxchannel_get_persistent_fields relies on this to decide whether a channel's flow bits
    // still hold.
    return mode == NRM_RXFLOW_MODE_STATIC_TEMPLATE || mode == NRM_RXFLOW_MODE_DYNAMIC_TEMPLATE;
}

int nrm_rxflow_is_persistent(const nrm_rxflow* flow)
{
    return flow->config_flags & 0x1;
}

uint16_t nrm_rxflow_get_config_flags(const nrm_rxflow* flow)
{
    return flow->config_flags;
}

uint32_t nrm_rxflow_get_manual_flags(const nrm_rxflow* flow)
{
    return flow->manual_flags;
}

uint16_t nrm_rxflow_num_slots(const nrm_rxflow* flow)
{
    return flow->num_slots;
}

uint16_t nrm_rxflow_num_interfaces(const nrm_rxflow* flow)
{
    return flow->num_interfaces;
}

const orvik_format* nrm_rxflow_get_format(const nrm_rxflow* flow)
{
    return &flow->format;
}

const char* nrm_rxflow_get_tx_device(const nrm_rxflow* flow)
{
    // Points into the flow, so the text changes with the next copy or clear. An unset name is an
    // empty string here, not null.
    return flow->tx_device;
}

const char* nrm_rxflow_get_tx_flow(const nrm_rxflow* flow)
{
    return flow->tx_flow;
}

uint32_t nrm_rxflow_get_latency_ns(const nrm_rxflow* flow)
{
    return flow->latency_ns;
}

uint16_t nrm_rxflow_get_flow_class(const nrm_rxflow* flow)
{
    return flow->aes67.flow_class;
}

uint32_t nrm_rxflow_get_media_clock_offset(const nrm_rxflow* flow)
{
    return flow->aes67.media_clock_offset;
}

void nrm_rxflow_set_media_clock_offset(nrm_rxflow* flow, uint32_t value)
{
    // Written straight into the flow; no change bit is reported, so a caller that tracks changes
    // must note this itself.
    flow->aes67.media_clock_offset = value;
}

uint64_t nrm_rxflow_get_rtp_sdp_session_id(const nrm_rxflow* flow)
{
    return flow->aes67.session_id;
}

void nrm_rxflow_set_rtp_sdp_session_id(nrm_rxflow* flow, uint64_t value)
{
    flow->aes67.session_id = value;
}

uint64_t nrm_rxflow_get_rtp_sdp_session_version(const nrm_rxflow* flow)
{
    return flow->aes67.session_version;
}

void nrm_rxflow_set_rtp_sdp_session_version(nrm_rxflow* flow, uint64_t value)
{
    flow->aes67.session_version = value;
}

uint32_t nrm_rxflow_get_rtp_transmitter_addr(const nrm_rxflow* flow)
{
    return flow->aes67.transmitter_address;
}

void nrm_rxflow_set_rtp_transmitter_addr(nrm_rxflow* flow, uint32_t value)
{
    flow->aes67.transmitter_address = value;
}

nrm_idset* nrm_rxflow_channels_at_slot(const nrm_rxflow* flow, uint16_t slot)
{
    // Bounded by slot_capacity, not num_slots, so sets past the current slot count can be reached
    // too. The set returned is the flow's own, and edits to it change the flow.
    return flow->slots && slot < flow->slot_capacity ? flow->slots[slot] : nullptr;
}

nrm_flow_interface* nrm_rxflow_address_on_interface(const nrm_rxflow* flow, uint16_t index)
{
    return flow->interfaces && index < flow->interface_capacity ? flow->interfaces[index] : nullptr;
}

uint8_t nrm_rxflow_status_on_interface(const nrm_rxflow* flow, uint16_t index)
{
    const nrm_flow_interface* entry = nrm_rxflow_address_on_interface(flow, index);
    return entry ? entry->status : 0;
}

// Copies the fields chosen by field_mask and the manual flags chosen by manual_mask, and reports
// in the two outputs only what really differed. Each difference has to be taken before dst is
// overwritten, or it would vanish.
void nrm_rxflow_copy_config_masked(nrm_rxflow* dst, const nrm_rxflow* src, uint32_t field_mask, uint32_t manual_mask,
                                   uint32_t* changed_out, uint32_t* manual_changed_out)
{
    const uint32_t manualChanged = (dst->manual_flags ^ src->manual_flags) & manual_mask;
    // Takes the masked bits from src and keeps the rest. With dst 0x60, src 0xA0 and mask 0xC0,
    // the result is 0x20 | 0x80 = 0xA0 and the reported change is 0xC0.
    dst->manual_flags = (dst->manual_flags & ~manual_mask) | (src->manual_flags & manual_mask);
    uint32_t changed = 0;
    // Captures by reference, so each call sees dst as the earlier steps left it.
    const auto wants = [&](uint32_t bit) { return (field_mask & bit) && fieldDiffers(dst, src, bit); };
    if (wants(NRM_RXFLOW_CHANGE_PERSISTENT)) {
        // Replaces bit 0x1 alone; bit 0x2 has its own change bit and may not have been asked for.
        dst->config_flags = static_cast<uint16_t>((dst->config_flags & ~0x1) | (src->config_flags & 0x1));
        changed |= NRM_RXFLOW_CHANGE_PERSISTENT;
    }
    if (wants(NRM_RXFLOW_CHANGE_FLOW_SUBSCRIPTION)) {
        dst->config_flags = static_cast<uint16_t>((dst->config_flags & ~0x2) | (src->config_flags & 0x2));
        changed |= NRM_RXFLOW_CHANGE_FLOW_SUBSCRIPTION;
    }
    if (wants(NRM_RXFLOW_CHANGE_NAME)) {
        nrm::name_copy(dst->name, src->name);
        changed |= NRM_RXFLOW_CHANGE_NAME;
    }
    if (wants(NRM_RXFLOW_CHANGE_FORMAT)) {
        dst->format = src->format;
        changed |= NRM_RXFLOW_CHANGE_FORMAT;
    }
    if (wants(NRM_RXFLOW_CHANGE_UNNAMED)) {
        dst->unnamed = src->unnamed;
        changed |= NRM_RXFLOW_CHANGE_UNNAMED;
    }
    if (wants(NRM_RXFLOW_CHANGE_LATENCY)) {
        dst->latency_ns = src->latency_ns;
        changed |= NRM_RXFLOW_CHANGE_LATENCY;
    }
    // The aes67 block is copied as a whole, and flow_class is the field that decides whether it
    // is.
    if ((field_mask & NRM_RXFLOW_CHANGE_AES67) && dst->aes67.flow_class != src->aes67.flow_class) {
        dst->aes67 = src->aes67;
        changed |= NRM_RXFLOW_CHANGE_AES67;
    }
    if (wants(NRM_RXFLOW_CHANGE_TX_DEVICE)) {
        nrm::name_copy(dst->tx_device, src->tx_device);
        changed |= NRM_RXFLOW_CHANGE_TX_DEVICE;
    }
    if (wants(NRM_RXFLOW_CHANGE_TX_FLOW)) {
        nrm::name_copy(dst->tx_flow, src->tx_flow);
        changed |= NRM_RXFLOW_CHANGE_TX_FLOW;
    }
    // The counts are copied before the arrays because the loops below are limited by dst's count.
    // Growing from 2 to 4 slots would otherwise copy only the first 2 sets.
    if (wants(NRM_RXFLOW_CHANGE_NUM_SLOTS)) {
        dst->num_slots = src->num_slots;
        changed |= NRM_RXFLOW_CHANGE_NUM_SLOTS;
    }
    if (wants(NRM_RXFLOW_CHANGE_NUM_INTERFACES)) {
        dst->num_interfaces = src->num_interfaces;
        changed |= NRM_RXFLOW_CHANGE_NUM_INTERFACES;
    }
    if ((field_mask & NRM_RXFLOW_CHANGE_SLOTS) && dst->slots && src->slots) {
        const uint16_t n = usableSlots(src, usableSlots(dst, dst->num_slots));
        for (uint16_t i = 0; i < n; ++i) {
            // Compared set by set, so only slots that differ are rewritten and one report bit
            // stands for all of them.
            if (!setsEqual(dst->slots[i], src->slots[i])) {
                setCopy(dst->slots[i], src->slots[i]);
                changed |= NRM_RXFLOW_CHANGE_SLOTS;
            }
        }
    }
    if ((field_mask & NRM_RXFLOW_CHANGE_INTERFACES) && dst->interfaces && src->interfaces) {
        const uint16_t n = usableInterfaces(src, usableInterfaces(dst, dst->num_interfaces));
        for (uint16_t i = 0; i < n; ++i) {
            if (!nrm_address_equal(&dst->interfaces[i]->address, &src->interfaces[i]->address)) {
                // Only the address moves; the status in the same entry belongs to
                // nrm_rxflow_copy_status.
                dst->interfaces[i]->address = src->interfaces[i]->address;
                changed |= NRM_RXFLOW_CHANGE_INTERFACES;
            }
        }
    }
    if (changed_out)
        *changed_out = changed;
    if (manual_changed_out)
        *manual_changed_out = manualChanged;
}

void nrm_rxflow_copy_config(nrm_rxflow* dst, const nrm_rxflow* src, uint32_t* changed)
{
    // Manual flags are copied too, but their changes are not passed on: if nothing else differs,
    // changed receives 0.
    nrm_rxflow_copy_config_masked(dst, src, NRM_RXFLOW_CHANGE_ALL, NRM_RXFLOW_CHANGE_ALL, changed, nullptr);
}

void nrm_rxflow_copy_status(nrm_rxflow* dst, const nrm_rxflow* src, uint32_t* changed_out)
{
    uint32_t changed = 0;
    if (dst->interfaces && src->interfaces) {
        // Uses the smaller of the two interface counts, then both capacities, since a status copy
        // doesn't adjust num_interfaces.
        uint16_t n = dst->num_interfaces < src->num_interfaces ? dst->num_interfaces : src->num_interfaces;
        n = usableInterfaces(src, usableInterfaces(dst, n));
        for (uint16_t i = 0; i < n; ++i) {
            if (dst->interfaces[i]->status != src->interfaces[i]->status) {
                dst->interfaces[i]->status = src->interfaces[i]->status;
                changed |= NRM_RXFLOW_CHANGE_INTERFACES;
            }
        }
    }
    if (dst->status != src->status) {
        dst->status = src->status;
        // The flow's overall status has no bit of its own here and is reported under the same bit
        // as the interface statuses.
        changed |= NRM_RXFLOW_CHANGE_INTERFACES;
    }
    if (changed_out)
        *changed_out = changed;
}

void nrm_rxflow_clear_config(nrm_rxflow* flow)
{
    // A flow that claims room for slots or interfaces must already have the arrays; clearing
    // empties their entries but neither allocates nor frees them.
    ZUP_ASSERT((flow->max_slots == 0) || flow->slots);
    ZUP_ASSERT((flow->max_interfaces == 0) || flow->interfaces);
    flow->config_flags = 0;
    flow->manual_flags = 0;
    flow->name[0] = '\0';
    flow->format = orvik_format{};
    flow->unnamed = 0;
    flow->latency_ns = 0;
    flow->tx_device[0] = '\0';
    flow->tx_flow[0] = '\0';
    flow->aes67 = nrm_rxflow_aes67{};
    // Runs to max_slots and not num_slots, so sets left over from a time with more slots are
    // emptied as well.
    const uint16_t slots = usableSlots(flow, flow->max_slots);
    for (uint16_t i = 0; i < slots; ++i)
        nrm_idset_clear(flow->slots[i]);
    flow->num_slots = 0;
    const uint16_t interfaces = usableInterfaces(flow, flow->max_interfaces);
    for (uint16_t i = 0; i < interfaces; ++i)
        zup_sockaddr_init_null(&flow->interfaces[i]->address);
    flow->num_interfaces = 0;
}

void nrm_rxflow_clear_status(nrm_rxflow* flow)
{
    flow->status_word = 0;
    // Limited by num_interfaces, which nrm_rxflow_clear_config sets to 0. To clear both, call this
    // first, or the interface statuses keep their old values.
    const uint16_t n = usableInterfaces(flow, flow->num_interfaces);
    for (uint16_t i = 0; i < n; ++i)
        flow->interfaces[i]->status = 0;
    flow->status = 0;
}

int nrm_rxflow_equal_config(const nrm_rxflow* a, const nrm_rxflow* b)
{
    // The flag words are compared whole, so a difference in a bit that has no change bit of its
    // own also makes the flows unequal.
    if (a->manual_flags != b->manual_flags || a->config_flags != b->config_flags)
        return 0;
    for (uint32_t bit : COMPARED_BITS) {
        if (bit == NRM_RXFLOW_CHANGE_PERSISTENT || bit == NRM_RXFLOW_CHANGE_FLOW_SUBSCRIPTION)
            continue; // the config flags were compared whole
        if (fieldDiffers(a, b, bit))
            return 0;
    }
    return 1;
}

// Returns a mask of differing bits: those set in only one flow's manual_flags, plus those set in
// both whose fields differ. Fields that neither flow sets manually are ignored, whatever they
// hold.
uint32_t nrm_rxflow_compare_manual_config(const nrm_rxflow* a, const nrm_rxflow* b, const nrm_rxflow_filter* filter)
{
    // The default filter is all zero: nothing is excluded, nothing is singled out, and every
    // difference is collected.
    if (!filter)
        filter = &NRM_RXFLOW_FILTER_DEFAULT;
    uint32_t mask = ~filter->exclude;
    // An include of 0 means no restriction. Exclude wins over include: include 0x60 with exclude
    // 0x20 leaves mask 0x40.
    if (filter->include)
        mask &= filter->include;
    uint32_t ma = a->manual_flags & mask;
    const uint32_t mb = b->manual_flags & mask;
    uint32_t diff = ma ^ mb;
    if (diff) {
        if (filter->stop)
            return diff;
        // Flags set on one side only are already in diff, so their fields are skipped. With flags
        // 0x60 and 0x20, diff is 0x40 and only the field of bit 0x20 is still compared.
        ma &= ~diff;
    }
    for (uint32_t bit : COMPARED_BITS) {
        if ((ma & bit) && fieldDiffers(a, b, bit)) {
            diff |= bit;
            // With stop set, no flag difference was found above, so the result holds this single
            // bit.
            if (filter->stop)
                return diff;
        }
    }
    return diff;
}

int nrm_rxflow_equal_manual_config(const nrm_rxflow* a, const nrm_rxflow* b)
{
    return nrm_rxflow_compare_manual_config(a, b, &NRM_RXFLOW_FILTER_EQUALITY) == 0;
}

// Takes the channel out of the flow's current slots apart from one. An index at or past the slot
// count matches no slot, so the channel then leaves all of them. Slots that don't hold the channel
// are unaffected, as nrm_idset_remove ignores absent ids.
void nrm_rxflow_remove_channel_from_slots_except(nrm_rxflow* flow, uint16_t channel_id, uint16_t kept_slot_index)
{
    const uint16_t n = usableSlots(flow, flow->num_slots);
    for (uint16_t i = 0; i < n; ++i) {
        if (i != kept_slot_index)
            nrm_idset_remove(flow->slots[i], channel_id);
    }
}
