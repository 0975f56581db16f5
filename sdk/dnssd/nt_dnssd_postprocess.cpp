// The more-coming post-processing lists: chains of 32-entry blocks.
#include "dnssd/nt_dnssd.h"
#include "env/nt_log.h"

#include <cstdlib>

namespace {

// Returns null for an empty chain, which nt_dnssd_postprocess_add_node takes as the sign to start
// one.
nt_dnssd_postprocess_block* last_block(nt_dnssd_postprocess_block* chain)
{
    while (chain && chain->_next)
        chain = chain->_next;
    return chain;
}

// Clears at most one entry in the chain. The entry is zeroed in place and count stays as it is, so
// a run in progress keeps its position.
bool clear_first_match(nt_dnssd_postprocess_block* chain, nt_dnssd_postprocess_fn callback, void* context)
{
    for (nt_dnssd_postprocess_block* block = chain; block; block = block->_next) {
        for (uint32_t i = 0; i < block->count; ++i) {
            nt_dnssd_postprocess_entry& entry = block->entries[i];
            // The test for a set callback keeps a cleared entry, which is all zero, from matching
            // a search for null values.
            if (entry.callback && entry.callback == callback && entry.context == context) {
                entry = nt_dnssd_postprocess_entry{};
                return true;
            }
        }
    }
    return false;
}

// Clears all entries of the service, whatever their callbacks. The service pointer is only
// compared and printed, never followed.
void clear_service(nt_dnssd_postprocess_block* chain, const nt_dnssd_service* service, const char* function)
{
    for (nt_dnssd_postprocess_block* block = chain; block; block = block->_next) {
        for (uint32_t i = 0; i < block->count; ++i) {
            nt_dnssd_postprocess_entry& entry = block->entries[i];
            if (entry.callback && entry.service == service) {
                nt_log(NT_LOG_DEBUG, "%s: %p at index %u, context %p", function, static_cast<const void*>(service), i,
                       entry.context);
                entry = nt_dnssd_postprocess_entry{};
            }
        }
    }
}

} // namespace

void nt_dnssd_postprocess_init(nt_dnssd_postprocess_list* list)
{
    list->pending = nullptr;
    list->processing = nullptr;
}

// Moves the pending chain to processing and runs it in order. While it runs, processing points at
// the current block, so the remove functions still reach entries whose turn has not come. A nested
// run would overwrite that pointer.
void nt_dnssd_postprocess(nt_dnssd_postprocess_list* list)
{
    if (!list)
        return;
    list->processing = list->pending;
    list->pending = nullptr;
    while (nt_dnssd_postprocess_block* block = list->processing) {
        // The count cannot grow during the loop, because new entries go only to the pending chain.
        const uint32_t count = block->count;
        for (uint32_t i = 0; i < count; ++i) {
            nt_dnssd_postprocess_entry& entry = block->entries[i];
            if (!entry.callback)
                continue;
            const nt_dnssd_postprocess_fn callback = entry.callback;
            void* const context = entry.context;
            // The entry is cleared before its callback runs, so a callback that removes its own
            // registration or releases its service finds nothing left to clear here.
            entry = nt_dnssd_postprocess_entry{};
            callback(context);
        }
        // The block is unlinked and freed only after its last callback has returned; until then
        // removals may still write to it.
        list->processing = block->_next;
        free(block);
    }
}

// A callback and context pair already pending is not added again: the result is 0 and the entry
// keeps the service it was first added with.
int nt_dnssd_postprocess_add_node(nt_dnssd_postprocess_list* list, nt_dnssd_postprocess_fn callback, void* context,
                                  nt_dnssd_service* service)
{
    if (!list || !callback)
        return ZUP_ERR_INVALIDPARAMETER;
    // Only the pending chain is searched, so a callback may register itself again while the list
    // runs and is called in the next run.
    for (nt_dnssd_postprocess_block* block = list->pending; block; block = block->_next)
        for (uint32_t i = 0; i < block->count; ++i)
            if (block->entries[i].callback == callback && block->entries[i].context == context)
                return 0;
    // Only the last block can take entries, and places of cleared entries are not reused. After 32
    // additions, cleared or not, the 33rd starts a second block.
    nt_dnssd_postprocess_block* block = last_block(list->pending);
    if (!block || block->count >= NT_DNSSD_POSTPROCESS_BLOCK_ENTRIES) {
        auto* fresh = static_cast<nt_dnssd_postprocess_block*>(calloc(1, sizeof(nt_dnssd_postprocess_block)));
        if (!fresh)
            return NT_DNSSD_ERR_RESOURCE;
        if (block)
            block->_next = fresh;
        else
            list->pending = fresh;
        block = fresh;
    }
    block->entries[block->count++] = nt_dnssd_postprocess_entry{callback, context, service};
    return 0;
}

int nt_dnssd_postprocess_remove_node(nt_dnssd_postprocess_list* list, nt_dnssd_postprocess_fn callback, void* context)
{
    if (!list)
        return ZUP_ERR_INVALIDPARAMETER;
    // Both chains are searched before the results are joined, because a pair added again during a
    // run can stand in each of them.
    const bool in_pending = clear_first_match(list->pending, callback, context);
    const bool in_processing = clear_first_match(list->processing, callback, context);
    return in_pending || in_processing ? 0 : NT_DNSSD_ERR_NOT_FOUND;
}

int nt_dnssd_postprocess_remove_service(nt_dnssd_postprocess_list* list, nt_dnssd_service* service)
{
    if (!list)
        return ZUP_ERR_INVALIDPARAMETER;
    // The result tells whether the list holds any blocks, not whether one of their entries
    // belonged to the service.
    if (!list->pending && !list->processing)
        return NT_DNSSD_ERR_NOT_FOUND;
    clear_service(list->pending, service, __func__);
    clear_service(list->processing, service, __func__);
    return 0;
}
