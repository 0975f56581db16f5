// Creating, numbering, validating, sizing and comparing a device's routing model.
#include "routing/model/nrm_device.h"

#include "platform/zup_assert.h"
#include "routing/model/nrm_block.h"

#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <strings.h>

using nrm::block_alloc;
using nrm::block_free;
using nrm::block_table;

namespace {

// Views the struct as a plain array, which holds only while every field is a uint32_t.
const uint32_t* sizeArray(const nrm_struct_sizes* sizes)
{
    return reinterpret_cast<const uint32_t*>(sizes);
}

// Sizes are compared field by field with this build's own. Larger ones pass and simply widen the
// stride, leaving spare room behind each record.
bool sizesAtLeastDefaults(const nrm_struct_sizes* sizes)
{
    nrm_struct_sizes defaults;
    nrm_struct_sizes_init_defaults(&defaults);
    for (size_t i = 0; i < sizeof defaults / sizeof(uint32_t); ++i) {
        if (sizeArray(sizes)[i] < sizeArray(&defaults)[i])
            return false;
    }
    return true;
}

// Walks both configs as arrays of uint16_t, nested transmit and receive counts included, so a
// field of another width would break the comparison.
bool countsWithin(const nrm_device_config& config, const nrm_device_config& max)
{
    const auto* c = reinterpret_cast<const uint16_t*>(&config);
    const auto* m = reinterpret_cast<const uint16_t*>(&max);
    for (size_t i = 0; i < sizeof config / sizeof(uint16_t); ++i) {
        if (c[i] > m[i])
            return false;
    }
    return true;
}

// On failure the blocks made so far stay attached to the transmit part; nrm_device_new then
// releases them through nrm_device_delete.
bool buildTx(nrm_device* device)
{
    nrm_tx* tx = device->tx;
    const nrm_struct_sizes& s = device->sizes;
    const nrm_tx_counts& max = device->max.tx;
    const size_t interfaces = device->max.num_interfaces;
    if (!block_alloc(&tx->channel_block, max.channels, s.txchannel) ||
        !block_alloc(&tx->label_block, max.labels, s.txlabel) || !block_alloc(&tx->flow_block, max.flows, s.txflow))
        return false;
    tx->channels = block_table<nrm_txchannel>(tx->channel_block);
    tx->labels = block_table<nrm_txlabel>(tx->label_block);
    tx->flows = block_table<nrm_txflow>(tx->flow_block);
    for (uint32_t i = 0; i < max.channels; ++i)
        tx->channels[i]->owner = tx;
    for (uint32_t i = 0; i < max.labels; ++i)
        tx->labels[i]->owner = tx;
    if (max.flows == 0)
        return true;
    // Slots and interfaces of all flows share one block each. Widening before the multiplication
    // matters because two 16-bit counts, such as 65535 x 65535, overflow int.
    if (!block_alloc(&tx->slot_block, size_t{max.flows} * max.flow_slots, s.txflow_slot) ||
        !block_alloc(&tx->interface_block, size_t{max.flows} * interfaces, s.txflow_interface))
        return false;
    for (uint32_t i = 0; i < max.flows; ++i) {
        nrm_txflow* flow = tx->flows[i];
        flow->owner = tx;
        if (max.flow_slots) {
            // Each flow gets its own window of the shared table: with 8 slots per flow, flow index
            // 2 owns entries 16 to 23.
            flow->slots = block_table<nrm_txslot>(tx->slot_block) + size_t{i} * max.flow_slots;
            flow->slot_capacity = max.flow_slots;
        }
        if (interfaces) {
            flow->interfaces = block_table<nrm_flow_interface>(tx->interface_block) + i * interfaces;
            flow->interface_capacity = static_cast<uint16_t>(interfaces);
        }
    }
    return true;
}

bool buildRx(nrm_device* device)
{
    nrm_rx* rx = device->rx;
    const nrm_struct_sizes& s = device->sizes;
    const nrm_rx_counts& max = device->max.rx;
    const size_t interfaces = device->max.num_interfaces;
    if (!block_alloc(&rx->channel_block, max.channels, s.rxchannel) ||
        !block_alloc(&rx->flow_block, max.flows, s.rxflow))
        return false;
    rx->channels = block_table<nrm_rxchannel>(rx->channel_block);
    rx->flows = block_table<nrm_rxflow>(rx->flow_block);
    if (max.channels) {
        // One state record per channel and interface, laid out channel by channel: with 2
        // interfaces, channel index 3 owns entries 6 and 7.
        if (!block_alloc(&rx->channel_state_block, size_t{max.channels} * interfaces, s.rxchannel_interface))
            return false;
        for (uint32_t i = 0; i < max.channels; ++i) {
            nrm_rxchannel* channel = rx->channels[i];
            channel->owner = rx;
            if (interfaces) {
                channel->interface_states = block_table<uint8_t>(rx->channel_state_block) + i * interfaces;
                channel->interface_capacity = static_cast<uint16_t>(interfaces);
            }
        }
    }
    if (max.flows == 0)
        return true;
    const size_t setCount = size_t{max.flows} * max.flow_slots;
    // One bit per receive channel, rounded up to whole bytes: 64 channels take 8 bytes, 65 take 9.
    const size_t setBytes = (size_t{max.channels} + 7) / 8;
    if (!block_alloc(&rx->slot_block, setCount, s.rxflow_slot) ||
        !block_alloc(&rx->interface_block, size_t{max.flows} * interfaces, s.rxflow_interface))
        return false;
    // Skipped for a zero size, since calloc may then return NULL, which would be taken for a lack
    // of memory.
    if (setCount && setBytes) {
        rx->slot_bytes = static_cast<uint8_t*>(std::calloc(setCount, setBytes));
        if (!rx->slot_bytes)
            return false;
    }
    for (uint32_t i = 0; i < max.flows; ++i) {
        nrm_rxflow* flow = rx->flows[i];
        flow->owner = rx;
        if (max.flow_slots) {
            flow->slots = block_table<nrm_idset>(rx->slot_block) + size_t{i} * max.flow_slots;
            flow->slot_capacity = max.flow_slots;
            for (uint32_t j = 0; j < max.flow_slots; ++j) {
                // Sets are numbered across all flows. With 4 slots per flow and 8-byte sets, flow
                // 1 slot 2 is set 6 and starts at byte 48. Without channels there are no bytes and
                // the set gets a null run.
                uint8_t* run = rx->slot_bytes ? rx->slot_bytes + (size_t{i} * max.flow_slots + j) * setBytes : nullptr;
                nrm_idset_initialise(flow->slots[j], static_cast<uint16_t>(setBytes), run);
            }
        }
        if (interfaces) {
            flow->interfaces = block_table<nrm_flow_interface>(rx->interface_block) + i * interfaces;
            flow->interface_capacity = static_cast<uint16_t>(interfaces);
        }
    }
    return true;
}

} // namespace

// The initialiser is positional, so its order must follow the struct's fields; a swapped pair
// would give two kinds of record each other's stride.
nrm_struct_sizes* nrm_struct_sizes_init_defaults(nrm_struct_sizes* sizes)
{
    *sizes = nrm_struct_sizes{
        sizeof(nrm_txchannel),      sizeof(nrm_txlabel), sizeof(nrm_txslot),    sizeof(nrm_flow_interface),
        sizeof(nrm_txflow),         sizeof(uint8_t),     sizeof(nrm_rxchannel), sizeof(nrm_idset),
        sizeof(nrm_flow_interface), sizeof(nrm_rxflow),  sizeof(nrm_tx),        sizeof(nrm_rx),
        sizeof(nrm_device),
    };
    return sizes;
}

zup_error_t nrm_device_new(const nrm_device_config* config, const nrm_struct_sizes* sizes, nrm_device** out)
{
    if (!config || !sizes || !out)
        return ZUP_ERR_INVALIDPARAMETER;
    if (!sizesAtLeastDefaults(sizes))
        return ZUP_ERR_INVALIDDATA;
    // Zeroed memory matters beyond the defaults: blocks not yet built hold null pointers, so
    // nrm_device_delete can take down a half-built device.
    auto* device = static_cast<nrm_device*>(std::calloc(1, sizes->device));
    auto* tx = static_cast<nrm_tx*>(std::calloc(1, sizes->tx));
    auto* rx = static_cast<nrm_rx*>(std::calloc(1, sizes->rx));
    if (!device || !tx || !rx) {
        std::free(device);
        std::free(tx);
        std::free(rx);
        return ZUP_ERR_NOMEMORY;
    }
    // Maximums and sizes must be in place before the build steps, which read them from the device
    // rather than from the arguments.
    device->max = *config;
    device->sizes = *sizes;
    device->tx = tx;
    device->rx = rx;
    tx->owner = device;
    tx->max = &device->max.tx;
    // Both parts point into the device's own counts, so a later capability update reaches them
    // without copying. The current counts stay zero until that update.
    tx->current = &device->current.tx;
    rx->owner = device;
    rx->max = &device->max.rx;
    rx->current = &device->current.rx;
    if (!buildTx(device) || !buildRx(device)) {
        nrm_device_delete(device);
        return ZUP_ERR_NOMEMORY;
    }
    *out = device;
    return ZUP_ERR_SUCCESS;
}

void nrm_device_delete(nrm_device* device)
{
    if (!device)
        return;
    // Slot and interface windows inside the flows and channels point into these blocks and own
    // nothing, so freeing the blocks is enough. The part itself goes last because it holds the
    // block descriptors.
    if (nrm_tx* tx = device->tx) {
        for (nrm_block* block :
             {&tx->channel_block, &tx->label_block, &tx->flow_block, &tx->slot_block, &tx->interface_block})
            block_free(block);
        std::free(tx);
    }
    if (nrm_rx* rx = device->rx) {
        for (nrm_block* block :
             {&rx->channel_block, &rx->flow_block, &rx->channel_state_block, &rx->slot_block, &rx->interface_block})
            block_free(block);
        std::free(rx->slot_bytes);
        std::free(rx);
    }
    std::free(device);
}

// Ids are index + 1 over the maximum counts, so raising the current counts later needs no
// renumbering. A 16-bit count ends at id 65535 at most, so no id wraps to 0.
zup_error_t nrm_device_initialise(nrm_device* device)
{
    nrm_tx* tx = device->tx;
    nrm_rx* rx = device->rx;
    for (uint32_t i = 0; i < device->max.tx.channels; ++i)
        tx->channels[i]->id = static_cast<uint16_t>(i + 1);
    for (uint32_t i = 0; i < device->max.tx.labels; ++i)
        tx->labels[i]->id = static_cast<uint16_t>(i + 1);
    for (uint32_t i = 0; i < device->max.tx.flows; ++i)
        tx->flows[i]->id = static_cast<uint16_t>(i + 1);
    for (uint32_t i = 0; i < device->max.rx.channels; ++i)
        rx->channels[i]->id = static_cast<uint16_t>(i + 1);
    for (uint32_t i = 0; i < device->max.rx.flows; ++i)
        rx->flows[i]->id = static_cast<uint16_t>(i + 1);
    return ZUP_ERR_SUCCESS;
}

zup_error_t nrm_device_validate_tree(const nrm_device* device)
{
    nrm_struct_sizes d;
    nrm_struct_sizes_init_defaults(&d);
    const nrm_struct_sizes& s = device->sizes;
    if (s.txchannel < d.txchannel || s.txlabel < d.txlabel || s.txflow < d.txflow || s.rxchannel < d.rxchannel ||
        s.rxflow < d.rxflow || s.tx < d.tx || s.rx < d.rx || s.device < d.device)
        return ZUP_ERR_INVALIDDATA;
    const nrm_tx* tx = device->tx;
    // Checks that entry i points at byte i x stride of its block and carries id i + 1. It must run
    // after nrm_device_initialise: before that the ids are 0 and the first record would already
    // fail.
    const auto check = [](const nrm_block& block, void* const* table, uint32_t count, uint32_t stride, auto idOf) {
        for (uint32_t i = 0; i < count; ++i) {
            ZUP_ASSERT(table[i] == static_cast<uint8_t*>(block.records) + size_t{i} * stride);
            ZUP_ASSERT(idOf(table[i]) == i + 1);
        }
    };
    check(tx->channel_block, reinterpret_cast<void* const*>(tx->channels), device->max.tx.channels, s.txchannel,
          [](void* r) { return static_cast<nrm_txchannel*>(r)->id; });
    check(tx->label_block, reinterpret_cast<void* const*>(tx->labels), device->max.tx.labels, s.txlabel,
          [](void* r) { return static_cast<nrm_txlabel*>(r)->id; });
    check(tx->flow_block, reinterpret_cast<void* const*>(tx->flows), device->max.tx.flows, s.txflow,
          [](void* r) { return static_cast<nrm_txflow*>(r)->id; });
    // Success is 1 here, unlike the ZUP_ERR_SUCCESS of the neighbouring calls, so callers need a
    // different test.
    return 1;
}

// Releases nothing; the memory stays until nrm_device_delete.
void nrm_device_terminate(nrm_device*) {}

zup_error_t nrm_device_update_capabilities(nrm_device* device, const nrm_device_config* config)
{
    if (!device || !config)
        return ZUP_ERR_INVALIDPARAMETER;
    if (!countsWithin(*config, device->max))
        return ZUP_ERR_INVALIDDATA;
    // Only the counts change: no record is moved, cleared or allocated, so pointers held by users
    // stay valid.
    device->current = *config;
    return ZUP_ERR_SUCCESS;
}

uint16_t nrm_device_num_interfaces(const nrm_device* device)
{
    return device->current.num_interfaces;
}

const char* nrm_device_get_name(const nrm_device* device)
{
    return device->name;
}

const char* nrm_device_get_default_name(const nrm_device* device)
{
    return device->default_name;
}

// Letter case is ignored, so "Desk" still counts as default name "desk", while
// nrm_device_equal_config would see two different names.
int nrm_device_is_default_name(const nrm_device* device)
{
    return strncasecmp(device->name, device->default_name, NRM_NAME_SIZE) == 0;
}

nrm_tx* nrm_device_get_tx(const nrm_device* device)
{
    return device->tx;
}

nrm_rx* nrm_device_get_rx(const nrm_device* device)
{
    return device->rx;
}

int nrm_device_equal_config(const nrm_device* a, const nrm_device* b)
{
    // Two missing devices are equal, and a missing one never equals a present one.
    if (!a || !b)
        return !a && !b;
    return strncmp(a->name, b->name, NRM_NAME_SIZE) == 0 && nrm_tx_equal_config(a->tx, b->tx) &&
           nrm_rx_equal_config(a->rx, b->rx);
}
