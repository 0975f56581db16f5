// Storage of receive flows that live outside a device: slot sets over one run of bytes each, and
// interface entries, each reached through the flow's tables.
#include "platform/zup_assert.h"
#include "routing/model/nrm_rxflow.h"

#include <cstdlib>
#include <cstring>

// Gives a receive flow that lives outside a device its slot sets and interface entries, and takes
// them back. The flow holds the two pointer tables, while the buffers record holds the arrays
// those tables point into, so both have to be released together. The two update functions create
// storage the first time and afterwards only compare counts. The alloc function empties the table
// fields and then calls both, and a failure in either goes through the delete function. The memory
// functions put the flow and its buffers in one heap block.
zup_error_t nrm_rxflow_buffers_update_slots(nrm_rxflow_buffers* buffers, uint16_t max_slots, uint16_t max_channel_id)
{
    if (max_slots == 0 || max_channel_id == 0)
        return ZUP_ERR_INVALIDPARAMETER;
    nrm_rxflow* flow = buffers->flow;
    ZUP_ASSERT(flow);
    if (flow->slots)
        return max_slots == flow->max_slots ? ZUP_ERR_SUCCESS : ZUP_ERR_INVALIDSTATE;
    // One bit per channel id, rounded up to whole bytes: a highest id of 512 gives 519 / 8 = 64
    // bytes, 513 gives 65.
    const uint16_t setBytes = static_cast<uint16_t>((max_channel_id + 7u) / 8u);
    auto** table = static_cast<nrm_idset**>(std::calloc(max_slots, sizeof(nrm_idset*)));
    auto* sets = static_cast<nrm_idset*>(std::calloc(max_slots, sizeof(nrm_idset)));
    auto* bytes = static_cast<uint8_t*>(std::calloc(max_slots, setBytes));
    // The flow is written only after all three allocations succeed, so a failed call leaves it
    // without slots and may be repeated. free accepts the null ones.
    if (!table || !sets || !bytes) {
        std::free(table);
        std::free(sets);
        std::free(bytes);
        return ZUP_ERR_NOMEMORY;
    }
    for (uint16_t i = 0; i < max_slots; ++i) {
        table[i] = &sets[i];
        // Set i gets its own stretch of the shared run: with 64-byte sets, slot 2 starts at byte
        // 128.
        nrm_idset_initialise(&sets[i], setBytes, bytes + size_t{i} * setBytes);
    }
    buffers->slot_sets = sets;
    buffers->slot_bytes = bytes;
    flow->slots = table;
    flow->max_slots = max_slots;
    flow->slot_capacity = max_slots;
    return ZUP_ERR_SUCCESS;
}

zup_error_t nrm_rxflow_buffers_update_interfaces(nrm_rxflow_buffers* buffers, uint16_t max_interfaces)
{
    if (max_interfaces == 0)
        return ZUP_ERR_INVALIDPARAMETER;
    nrm_rxflow* flow = buffers->flow;
    ZUP_ASSERT(flow);
    // A non-null table is the mark of existing storage.
    if (flow->interfaces)
        return max_interfaces == flow->max_interfaces ? ZUP_ERR_SUCCESS : ZUP_ERR_INVALIDSTATE;
    auto** table = static_cast<nrm_flow_interface**>(std::calloc(max_interfaces, sizeof(nrm_flow_interface*)));
    auto* entries = static_cast<nrm_flow_interface*>(std::calloc(max_interfaces, sizeof(nrm_flow_interface)));
    if (!table || !entries) {
        std::free(table);
        std::free(entries);
        return ZUP_ERR_NOMEMORY;
    }
    for (uint16_t i = 0; i < max_interfaces; ++i)
        table[i] = &entries[i];
    buffers->interface_entries = entries;
    flow->interfaces = table;
    flow->max_interfaces = max_interfaces;
    flow->interface_capacity = max_interfaces;
    return ZUP_ERR_SUCCESS;
}

// Overwrites the table pointers without freeing them, so a flow that already owns storage has to
// go through the delete function first. A count of 0 leaves that table out. On failure the whole
// flow is zeroed, not just its table fields.
zup_error_t nrm_rxflow_buffers_alloc(nrm_rxflow* flow, nrm_rxflow_buffers* buffers, uint16_t max_slots,
                                     uint16_t max_interfaces, uint16_t max_channel_id)
{
    ZUP_ASSERT(flow && buffers);
    *buffers = nrm_rxflow_buffers{};
    flow->slots = nullptr;
    flow->max_slots = 0;
    flow->slot_capacity = 0;
    flow->interfaces = nullptr;
    flow->max_interfaces = 0;
    flow->interface_capacity = 0;
    buffers->flow = flow;
    zup_error_t result = ZUP_ERR_SUCCESS;
    if (max_slots)
        result = nrm_rxflow_buffers_update_slots(buffers, max_slots, max_channel_id);
    if (result == ZUP_ERR_SUCCESS && max_interfaces)
        result = nrm_rxflow_buffers_update_interfaces(buffers, max_interfaces);
    if (result != ZUP_ERR_SUCCESS)
        nrm_rxflow_buffers_delete(buffers);
    return result;
}

void nrm_rxflow_buffers_delete(nrm_rxflow_buffers* buffers)
{
    if (!buffers)
        return;
    if (nrm_rxflow* flow = buffers->flow) {
        // The tables are reachable only through the flow, so they are freed before the memset
        // wipes their pointers.
        std::free(flow->slots);
        std::free(flow->interfaces);
        std::memset(static_cast<void*>(flow), 0, sizeof *flow);
    }
    std::free(buffers->slot_sets);
    std::free(buffers->slot_bytes);
    std::free(buffers->interface_entries);
    *buffers = nrm_rxflow_buffers{};
}

// The buffers point back at the flow in the same block, so the block must not be copied or moved
// by value.
nrm_rxflow_memory* nrm_rxflow_memory_new(uint16_t max_slots, uint16_t max_interfaces, uint16_t max_channel_id)
{
    if (max_slots == 0 || max_interfaces == 0 || max_channel_id == 0)
        return nullptr;
    auto* memory = static_cast<nrm_rxflow_memory*>(std::calloc(1, sizeof(nrm_rxflow_memory)));
    if (!memory)
        return nullptr;
    if (nrm_rxflow_buffers_alloc(&memory->flow, &memory->buffers, max_slots, max_interfaces, max_channel_id) !=
        ZUP_ERR_SUCCESS) {
        std::free(memory);
        return nullptr;
    }
    return memory;
}

void nrm_rxflow_memory_delete(nrm_rxflow_memory* memory)
{
    if (!memory)
        return;
    // Must come before the free below, because it still writes to the flow inside the block.
    nrm_rxflow_buffers_delete(&memory->buffers);
    std::free(memory);
}
