/*
 * Declares an abstract interface for links, in which two values tie the calls together. The handle
 * from linkHndlOpen goes into the calls that create, delete or edit a link and is given back with
 * linkHndlClose. The id from createLink names the link in later calls. The getters take no handle.
 */
#pragma once
// The link operations of a parameter memory with links: link subscribers and their change flags,
// the link handle that reserves editing, link collections of a root and their members.
#include "KLIB/kvariant.h"
#include "KLIB/ktypes.h"

namespace MMS {

class ILink {
public:
    [[nodiscard]] virtual u32 linkSubscribe(u32 subscribeId, u32 unused, bool raise) = 0;
    [[nodiscard]] virtual u32 linkUnsubscribe(u32 subscribeId) = 0;
    [[nodiscard]] virtual u32 linkHndlOpen(u32* handle) = 0;
    [[nodiscard]] virtual u32 linkHndlClose(u32 handle) = 0;
    // The new id is returned through linkId and is needed, with the same root, to add members or
    // delete the link.
    [[nodiscard]] virtual u32 createLink(u32* linkId, const char* root, u32 handle, u8 markWriter, u32 subscribeId) = 0;
    [[nodiscard]] virtual u32 deleteLink(const char* root, u32 linkId, u32 handle, u8 markWriter, u32 subscribeId) = 0;
    // Addresses the member by child numbers and channels, both of length depth.
    [[nodiscard]] virtual u32 addLinkPrm(const char* root, u32 linkId, const u32* addr, const u32* ch, u32 depth,
                                         u32 handle, u8 markWriter, u32 subscribeId) = 0;
    [[nodiscard]] virtual u32 removeLinkPrm(const char* root, u32 linkId, const u32* addr, const u32* ch, u32 depth,
                                            u32 handle, u8 markWriter, u32 subscribeId) = 0;
    [[nodiscard]] virtual u32 setLinkOnOff(const char* root, u32 linkId, u16 onOff, u32 handle, u8 markWriter,
                                           u32 subscribeId) = 0;
    [[nodiscard]] virtual u32 getLinkOnOff(u16* onOff, const char* root, u32 linkId) = 0;
    [[nodiscard]] virtual u32 setLinkType(const char* root, u32 linkId, u16 type, u32 handle, u8 markWriter,
                                          u32 subscribeId) = 0;
    [[nodiscard]] virtual u32 getLinkType(u16* type, const char* root, u32 linkId) = 0;
    [[nodiscard]] virtual u32 getNumOfLink(u32* count, const char* root) = 0;
    [[nodiscard]] virtual u32 getNumOfLinkPrm(u32* count, const char* root, u32 linkId) = 0;
    // An index is a position, not an id, so a loop up to getNumOfLink converts it here first.
    [[nodiscard]] virtual u32 cnvIndexToLinkID(u32* linkId, const char* root, u32 index) = 0;
    // One capacity covers both addr and ch, so both arrays need that much room.
    [[nodiscard]] virtual u32 getLinkItemInfo(u32* addr, u32* ch, u32* depth, KVariant* value, u32 capacity,
                                              const char* root, u32 linkId, u32 index) = 0;
    // The answer goes to changed and the status is returned, so "not changed" and a failed call
    // stay distinct.
    [[nodiscard]] virtual u32 isLinkChanged(u8* changed, const char* root, const char* text, u32 textLength,
                                            const u32* ch, u32 depth, u8 clear, u32 subscribeId) = 0;
    [[nodiscard]] virtual u32 isLinkChangedFast(u8* changed, const char* root, const u32* linkAddr, const u32* ch,
                                                u32 depth, u8 clear, u32 subscribeId) = 0;
    virtual ~ILink() {}
};

} // namespace MMS
