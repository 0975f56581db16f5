// Flow records in blocks that never move, lent through counted handles.
#include "routing/src/nr_flow_table.h"

#include "routing/src/nr_util.h"

#include <cstdlib>
#include <cstring>

namespace {

// Keeps pointers to zeroed, block-allocated records and lends the records out through counted
// handles. Init comes first; make_room then adds capacity but leaves count alone, so the table's
// owner raises count itself. Lending stores the handle in the record's first word, which is how
// clear and free later find it and cut it off from the record. A handle cut off that way keeps its
// references and still has to be released to free its slot.
nr_handle** handleOf(void* record)
{
    return static_cast<nr_handle**>(record);
}

// The handle loses its object: later accessors answer "invalid handle".
void dropHandle(void* record)
{
    nr_handle*& handle = *handleOf(record);
    if (handle && handle->object == record)
        handle->object = nullptr;
    handle = nullptr;
}

} // namespace

void nr_flow_table_init(nr_flow_table* table, nr_handles* handles, uint16_t kind, uint32_t record_size)
{
    *table = nr_flow_table{};
    table->handles = handles;
    table->kind = kind;
    table->record_size = record_size;
}

void nr_flow_table_free(nr_flow_table* table)
{
    // Walks the whole capacity, not just count, and must run before the blocks are freed because
    // dropHandle reads and writes each record.
    for (uint16_t i = 0; i < table->capacity; ++i)
        dropHandle(table->records[i]);
    for (uint16_t i = 0; i < table->num_blocks; ++i)
        std::free(table->blocks[i]);
    std::free(table->blocks);
    std::free(table->records);
    nr_flow_table_init(table, table->handles, table->kind, table->record_size);
}

zup_error_t nr_flow_table_make_room(nr_flow_table* table, uint16_t (*next_capacity)(uint16_t))
{
    if (table->count < table->capacity)
        return ZUP_ERR_SUCCESS;
    const uint16_t capacity = next_capacity(table->capacity);
    // A next_capacity that has reached its ceiling returns no larger value, which is reported like
    // a failed allocation.
    if (capacity <= table->capacity)
        return ZUP_ERR_NOMEMORY;
    const uint16_t added = static_cast<uint16_t>(capacity - table->capacity);
    auto** blocks = static_cast<void**>(std::realloc(table->blocks, (table->num_blocks + 1u) * sizeof(void*)));
    if (!blocks)
        return ZUP_ERR_NOMEMORY;
    // Stored at once because realloc may have freed the old array. If a later step fails, the
    // array merely has a spare entry, since num_blocks and capacity are still unchanged.
    table->blocks = blocks;
    auto** records = static_cast<void**>(std::realloc(table->records, capacity * sizeof(void*)));
    if (!records)
        return ZUP_ERR_NOMEMORY;
    table->records = records;
    auto* block = static_cast<uint8_t*>(std::calloc(added, table->record_size));
    if (!block)
        return ZUP_ERR_NOMEMORY;
    table->blocks[table->num_blocks++] = block;
    // Growing from 16 to 24 adds 8 records: record 16 sits at offset 0 of the new block, record 23
    // at 7 * record_size.
    for (uint16_t i = 0; i < added; ++i)
        table->records[table->capacity + i] = block + size_t{i} * table->record_size;
    table->capacity = capacity;
    return ZUP_ERR_SUCCESS;
}

void* nr_flow_table_at(const nr_flow_table* table, uint16_t index)
{
    return index < table->capacity ? table->records[index] : nullptr;
}

void nr_flow_table_clear(nr_flow_table* table)
{
    for (uint16_t i = 0; i < table->count; ++i)
        dropHandle(table->records[i]);
    table->count = 0;
}

zup_error_t nr_flow_table_lend(nr_flow_table* table, uint16_t index, nr_handle** handle)
{
    if (!handle || index >= table->count)
        return ZUP_ERR_INVALIDPARAMETER;
    void* record = table->records[index];
    nr_handle* lent = nr_handles_get_handle(table->handles, record, table->kind);
    if (!lent)
        return NR_RESULT_NO_MORE_HANDLES;
    *handleOf(record) = lent;
    *handle = lent;
    return ZUP_ERR_SUCCESS;
}

void* nr_flow_table_record(const nr_handle* handle, uint16_t kind)
{
    if (!handle || handle->kind != kind || handle->refcount == 0 || !handle->object)
        return nullptr;
    return handle->object;
}

zup_error_t nr_flow_table_release(nr_handle** handle)
{
    if (!handle || !*handle)
        return NR_RESULT_INVALID_HANDLE;
    return nr_handle_release(handle);
}
