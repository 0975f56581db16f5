// Writes and imports that carry links: a changed member's difference reaches the other members of
// its collection.
#include "MMS/mms_LinkBase.h"

#include "MMS/mms_CollectionTagInfo.h"

namespace MMS {

namespace {

// The depth of a text address converted into at most five levels.
u32 convertText(Base& core, u32* addr, u32* depth, const char* root, const char* text, u32 len)
{
    *depth = 0;
    // The arrays behind addr must have room for MMS_ADDRESS_LEVELS entries. The depth is zeroed
    // first, so it is defined even if the conversion fails.
    return core.Base::cnvStrToFastAddr(addr, depth, MMS_ADDRESS_LEVELS, root, text, len);
}

} // namespace

u32 LinkBase::setPrmFast(const KVariant& value, const char* root, const u32* addr, const u32* ch, u32 n, u8 origin,
                         u8 markWriter, u16 limitMode, u32 subscribeId, const ISetChecker* checker)
{
    return _setPrmFast(value, root, addr, ch, n, origin, markWriter, limitMode, subscribeId, checker);
}

// Turns the text into a numeric address and joins setPrmFast, so both forms of the call take the
// same path through the links.
u32 LinkBase::setPrm(const KVariant& value, const char* root, const char* text, u32 len, const u32* ch, u32 n,
                     u8 origin, u8 markWriter, u16 limitMode, u32 subscribeId, const ISetChecker* checker)
{
    u32 addr[MMS_ADDRESS_LEVELS] = {};
    u32 depth = 0;
    const u32 status = convertText(*this, addr, &depth, root, text, len);
    if (klib_failed(status)) {
        return status;
    }
    // Each address level needs its own channel: a text that resolves to two levels with only one
    // channel given is refused before anything is written.
    if (depth != n) {
        return MMS_ERR_ARGUMENT;
    }
    return setPrmFast(value, root, addr, ch, n, origin, markWriter, limitMode, subscribeId, checker);
}

u32 LinkBase::setPrmArrayFast(const KVariantArray& values, const char* root, const u32* addr, const u32* chFrom,
                              const u32* chTo, u32 n, u8 origin, u8 repeat, u8 markWriter, u16 limitMode,
                              u32 subscribeId, const ISetChecker* checker)
{
    return _setPrmArrayFast(values, root, addr, chFrom, chTo, n, origin, repeat, markWriter, limitMode, subscribeId,
                            checker);
}

// Here the text is not converted first; _setPrmArray passes it on to the core's own text version.
u32 LinkBase::setPrmArray(const KVariantArray& values, const char* root, const char* text, u32 len, const u32* chFrom,
                          const u32* chTo, u32 n, u8 origin, u8 repeat, u8 markWriter, u16 limitMode, u32 subscribeId,
                          const ISetChecker* checker)
{
    return _setPrmArray(values, root, text, len, chFrom, chTo, n, origin, repeat, markWriter, limitMode, subscribeId,
                        checker);
}

u32 LinkBase::importDataFast(void* image, u32 len, const void* filter, u32 filterLen, const char* root, const u32* addr,
                             const u32* ch, u32 n, u8 origin, u8 markWriter, u8 options, u32 subscribeId,
                             const ISetChecker* checker)
{
    return _importDataFast(image, len, filter, filterLen, root, addr, ch, n, origin, markWriter, options, subscribeId,
                           checker);
}

u32 LinkBase::importData(void* image, u32 len, const void* filter, u32 filterLen, const char* root, const char* text,
                         u32 textLen, const u32* ch, u32 n, u8 origin, u8 markWriter, u8 options, u32 subscribeId,
                         const ISetChecker* checker)
{
    u32 addr[MMS_ADDRESS_LEVELS] = {};
    u32 depth = 0;
    const u32 status = convertText(*this, addr, &depth, root, text, textLen);
    if (klib_failed(status)) {
        return status;
    }
    // A text that resolves to depth 0 passes only with n of 0, which _importDataFast treats as an
    // import of the whole root.
    if (depth != n) {
        return MMS_ERR_ARGUMENT;
    }
    return importDataFast(image, len, filter, filterLen, root, addr, ch, n, origin, markWriter, options, subscribeId,
                          checker);
}

// Writes the value, then lets its link follow, then works through whatever else is marked as
// changed. If one of the link steps fails, the error is returned but the value already written
// stays.
u32 LinkBase::_setPrmFast(const KVariant& value, const char* root, const u32* addr, const u32* ch, u32 n, u8 origin,
                          u8 markWriter, u16 limitMode, u32 subscribeId, const ISetChecker* checker)
{
    // The explicit Base call does the plain write; the links are served only after it has
    // succeeded.
    u32 status = Base::setPrmFast(value, root, addr, ch, n, origin, markWriter, limitMode, subscribeId, checker);
    if (klib_failed(status)) {
        return status;
    }
    // The parameter just written is handled by its address before the general search for changes.
    // If it is in no link, this returns without an error.
    status = execParameterLink(root, addr, ch, n, origin, markWriter, 0, LINK_SUBSCRIBER);
    if (klib_failed(status)) {
        return status;
    }
    return execChangedPrmLink(root, origin, markWriter, 0, LINK_SUBSCRIBER);
}

// An array write can change many channels, so none is handled by address; execChangedPrmLink finds
// the changed ones.
u32 LinkBase::_setPrmArrayFast(const KVariantArray& values, const char* root, const u32* addr, const u32* chFrom,
                               const u32* chTo, u32 n, u8 origin, u8 repeat, u8 markWriter, u16 limitMode,
                               u32 subscribeId, const ISetChecker* checker)
{
    const u32 status = Base::setPrmArrayFast(values, root, addr, chFrom, chTo, n, origin, repeat, markWriter, limitMode,
                                             subscribeId, checker);
    return klib_failed(status) ? status : execChangedPrmLink(root, origin, markWriter, 0, LINK_SUBSCRIBER);
}

u32 LinkBase::_setPrmArray(const KVariantArray& values, const char* root, const char* text, u32 len, const u32* chFrom,
                           const u32* chTo, u32 n, u8 origin, u8 repeat, u8 markWriter, u16 limitMode, u32 subscribeId,
                           const ISetChecker* checker)
{
    const u32 status = Base::setPrmArray(values, root, text, len, chFrom, chTo, n, origin, repeat, markWriter,
                                         limitMode, subscribeId, checker);
    return klib_failed(status) ? status : execChangedPrmLink(root, origin, markWriter, 0, LINK_SUBSCRIBER);
}

// An import below the root lets the links follow like any other write. An import of the whole root
// does not: it brings values for all members and may bring the links themselves, so nothing is
// passed on between members.
u32 LinkBase::_importDataFast(void* image, u32 len, const void* filter, u32 filterLen, const char* root,
                              const u32* addr, const u32* ch, u32 n, u8 origin, u8 markWriter, u8 options,
                              u32 subscribeId, const ISetChecker* checker)
{
    // The core turns a foreign-order image into host order in place, header included, but not
    // the link area behind it: its order is taken from the header as it was.
    u8 areaForeign = 0;
    // This has to run before the core import, which rewrites the header. If the header cannot be
    // read, the area counts as being in host order.
    if (n == 0 && image != nullptr) {
        T_EXPORT_TAG header;
        u8 mode = 0;
        if (CollectionTagInfo::readExportTagHeader(&header, &mode, static_cast<const u8*>(image), len) == MMS_OK) {
            areaForeign = mode != MMS_ORDER_HOST ? 1 : 0;
        }
    }
    const u32 status = Base::importDataFast(image, len, filter, filterLen, root, addr, ch, n, origin, markWriter,
                                            options, subscribeId, checker);
    if (klib_failed(status)) {
        return status;
    }
    // The change marks are used here, while a root import clears them below. Left standing, they
    // would make the next write pass on imported values as if they were new changes.
    if (n != 0) {
        return execChangedPrmLink(root, origin, markWriter, 0, LINK_SUBSCRIBER);
    }
    (void)Base::clearDirtyFlag(root, LINK_SUBSCRIBER); // the import found the root: cannot fail
    if (image != nullptr && len != 0) {
        // The values are in and their change events owed, so the import stands; a link area that
        // does not fit this root leaves its links as they were. Links lost for want of memory
        // are said, the values staying in.
        const u32 links =
            importLinkData(static_cast<const u8*>(image), len, root, markWriter, subscribeId, areaForeign);
        // Any other result of importLinkData is dropped and the status of the core import is
        // returned.
        if (links == MMS_ERR_MEMORY) {
            return links;
        }
    }
    return status;
}

// Asks the core for one changed parameter after another and runs its link, until there are none
// left. The first error ends the loop, and changes not yet fetched are not handled in this call.
u32 LinkBase::execChangedPrmLink(const char* root, u8 origin, u8 markWriter, u16 limitMode, u32 subscribeId)
{
    for (;;) {
        u32 addr[MMS_ADDRESS_LEVELS] = {};
        u32 ch[MMS_ADDRESS_LEVELS] = {};
        u32 depth = 0;
        u32 status = Base::getChangedPrmAddrFast(addr, ch, &depth, MMS_ADDRESS_LEVELS, root, nullptr, nullptr, 0, 1,
                                                 subscribeId);
        if (klib_failed(status)) {
            // Only the low byte of the status is compared, so the higher bytes may differ. Not
            // finding a change is the normal end and becomes MMS_OK.
            return (status & 0xFF) == (MMS_ERR_NOT_FOUND & 0xFF) ? MMS_OK : status;
        }
        status = execParameterLink(root, addr, ch, depth, origin, markWriter, limitMode, subscribeId);
        if (klib_failed(status)) {
            return status;
        }
    }
}

// Leads from a parameter address to its collection and member, and passes the current value to
// setLinkPrmSub. Being in no link is not an error, since the callers come here for every kind of
// changed parameter.
u32 LinkBase::execParameterLink(const char* root, const u32* addr, const u32* ch, u32 depth, u8 origin, u8 markWriter,
                                u16 limitMode, u32 subscribeId)
{
    KVariant value;
    u32 status = Base::getPrmFast(&value, nullptr, root, addr, ch, depth, 1, subscribeId);
    if (klib_failed(status)) {
        return status;
    }
    T_LINK_TREE_LIST* head = nullptr;
    status = getSearchTreeList(&head, root, addr, depth);
    if (status != MMS_OK) {
        return status;
    }
    T_LINK_TREE_LIST* entry = srchChannelAddr(head, ch, depth);
    if (entry == nullptr) {
        return MMS_OK;
    }
    T_LINK_COLLECTION* collection = entry->collection;
    // The tree names a channel whose collection is gone; unlinkEntry leaves this state when it
    // cannot update the tree.
    if (collection == nullptr) {
        return MMS_ERR_MISSING;
    }
    // The remembered value is left as it is, since _setLinkOnOff reads all members again when the
    // link is switched on.
    if (collection->onOff == 0) {
        return MMS_OK;
    }
    T_LINK_ITEM* member = srchLinkItem(collection, addr, ch, depth);
    // Tree and member list are expected to match, so an entry without its member is reported.
    if (member == nullptr) {
        return MMS_ERR_MISSING;
    }
    return setLinkPrmSub(collection, member, value, root, origin, markWriter, limitMode, subscribeId);
}

// Works out what another member should become from the value it remembers. No limits are applied
// here; the result may lie outside the parameter's range.
u32 LinkBase::getNewValue(LinkInfoPrivate* result, const T_LINK_COLLECTION* collection, LinkInfoPrivate difference,
                          LinkInfoPrivate remembered)
{
    if (collection->valueKind == LINK_KIND_FLOAT) {
        // Float links add the difference whatever the link type is.
        result->setFloat(remembered.asFloat() + difference.asFloat());
        return MMS_OK;
    }
    if (collection->valueKind != LINK_KIND_INTEGER) {
        return MMS_ERR_MISSING;
    }
    if (collection->linkType == LINK_TYPE_TOGGLE) {
        // A toggle ignores the size of the difference and flips the member's own state: 0 becomes
        // 1, anything else becomes 0. Two members that start out opposite stay opposite.
        result->setInt(remembered.asInt() == 0 ? 1 : 0);
        return MMS_OK;
    }
    if (collection->linkType == LINK_TYPE_DIFFERENCE) {
        // Negative steps work through two's complement: a drop of 3 added to a remembered 10 gives
        // 7.
        result->setRaw(remembered.raw() + difference.raw()); // wraps around
        return MMS_OK;
    }
    return MMS_ERR_MISSING;
}

// Passes one member's change on to the others. If it remembered 40 and now reads 50, the
// difference is +10, and a partner that remembered 100 is set to 110. The members keep their
// distance instead of taking on the same value.
u32 LinkBase::setLinkPrmSub(T_LINK_COLLECTION* collection, T_LINK_ITEM* member, const KVariant& value, const char* root,
                            u8 origin, u8 markWriter, u16 limitMode, u32 subscribeId)
{
    const LinkInfoPrivate fresh = toLinkValue(collection, value);
    LinkInfoPrivate difference;
    if (collection->valueKind == LINK_KIND_FLOAT) {
        difference.setFloat(fresh.asFloat() - member->value.asFloat());
    } else {
        difference.setRaw(fresh.raw() - member->value.raw());
    }
    // Stored before any partner is touched, so the next difference starts from the current value
    // even if a partner fails below.
    member->value = fresh;
    // Also holds for floats, as a finite value minus itself is +0.0, whose bits are all zero. A
    // write of the same value ends here.
    if (difference.raw() == 0) {
        return MMS_OK;
    }
    for (T_LINK_ITEM* other = collection->first; other != nullptr; other = other->next) {
        if (other == member) {
            continue;
        }
        u8 changed = 0;
        // A partner with a change of its own keeps its own new value. If one array write takes A
        // from 40 to 50 and B from 100 to 105, B remembers 105 and is not raised to 115. When B's
        // turn comes, its difference is 0 and A is not moved either.
        u32 status = Base::isChangedFast(&changed, root, other->index, other->channel, other->depth, 1, subscribeId);
        if (klib_failed(status)) {
            return status;
        }
        LinkInfoPrivate computed = other->value;
        if (changed == 0) {
            status = getNewValue(&computed, collection, difference, other->value);
            if (status != MMS_OK) {
                return status;
            }
            // Writing through Base instead of LinkBase keeps a partner's write from starting a
            // link pass of its own. The caller's checker is not applied to partners, as null is
            // passed.
            status = Base::setPrmFast(fromLinkValue(collection, computed), root, other->index, other->channel,
                                      other->depth, origin, markWriter, limitMode, subscribeId, nullptr);
            if (klib_failed(status)) {
                return status;
            }
        }
        KVariant stored;
        if (!klib_failed(
                Base::getPrmFast(&stored, nullptr, root, other->index, other->channel, other->depth, 1, subscribeId))) {
            // For a partner written here the computed value is remembered, even if the core stored
            // another one. Should 130 have been stored as 127, a later step of -10 gives 120 and
            // not 117, so the distance between the members survives. If the read fails, the old
            // value stays.
            other->value = changed != 0 ? toLinkValue(collection, stored) : computed;
        }
    }
    return MMS_OK;
}

} // namespace MMS
