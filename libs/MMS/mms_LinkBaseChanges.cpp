// Change queries of link subscribers. A link address has at most three levels: "Link", then one
// of "Create", "Mode", "Type" or "Prm", then, below "Prm" only, "Create"; its channels give the
// collection's index (ascending id) and, below "Prm", the member's index.
#include <cstring>

#include "MMS/mms_CommonFunction.h"
#include "MMS/mms_LinkBase.h"
#include "MMS/mms_StringConverter.h"

namespace MMS {

namespace {

// Each subscriber slot owns four bits in a collection's flags: a summary bit, then Create, Mode
// and Type. A member has two per slot: summary and Create. For slot 2, Type is bit 4 * 2 + 3 = 11,
// and a member's Create is bit 2 * 2 + 1 = 5.
const u32 kCollectionBits = 4;
const u32 kItemBits = 2;
// Must equal the position of "Prm" in kNames below, as the codes are those positions.
const u32 kCodePrm = 3;

// The name is a piece of a longer text without its own terminator. Comparing lengths first keeps
// memcmp in range and stops "Pr" from matching "Prm".
bool sameName(const char* name, u32 length, const char* expected)
{
    return std::strlen(expected) == length && std::memcmp(name, expected, length) == 0;
}

} // namespace

u32 LinkBase::cnvStrFromFastLink1(u32* code, const char* name, u32 length)
{
    if (!sameName(name, length, "Link")) {
        return MMS_ERR_ARGUMENT;
    }
    *code = 0;
    return MMS_OK;
}

// The code is the position in the list, and the flag bit is derived from it as code + 1.
// Reordering the names would make queries read the wrong bits.
u32 LinkBase::cnvStrFromFastLink2(u32* code, const char* name, u32 length)
{
    static const char* const kNames[] = {"Create", "Mode", "Type", "Prm"};
    for (u32 i = 0; i < 4; ++i) {
        if (sameName(name, length, kNames[i])) {
            *code = i;
            return MMS_OK;
        }
    }
    return MMS_ERR_ARGUMENT;
}

u32 LinkBase::cnvStrFromFastLink3(u32* code, const char* name, u32 length)
{
    if (!sameName(name, length, "Create")) {
        return MMS_ERR_ARGUMENT;
    }
    *code = 0;
    return MMS_OK;
}

// Splits the text into names, turns each into its level's code and leaves the query to
// _isLinkChangedFast. Whether the names fit together, such as "Create" below "Mode", is decided
// later in isChangedItemOptions.
u32 LinkBase::_isLinkChanged(u8* changed, const char* root, const char* text, u32 textLength, const u32* ch, u32 depth,
                             u8 clear, u32 subscribeId)
{
    if (text == nullptr || textLength == 0) {
        return MMS_ERR_ARGUMENT;
    }
    u32 codes[3] = {};
    u32 names = 0;
    u32 at = 0;
    while (at < textLength && text[at] != '\0') {
        // Refuses a fourth name before it could be written past the three codes.
        if (names == 3) {
            return MMS_ERR_ARGUMENT;
        }
        u32 nameLength = 0;
        u32 consumed = 0;
        u32 status = StringConverter::getAddressFirstNameSize(&nameLength, &consumed, text + at, textLength - at);
        // A step of zero bytes would keep the loop at the same place for good, so it counts as an
        // error.
        if (status != MMS_OK || consumed == 0) {
            return MMS_ERR_ARGUMENT;
        }
        if (names == 0) {
            status = cnvStrFromFastLink1(&codes[0], text + at, nameLength);
        } else if (names == 1) {
            status = cnvStrFromFastLink2(&codes[1], text + at, nameLength);
        } else {
            status = cnvStrFromFastLink3(&codes[2], text + at, nameLength);
        }
        if (status != MMS_OK) {
            return status;
        }
        ++names;
        at += consumed;
    }
    // The caller's depth also tells how many channels it supplies, so it has to agree with the
    // text.
    if (names != depth) {
        return MMS_ERR_ARGUMENT;
    }
    return _isLinkChangedFast(changed, root, codes, ch, depth, clear, subscribeId);
}

u32 LinkBase::_isLinkChangedFast(u8* changed, const char* root, const u32* linkAddr, const u32* ch, u32 depth, u8 clear,
                                 u32 subscribeId)
{
    if (changed == nullptr || linkAddr == nullptr || ch == nullptr || depth == 0) {
        return MMS_ERR_ARGUMENT;
    }
    const s64 slot = findSlot(subscribeId);
    const T_LINK_LIST* head = srchLinkIDList(root);
    if (slot < 0 || head == nullptr || linkAddr[0] != 0) {
        return MMS_ERR_ARGUMENT;
    }
    const T_LINK_LIST* record = head->next;
    // ch[0] counts links in list order, not by link id: 0 is the first link. An index beyond the
    // list ends with a null record and is refused.
    for (u32 i = 0; record != nullptr && i < ch[0]; ++i) {
        record = record->next;
    }
    if (record == nullptr || record->collection == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    return isLinkChangedOptions(changed, record->collection, static_cast<u32>(slot), linkAddr, ch, depth, clear);
}

// Depth 1 asks about the link as a whole, and clearing then also covers its members. A deeper
// query clears its own part, after which the summary bit is brought in line.
u32 LinkBase::isLinkChangedOptions(u8* changed, T_LINK_COLLECTION* collection, u32 slot, const u32* linkAddr,
                                   const u32* ch, u32 depth, u8 clear)
{
    if (depth == 1) {
        // With flag 0 this call reads the summary bit but does not clear it, so the whole group is
        // cleared here afterwards.
        const u32 status = isChangedCollection(changed, collection, slot, 0, clear);
        if (status == MMS_OK && *changed != 0 && clear != 0) {
            CommonFunction::dirtyFlagRengeController(collection->flags, kCollectionBits * slot, kCollectionBits, 0);
            for (T_LINK_ITEM* member = collection->first; member != nullptr; member = member->next) {
                if (CommonFunction::isDirty(member->flags, kItemBits * slot) != 0) {
                    CommonFunction::dirtyFlagRengeController(member->flags, kItemBits * slot, kItemBits, 0);
                }
            }
        }
        return status;
    }
    const u32 status = isChangedItemOptions(changed, collection, slot, linkAddr, ch, depth, clear);
    // The collection's summary bit goes once nothing below it is pending.
    if (status == MMS_OK && clear != 0 && !isChildCollectionDirty(collection, slot) &&
        !isChildPrmDirty(collection, slot)) {
        CommonFunction::dirtyFlagController(collection->flags, kCollectionBits * slot, 0);
    }
    return status;
}

u32 LinkBase::isChangedItemOptions(u8* changed, T_LINK_COLLECTION* collection, u32 slot, const u32* linkAddr,
                                   const u32* ch, u32 depth, u8 clear)
{
    if (depth > 3 || linkAddr[1] > kCodePrm) {
        return MMS_ERR_ARGUMENT;
    }
    if (linkAddr[1] != kCodePrm) {
        // Bit 0 of the group is the summary, hence the + 1: "Mode" has code 1 and uses bit 2.
        // These names have nothing below them, so depth 3 is refused.
        return depth == 2 ? isChangedCollection(changed, collection, slot, linkAddr[1] + 1, clear) : MMS_ERR_ARGUMENT;
    }
    T_LINK_ITEM* member = collection->first;
    for (u32 i = 0; member != nullptr && i < ch[1]; ++i) {
        member = member->next;
    }
    if (member == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    if (depth == 2) {
        // Asked without clearing, because both bits of the member must go together and the range
        // call below does that.
        const u32 status = isChangedParameter(changed, member, slot, 0, 0);
        if (status == MMS_OK && *changed != 0 && clear != 0) {
            CommonFunction::dirtyFlagRengeController(member->flags, kItemBits * slot, kItemBits, 0);
        }
        return status;
    }
    if (linkAddr[2] != 0) {
        return MMS_ERR_ARGUMENT;
    }
    const u32 status = isChangedParameter(changed, member, slot, 1, clear);
    // Create is the one detail bit a member has, so once it is clear the member's summary goes
    // too. isChildPrmDirty reads that summary when the link's own is updated.
    if (status == MMS_OK && clear != 0 && CommonFunction::isDirty(member->flags, kItemBits * slot + 1) == 0) {
        CommonFunction::dirtyFlagController(member->flags, kItemBits * slot, 0);
    }
    return status;
}

u32 LinkBase::isChangedCollection(u8* changed, T_LINK_COLLECTION* collection, u32 slot, u32 flag, u8 clear)
{
    const u32 bit = kCollectionBits * slot + flag;
    *changed = CommonFunction::isDirty(collection->flags, bit) != 0 ? 1 : 0;
    // The summary bit is left alone here, since it may go only when nothing below it is pending;
    // isLinkChangedOptions decides that.
    if (*changed != 0 && clear != 0 && flag != 0) {
        CommonFunction::dirtyFlagController(collection->flags, bit, 0);
    }
    return MMS_OK;
}

u32 LinkBase::isChangedParameter(u8* changed, T_LINK_ITEM* member, u32 slot, u32 flag, u8 clear)
{
    const u32 bit = kItemBits * slot + flag;
    *changed = CommonFunction::isDirty(member->flags, bit) != 0 ? 1 : 0;
    if (*changed != 0 && clear != 0) {
        CommonFunction::dirtyFlagController(member->flags, bit, 0);
    }
    return MMS_OK;
}

bool LinkBase::isChildCollectionDirty(const T_LINK_COLLECTION* collection, u32 slot)
{
    // Covers the three bits behind the summary; for slot 1 these are bits 5 to 7.
    return CommonFunction::isAnyDirty(collection->flags, kCollectionBits * slot + 1, kCollectionBits - 1) != 0;
}

bool LinkBase::isChildPrmDirty(const T_LINK_COLLECTION* collection, u32 slot)
{
    for (const T_LINK_ITEM* member = collection->first; member != nullptr; member = member->next) {
        // Looks at the summary bit alone, which relies on it staying set as long as the member's
        // Create bit is pending.
        if (CommonFunction::isDirty(member->flags, kItemBits * slot) != 0) {
            return true;
        }
    }
    return false;
}

} // namespace MMS
