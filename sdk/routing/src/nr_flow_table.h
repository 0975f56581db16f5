#pragma once
// What the transmit and receive flow tables share: a table of pointers to records that are
// allocated in zeroed blocks and never move (a handle stays valid while the table grows), the
// lending of a record through a counted handle, and clearing, which takes every lent handle's
// object away. Every record begins with its handle (nr_handle*), as nr_handles expects; what a
// record owns beyond that is its table's to free.
#include "routing/src/nr_handle.h"

#include <cstdint>

// One interface address of a flow.
struct nr_flow_address {
    uint32_t address; // IPv4, network order
    uint16_t port;    // host order
};

struct nr_flow_table {
    nr_handles* handles;
    uint16_t kind; // NR_HANDLE_KIND_TXFLOW or NR_HANDLE_KIND_RXFLOW
    uint32_t record_size;
    uint16_t count;
    uint16_t capacity;
    void** records; // capacity entries
    void** blocks;  // one per growth
    uint16_t num_blocks;
};

void nr_flow_table_init(nr_flow_table* table, nr_handles* handles, uint16_t kind, uint32_t record_size);
// Frees the blocks and the arrays, after taking the records' handles' objects away.
void nr_flow_table_free(nr_flow_table* table);
// Room for one more record: grows to next_capacity(capacity) when full. NOMEMORY leaves the
// table as it was.
[[nodiscard]] zup_error_t nr_flow_table_make_room(nr_flow_table* table, uint16_t (*next_capacity)(uint16_t));
// The record at index (below the capacity), else NULL.
void* nr_flow_table_at(const nr_flow_table* table, uint16_t index);
// Takes every record's handle object away and sets the count to 0.
void nr_flow_table_clear(nr_flow_table* table);
// INVALIDPARAMETER past the count, 0x101 when no handle is free.
[[nodiscard]] zup_error_t nr_flow_table_lend(nr_flow_table* table, uint16_t index, nr_handle** handle);
// The record a held handle of that kind names; NULL for a NULL, foreign or stale handle.
void* nr_flow_table_record(const nr_handle* handle, uint16_t kind);
// 0x100 for a NULL handle or one without references; *handle becomes NULL.
zup_error_t nr_flow_table_release(nr_handle** handle);
