// The link area behind a whole-root export: written after the core's export, merged back after a
// whole-root import.
#include <cstring>

#include "KLIB/kbytes.h"
#include "MMS/mms_LinkBase.h"
#include "MMS/mms_LinkHeaderInfo.h"
#include "MMS/mms_Wrappers.h"

namespace MMS {

namespace {

// Outcomes of one merge step, shared by getProcessStatus for links and getItemStatus for members.
// Both merges walk two ascending lists side by side, and the outcome says which side to act on and
// move.
const u32 kSame = 0;
const u32 kExistingFirst = 1;
const u32 kImportedFirst = 2;
const u32 kNeither = 3;

// The member records of one collection record, read one by one.
class ItemCursor {
public:
    // The bytes must be the member records of a single collection record, without the collection
    // record in front of them. The cursor takes the end of this range as the end of the members.
    ItemCursor(const u8* items, u32 itemsLength) : m_items(items, itemsLength) {}

    bool more() const { return !m_items.atEnd(); }
    // Clears the item, then decodes the record at the current position. The position moves on
    // MMS_OK alone, so a caller that went on after a failure would get the same record again; the
    // callers therefore stop at the first failed read.
    u32 read(T_LINK_ITEM* item, const T_LINK_AREA& area)
    {
        std::memset(item, 0, sizeof(*item));
        u32 length = 0;
        const u32 status = LinkHeaderInfo::readLinkItemData(
            item, &length, m_items.current(), static_cast<u32>(m_items.remaining()), area.dimension, area.swap);
        if (status == MMS_OK) {
            // The skip is capped at what remains, so a decoded length beyond the end leaves the
            // cursor at the end instead of past it.
            m_items.skip(length < m_items.remaining() ? length : m_items.remaining());
        }
        return status;
    }

private:
    KLIB::ByteReader m_items;
};

} // namespace

u32 LinkBase::getExportDataSizeFast(u32* size, const char* root, const u32* addr, u32 n, u8 wholeArray)
{
    return _getExportDataSizeFast(size, root, addr, n, wholeArray);
}

u32 LinkBase::getExportDataSize(u32* size, const char* root, const char* text, u32 len, u8 wholeArray)
{
    // The text is turned into a numeric address first, and the depth found is passed on as the
    // level count. Text that resolves to depth 0 stands for the whole root, which makes the size
    // include the link area.
    u32 addr[MMS_ADDRESS_LEVELS] = {};
    u32 depth = 0;
    const u32 status = Base::cnvStrToFastAddr(addr, &depth, MMS_ADDRESS_LEVELS, root, text, len);
    if (klib_failed(status)) {
        return status;
    }
    return getExportDataSizeFast(size, root, addr, depth, wholeArray);
}

u32 LinkBase::exportDataFast(void* buf, u32* written, u32 size, const char* root, const u32* addr, const u32* ch, u32 n,
                             u8 wholeArray, u8 clearDirty, u8 byteOrder, u32 subscribeId, u8 clearImportMarks,
                             u8* origin)
{
    return _exportDataFast(buf, written, size, root, addr, ch, n, wholeArray, clearDirty, byteOrder, subscribeId,
                           clearImportMarks, origin);
}

u32 LinkBase::exportData(void* buf, u32* written, u32 size, const char* root, const char* text, u32 len, const u32* ch,
                         u32 n, u8 wholeArray, u8 clearDirty, u8 byteOrder, u32 subscribeId, u8 clearImportMarks,
                         u8* origin)
{
    u32 addr[MMS_ADDRESS_LEVELS] = {};
    u32 depth = 0;
    const u32 status = Base::cnvStrToFastAddr(addr, &depth, MMS_ADDRESS_LEVELS, root, text, len);
    if (klib_failed(status)) {
        return status;
    }
    // The channels in ch belong to the address levels one to one, so a count that differs from the
    // resolved depth is refused before the export reads them.
    if (depth != n) {
        return MMS_ERR_ARGUMENT;
    }
    return exportDataFast(buf, written, size, root, addr, ch, n, wholeArray, clearDirty, byteOrder, subscribeId,
                          clearImportMarks, origin);
}

// Takes the size of the core export and adds the link area for a whole root (n is 0).
// _exportDataFast applies the same n test, so a buffer of the size returned here has room for both
// parts.
u32 LinkBase::_getExportDataSizeFast(u32* size, const char* root, const u32* addr, u32 n, u8 wholeArray)
{
    if (size == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    const u32 status = Base::getExportDataSizeFast(size, root, addr, n, wholeArray);
    // For a partial export the core's status goes back unchanged, including one that is not MMS_OK
    // but does not count as failed.
    if (klib_failed(status) || n != 0) {
        return status;
    }
    u32 links = 0;
    const u32 linkStatus = _getExportLinkDataSize(&links, root);
    if (linkStatus != MMS_OK) {
        return linkStatus;
    }
    // Compares against the room left, because the sum itself would wrap. With *size at 0xFFFFFFF0
    // the room is 15, so a link area of 16 bytes is refused.
    if (links > 0xFFFFFFFFu - *size) {
        return MMS_ERR_ARGUMENT;
    }
    *size += links;
    return status;
}

u32 LinkBase::_exportDataFast(void* buf, u32* written, u32 size, const char* root, const u32* addr, const u32* ch,
                              u32 n, u8 wholeArray, u8 clearDirty, u8 byteOrder, u32 subscribeId, u8 clearImportMarks,
                              u8* origin)
{
    // The core export has to run first: *written, which it sets, is the offset at which the link
    // area begins.
    const u32 status = Base::exportDataFast(buf, written, size, root, addr, ch, n, wholeArray, clearDirty, byteOrder,
                                            subscribeId, clearImportMarks, origin);
    // Without written the end of the core data is unknown, so no links are appended. The test
    // against size keeps the subtraction below from wrapping to a huge capacity.
    if (klib_failed(status) || n != 0 || written == nullptr || *written > size) {
        return status;
    }
    u32 links = 0;
    // The link area follows the core bytes directly and may use what is left. With size 1000 and
    // 900 bytes written, it starts at offset 900 and has 100 bytes. If it fails, *written still
    // holds the core length.
    const u32 linkStatus = _exportLinkData(static_cast<u8*>(buf) + *written, &links, size - *written, root, byteOrder);
    if (linkStatus != MMS_OK) {
        return linkStatus;
    }
    *written += links;
    return status;
}

// Adds up the bytes that exportLinkData will write, so the two must change together. Two links
// with three members and none give one header, two collection records and three item records.
u32 LinkBase::getLinkDataSize(u32* size, const char* root)
{
    const T_LINK_LIST* head = srchLinkIDList(root);
    if (head == nullptr) {
        return MMS_ERR_MISSING;
    }
    // Summed in 64 bits so that a total beyond 32 bits is still visible in the check at the end
    // instead of wrapping.
    u64 total = 0;
    // The list head carries no link of its own; the links start at its next record.
    for (const T_LINK_LIST* record = head->next; record != nullptr; record = record->next) {
        total += LINK_COLLECTION_SIZE;
        for (const T_LINK_ITEM* m = record->collection != nullptr ? record->collection->first : nullptr; m != nullptr;
             m = m->next) {
            total += LINK_ITEM_SIZE;
        }
    }
    // A root without links gets size 0, not a lone header. On import the absent area then leads
    // importLinkData to clear the links of the target root.
    if (total > 0) {
        total += LINK_HEADER_SIZE;
    }
    if (total > 0xFFFFFFFFu) {
        return MMS_ERR_ARGUMENT;
    }
    *size = static_cast<u32>(total);
    return MMS_OK;
}

u32 LinkBase::_getExportLinkDataSize(u32* size, const char* root)
{
    return getLinkDataSize(size, root);
}

// Measures, checks the room and then writes. *length stays 0 until the records are written, so
// after a failed write the caller does not count bytes that are incomplete.
u32 LinkBase::_exportLinkData(u8* buffer, u32* length, u32 capacity, const char* root, u8 byteOrder)
{
    if (length == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    u32 size = 0;
    if (getLinkDataSize(&size, root) != MMS_OK) {
        return MMS_ERR_MISSING;
    }
    *length = 0;
    // Tested before the buffer, so a root without links succeeds even with a null buffer or no
    // capacity.
    if (size == 0) {
        return MMS_OK;
    }
    if (buffer == nullptr || capacity < size) {
        return MMS_ERR_ARGUMENT;
    }
    const u32 status = exportLinkData(buffer, root, size, byteOrder);
    if (status == MMS_OK) {
        *length = size;
    }
    return status;
}

// Writes the header, then each collection record followed by its members. It checks no bounds
// itself: size must come from getLinkDataSize for the same, unchanged lists, and the buffer must
// hold that many bytes.
u32 LinkBase::exportLinkData(u8* buffer, const char* root, u32 size, u8 byteOrder)
{
    const T_LINK_LIST* head = srchLinkIDList(root);
    if (head == nullptr) {
        return MMS_ERR_MISSING;
    }
    // The header stores the length of what follows it, so its own size is taken off. This needs
    // size to be at least LINK_HEADER_SIZE, which holds for a root with one link or more.
    LinkHeaderInfo::writeLinkHeaderData(buffer, size - LINK_HEADER_SIZE, byteOrder);
    u8* at = buffer + LINK_HEADER_SIZE;
    for (const T_LINK_LIST* record = head->next; record != nullptr; record = record->next) {
        const T_LINK_COLLECTION* collection = record->collection;
        // The members are counted in a pass of their own because the collection record precedes
        // them and carries their byte length. The import uses that length to find the next
        // collection.
        u32 members = 0;
        for (const T_LINK_ITEM* m = collection->first; m != nullptr; m = m->next) {
            ++members;
        }
        LinkHeaderInfo::writeLinkCollectionData(at, collection, members * LINK_ITEM_SIZE, byteOrder);
        at += LINK_COLLECTION_SIZE;
        for (const T_LINK_ITEM* m = collection->first; m != nullptr; m = m->next) {
            // The kind of value belongs to the collection, not to the single member, so it is
            // handed in for each item.
            LinkHeaderInfo::writeLinkItemData(at, m, collection->valueKind, byteOrder);
            at += LINK_ITEM_SIZE;
        }
    }
    return MMS_OK;
}

// ---- import ------------------------------------------------------------------------------------

u32 LinkBase::_importLinkData(const u8* image, u32 length, const char* root, u8 markWriter, u32 subscribeId)
{
    if (image == nullptr || length == 0) {
        return MMS_ERR_ARGUMENT;
    }
    // The last argument is 0: the area is not declared foreign, and whether to swap bytes rests on
    // what getLinkData finds in the image.
    return importLinkData(image, length, root, markWriter, subscribeId, 0);
}

// Fills the area description that the import methods pass around. MMS_OK with null records means
// the image holds no links, which importLinkData treats differently from an error.
u32 LinkBase::importLinkHeaderCheck(T_LINK_AREA* area, const u8* image, u32 length, const char* root, u8 areaForeign)
{
    char uuid[36] = {};
    if (Base::getUuid(uuid, root) != MMS_OK) {
        return MMS_ERR_MISSING;
    }
    u8* linkArea = nullptr;
    u32 linkLength = 0;
    // Set before the lookup, so the early return for an image without a link area leaves null
    // records and length 0.
    area->records = nullptr;
    area->length = 0;
    area->dimension = 0;
    area->image = image;
    area->imageLength = length;
    if (LinkHeaderInfo::getLinkData(&linkArea, &linkLength, &area->sameSchema, &area->swap, image, length, uuid) !=
        MMS_OK) {
        return MMS_ERR_MISSING;
    }
    if (linkArea == nullptr || linkLength == 0) {
        return MMS_OK;
    }
    // Either sign is enough to swap: the image says so or the caller declared the area foreign.
    // Both together still mean one swap, not two that cancel out.
    area->swap = (area->swap != 0 || areaForeign != 0) ? 1 : 0;
    u8* records = nullptr;
    const u32 status =
        LinkHeaderInfo::linkHeaderCheck(&records, &area->length, &area->dimension, linkArea, linkLength, area->swap);
    area->records = records;
    // Keeps pointer and length in step, so a null pointer is not paired with a length that a
    // reader would walk.
    if (records == nullptr) {
        area->length = 0;
    }
    return status;
}

// Makes the root's links match the image by merging two lists in ascending link id. With links 2
// and 5 here and 2 and 3 in the image, 2 is merged, 3 is created, and 5 is deleted once the image
// has run out. Changes made before an error stay in place.
u32 LinkBase::importLinkData(const u8* image, u32 length, const char* root, u8 markWriter, u32 subscribeId,
                             u8 areaForeign)
{
    char name[MMS_NAME_SIZE + 1] = {};
    root = resolveRoot(root, name);
    T_LINK_LIST* head = srchLinkIDList(root);
    if (head == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    T_LINK_AREA area;
    const u32 check = importLinkHeaderCheck(&area, image, length, root, areaForeign);
    if (check != MMS_OK) {
        return check;
    }
    // An image without link records describes a root without links, so the existing ones are
    // removed rather than kept.
    if (area.records == nullptr || area.length == 0) {
        (void)clearRootLink(root); // always MMS_OK
        return check;
    }
    T_LINK_LIST* existing = head->next;
    u32 at = 0;
    for (;;) {
        T_LINK_COLLECTION imported = {};
        u32 recordLength = 0;
        u32 itemsLength = 0;
        const bool haveImported = at < area.length;
        if (haveImported) {
            const u32 status = LinkHeaderInfo::readLinkCollectionData(&imported, &recordLength, &itemsLength,
                                                                      area.records + at, area.length - at, area.swap);
            // Without a readable collection record its lengths are unknown, and so is the start of
            // the next one. The import cannot skip ahead and ends here.
            if (status != MMS_OK) {
                return status;
            }
        }
        const T_LINK_COLLECTION* current = existing != nullptr ? existing->collection : nullptr;
        u32 process = getProcessStatus(current, haveImported ? &imported : nullptr);
        if (process == kNeither) {
            return MMS_OK;
        }
        const u8* items = haveImported ? area.records + at + recordLength : nullptr;
        // Fetched before any deletion below, because the existing record may not be read any more
        // once its link is deleted.
        T_LINK_LIST* following = existing != nullptr ? existing->next : nullptr;
        if (process == kSame) {
            u8 fits = 0;
            u32 status = isSameParamterInfo(&fits, existing->collection, area, items, itemsLength, root);
            if (status != MMS_OK) {
                return status;
            }
            // The link keeps its identity and is merged member by member if its parameter info
            // matches the image. Otherwise it is deleted and built anew from the record.
            if (fits != 0) {
                // The merge is per record: a member record that cannot be read or taken is left
                // out and the rest still merges (as importCollectionData does), unless memory ran
                // out: then the import ends, keeping what it merged. The link exists, so its
                // switch and type are taken.
                const u32 merged =
                    sameCollectionData(existing->collection, area, items, itemsLength, root, markWriter, subscribeId);
                if (merged == MMS_ERR_MEMORY) {
                    return merged;
                }
                (void)_setLinkOnOff(root, imported.linkId, imported.onOff, markWriter, subscribeId);
                (void)_setLinkType(root, imported.linkId, imported.linkType, markWriter, subscribeId);
                existing = following;
                // Moves past the collection record and its members together, whether or not each
                // member was taken, so one bad member does not shift the records after it.
                at += recordLength + itemsLength;
                continue;
            }
            // The old link must go before the new one is created, since both carry the same id.
            status = _deleteLink(root, existing->collection->linkId, markWriter, subscribeId);
            if (status != MMS_OK) {
                return status;
            }
            existing = following;
            // There is no continue here: control runs on to importCollectionData with the same
            // record, and at has not moved yet.
            process = kImportedFirst;
        }
        // The image has no link with this id, so the existing one is deleted. The image position
        // stays, because its current record is still to be handled.
        if (process == kExistingFirst) {
            const u32 status = _deleteLink(root, existing->collection->linkId, markWriter, subscribeId);
            if (status != MMS_OK) {
                return status; // as for a link replaced above
            }
            existing = following;
            continue;
        }
        // A record that cannot be taken (a link id in use, damaged members) is left out; the
        // following records still merge. Memory running out ends the import.
        const u32 created = importCollectionData(imported, area, items, itemsLength, root, markWriter, subscribeId);
        if (created == MMS_ERR_MEMORY) {
            return created;
        }
        // Only the image side moves. The existing link has a higher id than the record just
        // handled, or there is none left, so it is compared with the next record.
        at += recordLength + itemsLength;
    }
}

// An exhausted side counts as coming last. With existing id 4 and imported id 7, 4 cannot turn up
// later in an ascending image, so the answer is kExistingFirst and the link is deleted. This holds
// only while both sides are sorted by id.
u32 LinkBase::getProcessStatus(const T_LINK_COLLECTION* existing, const T_LINK_COLLECTION* imported)
{
    if (existing == nullptr && imported == nullptr) {
        return kNeither;
    }
    if (existing != nullptr && imported != nullptr && existing->linkId == imported->linkId) {
        return kSame;
    }
    if (existing != nullptr && (imported == nullptr || existing->linkId < imported->linkId)) {
        return kExistingFirst;
    }
    return kImportedFirst;
}

// Tells whether the image's members can go into the existing link. The first member record stands
// for the rest: its parameter info is read from this root and compared with that of the link.
u32 LinkBase::isSameParamterInfo(u8* fits, const T_LINK_COLLECTION* collection, const T_LINK_AREA& area,
                                 const u8* items, u32 itemsLength, const char* root)
{
    *fits = 1;
    // With no members on one side there is nothing that could conflict, so the link is kept and
    // merged.
    if (collection->first == nullptr || itemsLength == 0) {
        return MMS_OK;
    }
    ItemCursor cursor(items, itemsLength);
    T_LINK_ITEM record;
    if (cursor.read(&record, area) != MMS_OK) {
        return MMS_ERR_MISSING;
    }
    // An address from another schema means nothing in this root until it is translated, so this
    // comes before the parameter is looked up.
    if (area.sameSchema == 0) {
        T_LINK_ITEM rebuilt = record;
        const u32 status = rebuildNewAddress(&rebuilt, root, record, area.image, area.imageLength);
        if (status != MMS_OK) {
            return status;
        }
        record = rebuilt;
    }
    T_LINK_COLLECTION probe = {};
    const u32 status = readParameterInfo(&probe, root, record.index, record.depth);
    if (status != MMS_OK) {
        return status;
    }
    *fits = sameCptInfo(probe, *collection) ? 1 : 0;
    return MMS_OK;
}

// Builds a link from its record: creates it empty under the fixed id, adds the members, then sets
// switch and type. Members that are refused do not show in the returned status; a damaged record
// or lack of memory does.
u32 LinkBase::importCollectionData(const T_LINK_COLLECTION& record, const T_LINK_AREA& area, const u8* items,
                                   u32 itemsLength, const char* root, u8 markWriter, u32 subscribeId)
{
    u32 status = _createLinkFixedLinkID(root, record.linkId, markWriter, subscribeId);
    if (status != MMS_OK) {
        return status;
    }
    T_LINK_LIST* created = srchLinkCollection(root, record.linkId);
    if (created == nullptr) {
        return MMS_ERR_MISSING;
    }
    ItemCursor cursor(items, itemsLength);
    while (cursor.more()) {
        T_LINK_ITEM item;
        status = cursor.read(&item, area);
        // The cursor has not moved, so reading on would meet the same bytes again. The members
        // added so far stay, and switch and type are still set below.
        if (status != MMS_OK) {
            break;
        }
        // A member naming a parameter or element this root lacks is dropped; the others stay.
        // Memory running out ends the collection, and the import, with that status.
        const u32 taken =
            area.sameSchema != 0
                ? importLinkItem(created->collection, root, item, markWriter, subscribeId)
                : importLinkItemRebuildAddr(created->collection, root, item, area, markWriter, subscribeId);
        if (taken == MMS_ERR_MEMORY) {
            status = taken;
            break;
        }
    }
    // The link was created above: its id is known and the build state holds.
    (void)_setLinkOnOff(root, record.linkId, record.onOff, markWriter, subscribeId);
    (void)_setLinkType(root, record.linkId, record.linkType, markWriter, subscribeId);
    return status;
}

// Orders a member against a record by address and channel. A member that sorts first, or that
// remains when the records have run out, is missing from the image; a record that sorts first is
// missing from the link.
u32 LinkBase::getItemStatus(const T_LINK_ITEM* member, const T_LINK_ITEM* record)
{
    if (member == nullptr && record == nullptr) {
        return kNeither;
    }
    if (member == nullptr) {
        return kImportedFirst;
    }
    if (record == nullptr) {
        return kExistingFirst;
    }
    const int order = addressCompare(*member, record->index, record->channel, record->depth);
    return order == 0 ? kSame : order < 0 ? kExistingFirst : kImportedFirst;
}

// The member-level counterpart of the merge in importLinkData. With members A and C and records A
// and B, A stays, B is added and C is removed. The records must come in the order that
// addressCompare defines.
u32 LinkBase::sameCollectionData(T_LINK_COLLECTION* collection, const T_LINK_AREA& area, const u8* items,
                                 u32 itemsLength, const char* root, u8 markWriter, u32 subscribeId)
{
    ItemCursor cursor(items, itemsLength);
    T_LINK_ITEM* member = collection->first;
    T_LINK_ITEM pending;
    // A record read ahead is held here over several rounds while the members sorting before it are
    // removed, so it is not read twice or lost.
    bool havePending = false;
    for (;;) {
        if (!havePending && cursor.more()) {
            const u32 status = cursor.read(&pending, area);
            if (status != MMS_OK) {
                return status;
            }
            havePending = true;
            // Translated before the comparison, because getItemStatus can only order addresses of
            // the same schema.
            if (area.sameSchema == 0) {
                T_LINK_ITEM rebuilt = pending;
                if (rebuildNewAddress(&rebuilt, root, pending, area.image, area.imageLength) != MMS_OK) {
                    // The record is dropped and the current member kept.
                    havePending = false;
                    member = member != nullptr ? member->next : nullptr;
                    continue;
                }
                pending = rebuilt;
            }
        }
        const u32 order = getItemStatus(member, havePending ? &pending : nullptr);
        if (order == kNeither) {
            return MMS_OK;
        }
        if (order == kSame) {
            member = member->next;
            havePending = false;
        } else if (order == kExistingFirst) {
            T_LINK_ITEM* next = member->next;
            // The member is in the link: its removal cannot miss.
            (void)_removeLinkPrm(root, collection->linkId, member->index, member->channel, member->depth, markWriter,
                                 subscribeId);
            member = next;
        } else {
            // A member naming a parameter or element this root lacks is dropped; memory running
            // out ends the merge with that status.
            const u32 taken = importLinkItem(collection, root, pending, markWriter, subscribeId);
            if (taken == MMS_ERR_MEMORY) {
                return taken;
            }
            // Set even if the record was refused; otherwise the same record would come up again in
            // each round and the loop would not end.
            havePending = false;
        }
    }
}

// Adds one member after checking that its parameter and element exist here. The element is taken
// out of a link first if it is in one, and the checks come before that, so a refused record leaves
// existing links untouched.
u32 LinkBase::importLinkItem(T_LINK_COLLECTION* collection, const char* root, const T_LINK_ITEM& record, u8 markWriter,
                             u32 subscribeId)
{
    // The depth comes from the image and says how many entries of the address and channel arrays
    // count, so it must lie between 1 and MMS_ADDRESS_LEVELS.
    if (record.depth == 0 || record.depth > MMS_ADDRESS_LEVELS) {
        return MMS_ERR_ARGUMENT;
    }
    T_LINK_TREE_LIST* head = nullptr;
    u32 status = getSearchTreeList(&head, root, record.index, record.depth);
    if (status != MMS_OK) {
        return status;
    }
    // A record naming an element the parameter does not have (a channel beyond its array) would
    // become a member that every later propagation fails on.
    KVariant current;
    // The value read is not used; the read serves as a test that the element exists.
    if (klib_failed(Base::getPrmFast(&current, nullptr, root, record.index, record.channel, record.depth, 0, 0))) {
        return MMS_ERR_NO_NODE;
    }
    if (srchChannelAddr(head, record.channel, record.depth) != nullptr) {
        // The element is a member of some link (found just now): it leaves that one first.
        (void)_removeLinkPrm(root, collection->linkId, record.index, record.channel, record.depth, markWriter,
                             subscribeId);
    }
    // An empty link has no parameter info yet and takes it from its first member.
    // isSameParamterInfo later compares against this info.
    if (collection->first == nullptr) {
        status = readParameterInfo(collection, root, record.index, record.depth);
        if (status != MMS_OK) {
            return status;
        }
    }
    return createLinkItem(collection, root, record.index, record.channel, record.depth, record.value, markWriter,
                          subscribeId);
}

u32 LinkBase::importLinkItemRebuildAddr(T_LINK_COLLECTION* collection, const char* root, const T_LINK_ITEM& record,
                                        const T_LINK_AREA& area, u8 markWriter, u32 subscribeId)
{
    // Starts as a copy because rebuildNewAddress writes just the index levels; channels, depth and
    // value have to come from the record.
    T_LINK_ITEM rebuilt = record;
    const u32 status = rebuildNewAddress(&rebuilt, root, record, area.image, area.imageLength);
    return status != MMS_OK ? status : importLinkItem(collection, root, rebuilt, markWriter, subscribeId);
}

// Translates by name: the image turns its numeric address into a path, and this root turns the
// path into its own address. On failure the index may be partly overwritten, so callers pass a
// temporary copy and drop it.
u32 LinkBase::rebuildNewAddress(T_LINK_ITEM* rebuilt, const char* root, const T_LINK_ITEM& record, const u8* image,
                                u32 length)
{
    char path[LINK_PATH_SIZE] = {};
    u8 isParameter = 0;
    u32 status = LinkHeaderInfo::cnvLinkPrmAddrRoot(path, &isParameter, record.index, record.depth, image, length);
    if (status != MMS_OK) {
        return status;
    }
    // The path is relative to the root: a leading "/" would make its first name a root name.
    const char* relative = path;
    while (*relative == '/') {
        ++relative;
    }
    u32 depth = 0;
    status = Base::cnvStrToFastAddr(rebuilt->index, &depth, MMS_ADDRESS_LEVELS, root, relative,
                                    mmsStrnlen(relative, LINK_PATH_SIZE));
    if (klib_failed(status)) {
        return status;
    }
    // The path did not cover the last level, so its number is taken over from the record. For a
    // record of depth 3 whose path resolves to two levels, index[2] is copied and the depth
    // becomes 3.
    if (isParameter == 0 && depth < MMS_ADDRESS_LEVELS) {
        rebuilt->index[depth++] = record.index[record.depth - 1];
    }
    // The caller goes on using the record's depth and its channels per level, so an address that
    // is now shorter or longer cannot be used.
    if (depth != record.depth) {
        return MMS_ERR_NO_NODE;
    }
    return MMS_OK;
}

} // namespace MMS
