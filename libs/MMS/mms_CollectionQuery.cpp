// Node queries at an address: the parameter answers where the address ends at one, the
// collection where it ends at a collection.
#include <cstring>

#include "MMS/mms_Collection.h"

namespace MMS {

// Each call consumes one index of the address and hands the rest to the child collection. On
// success exactly one of the two results is set, and on failure both are null, because every level
// clears them first. Example: depth 2 with indices {3, 1} at level 0 looks up child 3, which must
// be a collection, and that collection then looks up child 1 at level 1. If child 1 is a
// parameter, depth 2 equals level + 1 and the parameter is returned.
u32 Collection::findNode(const Collection** collection, const Parameter** parameter, const T_FAST_ADDRESS* addr,
                         u32 level) const
{
    *collection = nullptr;
    *parameter = nullptr;
    // A null address, or one already used up at this level, means this collection itself. Past
    // this test level is below depth, which is what keeps the read of index[level] inside the
    // address.
    if (addr == nullptr || addr->depth <= level) {
        *collection = this;
        return 0;
    }
    u8 kind = 0;
    u32 child = 0;
    // The child number counts across parameters and collections alike; the search turns it into a
    // kind and an index within that kind.
    if (addr->index == nullptr || klib_failed(searchedChildNode(&kind, &child, addr->index[level]))) {
        return MMS_ERR_NO_NODE;
    }
    if (kind == 0) {
        // A parameter has no children here, so it must be the last step. Depth 3 reaching a
        // parameter at level 1 gives 3 != 2 and is refused.
        if (addr->depth != level + 1) {
            return MMS_ERR_NO_NODE;
        }
        *parameter = this->parameter(child);
        // The number resolved but no object stands behind it, which is reported differently from
        // an address that leads nowhere.
        return *parameter != nullptr ? 0 : MMS_ERR_MISSING;
    }
    const Collection* next = this->collection(child);
    if (next == nullptr) {
        return MMS_ERR_MISSING;
    }
    return next->findNode(collection, parameter, addr, level + 1);
}

// Narrows findNode to parameters: an address that ends at a collection, including a null address,
// gives MMS_ERR_NO_NODE. The out pointer must not be null, since findNode writes through it at
// once.
u32 Collection::findParameter(const Parameter** out, const T_FAST_ADDRESS* addr, u32 level) const
{
    const Collection* collection = nullptr;
    const u32 status = findNode(&collection, out, addr, level);
    if (klib_failed(status)) {
        return status;
    }
    return *out != nullptr ? 0 : MMS_ERR_NO_NODE;
}

namespace {

// Walks to the node an address ends at and lets the parameter or the collection answer.
template <typename Out, typename OnParameter, typename OnCollection>
u32 askNode(const Collection* top, Out* out, const T_FAST_ADDRESS* addr, u32 level, OnParameter onParameter,
            OnCollection onCollection)
{
    // Checked before the walk so that the callbacks, which capture the same pointer, can write to
    // it without a test of their own.
    if (out == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    const Collection* collection = nullptr;
    const Parameter* parameter = nullptr;
    const u32 status = top->findNode(&collection, &parameter, addr, level);
    if (klib_failed(status)) {
        return status;
    }
    // A successful walk sets one of the two, so a null parameter means that collection is valid.
    return parameter != nullptr ? onParameter(parameter) : onCollection(collection);
}

// Walks to the parameter an address ends at and lets it answer; a collection there refuses.
template <typename Out, typename Query>
u32 askParameter(const Collection* top, Out* out, const T_FAST_ADDRESS* addr, u32 level, Query query)
{
    if (out == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    const Parameter* parameter = nullptr;
    const u32 status = top->findParameter(&parameter, addr, level);
    // The query runs only after a successful walk, so it can rely on a parameter that is not null.
    return klib_failed(status) ? status : query(parameter);
}

} // namespace

u32 Collection::getNumOfChildNodes(u32* out, const T_FAST_ADDRESS* addr, u32 level) const
{
    // For a collection this counts direct children of both kinds, not the nodes below them. It
    // matches the range of numbers that an address index at this level selects from.
    return askNode(
        this, out, addr, level, [&](const Parameter* p) { return p->getNumOfChildNodes(out); },
        [&](const Collection* c) {
            *out = c->parameterCount() + c->collectionCount();
            return 0u;
        });
}

u32 Collection::getNodeName(char* out, const T_FAST_ADDRESS* addr, u32 level) const
{
    return askNode(
        this, out, addr, level, [&](const Parameter* p) { return p->getNodeName(out); },
        [&](const Collection* c) {
            // The copy has a fixed length whatever the name's length, so the caller's buffer must
            // hold MMS_NAME_SIZE bytes.
            std::memcpy(out, c->name(), MMS_NAME_SIZE);
            return 0u;
        });
}

u32 Collection::getChildNodeName(char* out, const T_FAST_ADDRESS* addr, u32 level, u32 child) const
{
    // The address selects the parent and child is the number below it, in the same numbering that
    // findNode uses. Where the address ends at a parameter, that parameter interprets child
    // itself.
    return askNode(
        this, out, addr, level, [&](const Parameter* p) { return p->getChildNodeName(out, child); },
        [&](const Collection* c) {
            u8 kind = 0;
            u32 index = 0;
            if (klib_failed(c->searchedChildNode(&kind, &index, child))) {
                return MMS_ERR_MISSING;
            }
            if (kind == 0) {
                return c->parameter(index)->getNodeName(out);
            }
            std::memcpy(out, c->collection(index)->name(), MMS_NAME_SIZE);
            // All returns of this lambda must deduce one type, hence 0u and not a plain 0.
            return 0u;
        });
}

u32 Collection::getNodeArraySize(u32* out, const T_FAST_ADDRESS* addr, u32 level) const
{
    // The fixed answer of 1 needs both conditions: the walk went nowhere and it began at level 0.
    // An address of depth 1 leading to a collection with array size 4 gives 4, because c is then
    // no longer this. A query started at a deeper level also gets the stored size.
    return askNode(
        this, out, addr, level, [&](const Parameter* p) { return p->getNodeArraySize(out); },
        [&](const Collection* c) {
            *out = (c == this && level == 0) ? 1 : c->arraySize(); // the top has one element
            return 0u;
        });
}

u32 Collection::getNodeCategory(u8* out, const T_FAST_ADDRESS* addr, u32 level) const
{
    // Every collection answers category 0; only a parameter can report another one.
    return askNode(
        this, out, addr, level, [&](const Parameter* p) { return p->getNodeCategory(out); },
        [&](const Collection*) {
            *out = 0;
            return 0u;
        });
}

u32 Collection::getNodePrmNum(u32* out, const T_FAST_ADDRESS* addr, u32 level) const
{
    // The collection takes its answer from serialInfo and does not visit its children here.
    return askNode(
        this, out, addr, level, [&](const Parameter* p) { return p->getNodePrmNum(out); },
        [&](const Collection* c) {
            *out = c->serialInfo().size;
            return 0u;
        });
}

u32 Collection::getNodeDirtyBitNum(u32* out, const T_FAST_ADDRESS* addr, u32 level) const
{
    return askNode(
        this, out, addr, level, [&](const Parameter* p) { return p->getNodeDirtyBitNum(out); },
        [&](const Collection* c) {
            *out = c->dirtyInfo().size;
            return 0u;
        });
}

u32 Collection::getNodeDataSize(u32* out, const T_FAST_ADDRESS* addr, u32 level) const
{
    return askNode(
        this, out, addr, level, [&](const Parameter* p) { return p->getNodeDataSize(out); },
        [&](const Collection* c) {
            *out = c->dataInfo().size;
            return 0u;
        });
}

u32 Collection::getPrmType(u32* out, const T_FAST_ADDRESS* addr, u32 level) const
{
    // This and the parameter queries below differ only in the call they forward; a collection at
    // the address yields MMS_ERR_NO_NODE for each.
    return askParameter(this, out, addr, level, [&](const Parameter* p) { return p->getPrmType(out); });
}

u32 Collection::getPrmMin(KVariant* out, const T_FAST_ADDRESS* addr, u32 level) const
{
    return askParameter(this, out, addr, level, [&](const Parameter* p) { return p->getPrmMin(out); });
}

u32 Collection::getPrmMax(KVariant* out, const T_FAST_ADDRESS* addr, u32 level) const
{
    return askParameter(this, out, addr, level, [&](const Parameter* p) { return p->getPrmMax(out); });
}

u32 Collection::getPrmDef(KVariant* out, const T_FAST_ADDRESS* addr, u32 level, const StringMemoryFactory* pool) const
{
    // The pool is handed on unchanged, for values whose text the parameter may have to look up.
    return askParameter(this, out, addr, level, [&](const Parameter* p) { return p->getPrmDef(out, pool); });
}

u32 Collection::getPrmStep(KVariant* out, const T_FAST_ADDRESS* addr, u32 level) const
{
    return askParameter(this, out, addr, level, [&](const Parameter* p) { return p->getPrmStep(out); });
}

u32 Collection::getPrmNominal(KVariant* out, const T_FAST_ADDRESS* addr, u32 level,
                              const StringMemoryFactory* pool) const
{
    return askParameter(this, out, addr, level, [&](const Parameter* p) { return p->getPrmNominal(out, pool); });
}

u32 Collection::getPrmUnitSize(u32* out, const T_FAST_ADDRESS* addr, u32 level) const
{
    return askParameter(this, out, addr, level, [&](const Parameter* p) { return p->getPrmUnitSize(out); });
}

u32 Collection::getPrmUnit(char* out, const T_FAST_ADDRESS* addr, u32 level, const StringMemoryFactory* pool) const
{
    return askParameter(this, out, addr, level, [&](const Parameter* p) { return p->getPrmUnit(out, pool); });
}

u32 Collection::getPrmScaling(u32* out, const T_FAST_ADDRESS* addr, u32 level) const
{
    return askParameter(this, out, addr, level, [&](const Parameter* p) { return p->getPrmScaling(out); });
}

u32 Collection::getPrmKind(u32* out, const T_FAST_ADDRESS* addr, u32 level) const
{
    return askParameter(this, out, addr, level, [&](const Parameter* p) { return p->getPrmKind(out); });
}

u32 Collection::getPrmAttrib(T_PRM_ATTRIB* out, const T_FAST_ADDRESS* addr, u32 level,
                             const StringMemoryFactory* pool) const
{
    // askParameter has already refused a null out, so fillPrmAttrib can write its fields directly.
    return askParameter(this, out, addr, level,
                        [&](const Parameter* parameter) { return fillPrmAttrib(out, parameter, pool); });
}

// Gathers the attributes one by one, with result carrying the first real failure past the
// remaining steps. Fields filled before a failure keep their values, so out is complete only when
// the call returns success.
u32 Collection::fillPrmAttrib(T_PRM_ATTRIB* out, const Parameter* parameter, const StringMemoryFactory* pool)
{
    // An attribute the parameter lacks becomes invalid; any other failure ends the call.
    auto take = [](u32 result, KVariant* value) -> u32 {
        // The value is null for the unit text, which has no variant to invalidate; its absence
        // then only becomes success.
        if (result == MMS_ERR_NO_VALUE) {
            if (value != nullptr) {
                value->invalid();
            }
            return 0;
        }
        return result;
    };
    u32 result = parameter->getPrmType(&out->type);
    const bool text = out->type == MMS_TYPE_STRING;
    if (!klib_failed(result)) {
        // A text has no minimum and no step, so both are marked invalid without asking the
        // parameter. Its maximum, default and nominal are still requested.
        if (text) {
            out->minimum.invalid();
        } else {
            result = take(parameter->getPrmMin(&out->minimum), &out->minimum);
        }
    }
    if (!klib_failed(result)) {
        result = take(parameter->getPrmMax(&out->maximum), &out->maximum);
    }
    if (!klib_failed(result)) {
        result = take(parameter->getPrmDef(&out->defaultValue, pool), &out->defaultValue);
    }
    if (!klib_failed(result)) {
        if (text) {
            out->step.invalid();
        } else {
            result = take(parameter->getPrmStep(&out->step), &out->step);
        }
    }
    if (!klib_failed(result)) {
        result = take(parameter->getPrmNominal(&out->nominal, pool), &out->nominal);
    }
    if (klib_failed(result)) {
        return result;
    }
    // Cleared for every type, so a text, or a parameter without a readable unit, shows an empty
    // unit.
    std::memset(out->unit, 0, sizeof(out->unit));
    out->unitSize = 0;
    if (!text) {
        result = parameter->getPrmUnitSize(&out->unitSize);
        // One to three characters fit the four-byte buffer with a terminator. For any other size
        // the unit stays empty while unitSize still reports what the parameter gave.
        if (!klib_failed(result) && out->unitSize >= 1 && out->unitSize <= 3) {
            char unit[4] = {};
            // A unit text that cannot be read for want of a pool is absent; a damaged one fails.
            result = take(parameter->getPrmUnit(unit, pool), nullptr);
            // Only success copies the text, so a failed read never leaves part of a unit in out.
            if (result == 0) {
                std::memcpy(out->unit, unit, sizeof(unit));
            }
        }
        if (klib_failed(result)) {
            return result;
        }
    }
    // Scaling and kind do not go through take, so a missing value here fails the whole call.
    result = parameter->getPrmScaling(&out->scaling);
    if (!klib_failed(result)) {
        result = parameter->getPrmKind(&out->kind);
    }
    return result;
}

} // namespace MMS
