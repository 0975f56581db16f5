// Per-subscriber dirty state of a root: ring steps, raising and clearing, the changed test and
// the walks over changed parameter elements and imported collection elements.
#include <cstring>

#include "MMS/mms_Root.h"

namespace MMS {

// The subscriber list owns the ring, so both the step and its status come from there. This call
// and its getting counterpart make no ready() test of their own.
u32 Root::exchangeSettingDirtyArea(u32 subscribeId)
{
    return m_subscribers.exchangeSettingDirtyArea(subscribeId);
}

u32 Root::exchangeGettingDirtyArea(u32 subscribeId)
{
    return m_subscribers.exchangeGettingDirtyArea(subscribeId);
}

// Makes all elements look changed in one subscriber's setting area. The changed test and the walks
// below take their area from getTaskDirtyMem instead, so keep the two accessors apart when
// changing either side.
u32 Root::raiseDirtyFlag(u32 subscribeId)
{
    u8* area = m_subscribers.getTaskSettingMem(subscribeId);
    // Without a setting area for this id there is nothing to fill, and the call ends as an
    // argument error before the memset.
    if (area == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    // 0xFF sets all eight flags of a byte, so the whole area can be filled without knowing which
    // bit belongs to which element.
    std::memset(area, 0xFF, m_subscribers.getDirtyMemSize());
    return 0;
}

// The reverse of raiseDirtyFlag on the same setting area: the flags of this one subscriber drop to
// zero, and the values themselves are not touched.
u32 Root::clearDirtyFlag(u32 subscribeId)
{
    u8* area = m_subscribers.getTaskSettingMem(subscribeId);
    if (area == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    std::memset(area, 0, m_subscribers.getDirtyMemSize());
    return 0;
}

u32 Root::isChangedFast(u8* changed, const u32* addr, const u32* ch, u32 n, u8 clearDirty, u32 subscribeId)
{
    if (!ready()) {
        return MMS_ERR_STATE;
    }
    // An address of no levels may come with null arrays. Once n is above zero both arrays are
    // required, and a missing one counts as a missing node, not as a bad argument.
    if (n != 0 && (addr == nullptr || ch == nullptr)) {
        return MMS_ERR_NO_NODE;
    }
    const T_FAST_ADDRESS address{addr, ch, n};
    return m_top->isChanged(changed, &address, 0, clearDirty, m_subscribers.getTaskDirtyMem(subscribeId), 0);
}

u32 Root::isChanged(u8* changed, const char* text, u32 len, const u32* ch, u32 n, u8 clearDirty, u32 subscribeId)
{
    // The channel count n is given to viaText to be checked against the address in the text. After
    // that the depth found in the text is used in its place.
    return viaText(ready(), text, len, n, [&](const AddressHolder& holder) {
        return isChangedFast(changed, holder.index, ch, holder.depth, clearDirty, subscribeId);
    });
}

// Looks for a changed parameter element, starting from the given cursor, and writes its node
// indices to addr, its channels to ch and its level count to n. The result is a plain 0 for a hit
// and MMS_ERR_NOT_FOUND when the walk ends without one, so a caller can loop until that code
// appears.
u32 Root::getChangedPrmAddrFast(u32* addr, u32* ch, u32* n, u32 capacity, const u32* startAddr, const u32* startCh,
                                u32 startN, u8 clearDirty, u32 subscribeId)
{
    if (!ready()) {
        return MMS_ERR_STATE;
    }
    // Fetched ahead of the pointer tests because a subscriber without a dirty area is refused
    // together with the missing outputs.
    u8* dirty = m_subscribers.getTaskDirtyMem(subscribeId);
    if (addr == nullptr || ch == nullptr || n == nullptr || dirty == nullptr ||
        (startN != 0 && (startAddr == nullptr || startCh == nullptr))) {
        return MMS_ERR_ARGUMENT;
    }
    // With startN == 0 the cursor has no levels, which is why its two arrays may then be null.
    const T_FAST_ADDRESS cursor{startAddr, startCh, startN};
    const u32 status = m_top->getChangedPrmAddr(addr, ch, n, capacity, &cursor, 0, clearDirty, dirty, 0);
    if (klib_failed(status)) {
        return status;
    }
    // A status that did not fail still carries flag bits. MMS_FOUND is turned into 0 here, and
    // success without that bit becomes an error code.
    return (status & MMS_FOUND) != 0 ? 0 : MMS_ERR_NOT_FOUND;
}

u32 Root::getChangedPrmAddr(char* text, u32 size, u32* ch, u32* n, u32 capacity, const char* startText, u32 startLen,
                            const u32* startCh, u32 startN, u8 clearDirty, u32 subscribeId, u8 withRoot)
{
    return walkByText(&Root::getChangedPrmAddrFast, text, size, ch, n, capacity, startText, startLen, startCh, startN,
                      clearDirty, subscribeId, withRoot);
}

// Stays on one parameter and searches its channel combinations, so addr is input here and just the
// channels come back.
u32 Root::getChangedPrmChFast(u32* ch, u32* n, u32 capacity, const u32* addr, const u32* startCh, u32 depth,
                              u8 clearDirty, u32 subscribeId)
{
    if (!ready()) {
        return MMS_ERR_STATE;
    }
    // The address is judged before the outputs: a call lacking both gets MMS_ERR_NO_NODE, not
    // MMS_ERR_ARGUMENT.
    if (addr == nullptr || depth == 0) {
        return MMS_ERR_NO_NODE;
    }
    u8* dirty = m_subscribers.getTaskDirtyMem(subscribeId);
    if (ch == nullptr || n == nullptr || dirty == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    // startCh is passed on unchecked because null is a legal start, as getChangedPrmCh relies on.
    const T_FAST_ADDRESS address{addr, startCh, depth};
    const u32 status = m_top->getChangedPrmCh(ch, n, capacity, &address, 0, clearDirty, dirty, 0);
    if (klib_failed(status)) {
        return status;
    }
    return (status & MMS_FOUND) != 0 ? 0 : MMS_ERR_NOT_FOUND;
}

u32 Root::getChangedPrmCh(u32* ch, u32* n, u32 capacity, const char* text, u32 len, const u32* startCh, u32 startN,
                          u8 clearDirty, u32 subscribeId)
{
    // Kept in a variable because two overloads of viaText use it: one checks the number of start
    // channels, the other has none to check.
    auto scan = [&](const AddressHolder& holder) {
        return getChangedPrmChFast(ch, n, capacity, holder.index, startCh, holder.depth, clearDirty, subscribeId);
    };
    // Without start channels the scan begins at the first combination: no count to check.
    return startCh != nullptr ? viaText(ready(), text, len, startN, scan) : viaText(ready(), text, len, scan);
}

u32 Root::isImportedFast(u8* imported, const u32* addr, const u32* ch, u32 n, u8 clear, u32 subscribeId)
{
    if (!ready()) {
        return MMS_ERR_STATE;
    }
    if (n != 0 && (addr == nullptr || ch == nullptr)) {
        return MMS_ERR_NO_NODE;
    }
    const T_FAST_ADDRESS address{addr, ch, n};
    // The import test works on two areas of the subscriber, the searcher and the flags, where the
    // changed test needs one.
    return m_top->isImported(imported, &address, 0, clear, m_subscribers.getTaskImportSearcherMem(subscribeId),
                             m_subscribers.getTaskImportFlagMem(subscribeId), 0);
}

u32 Root::isImported(u8* imported, const char* text, u32 len, const u32* ch, u32 n, u8 clear, u32 subscribeId)
{
    return viaText(ready(), text, len, n, [&](const AddressHolder& holder) {
        return isImportedFast(imported, holder.index, ch, holder.depth, clear, subscribeId);
    });
}

// Same contract as getChangedPrmAddrFast, but for collection elements and with both import areas.
// The parameter list matches as well, which lets walkByText call either one through a WalkFast
// pointer.
u32 Root::getImportedCollectionAddrFast(u32* addr, u32* ch, u32* n, u32 capacity, const u32* startAddr,
                                        const u32* startCh, u32 startN, u8 clear, u32 subscribeId)
{
    if (!ready()) {
        return MMS_ERR_STATE;
    }
    u8* searcher = m_subscribers.getTaskImportSearcherMem(subscribeId);
    u8* flags = m_subscribers.getTaskImportFlagMem(subscribeId);
    if (addr == nullptr || ch == nullptr || n == nullptr || searcher == nullptr || flags == nullptr ||
        (startN != 0 && (startAddr == nullptr || startCh == nullptr))) {
        return MMS_ERR_ARGUMENT;
    }
    const T_FAST_ADDRESS cursor{startAddr, startCh, startN};
    const u32 status = m_top->getImportedCollectionAddr(addr, ch, n, capacity, &cursor, 0, clear, searcher, flags, 0);
    if (klib_failed(status)) {
        return status;
    }
    return (status & MMS_FOUND) != 0 ? 0 : MMS_ERR_NOT_FOUND;
}

u32 Root::getImportedCollectionAddr(char* text, u32 size, u32* ch, u32* n, u32 capacity, const char* startText,
                                    u32 startLen, const u32* startCh, u32 startN, u8 clear, u32 subscribeId,
                                    u8 withRoot)
{
    return walkByText(&Root::getImportedCollectionAddrFast, text, size, ch, n, capacity, startText, startLen, startCh,
                      startN, clear, subscribeId, withRoot);
}

// Runs either walk between text addresses: the start text becomes indices, the walk fills a local
// index array, and that array is turned back into text. The channels and the level count go
// directly into the caller's ch and n.
u32 Root::walkByText(WalkFast walk, char* text, u32 size, u32* ch, u32* n, u32 capacity, const char* startText,
                     u32 startLen, const u32* startCh, u32 startN, u8 clear, u32 subscribeId, u8 withRoot)
{
    return viaText(ready(), startText, startLen, startN, [&](const AddressHolder& start) {
        // The result gets a holder of its own, so the walk does not write over the start indices
        // it is still reading.
        AddressHolder found{};
        // capacity describes the caller's ch array, but the walk also fills found.index. Taking
        // the smaller bound keeps a generous capacity from running past the local array.
        const u32 levels = capacity < MMS_ADDRESS_LEVELS ? capacity : MMS_ADDRESS_LEVELS;
        const u32 status =
            (this->*walk)(found.index, ch, n, levels, start.index, startCh, start.depth, clear, subscribeId);
        // *n is read only after a successful walk. By then the walk has run with its clear
        // argument, so a conversion that fails, for instance over a short text buffer, does not
        // take back what the walk did to the flags.
        return klib_failed(status) ? status : cnvFastToStrAddr(text, size, found.index, *n, withRoot);
    });
}

u32 Root::getTransactionDirty(u8* dirty, u32 subscribeId) const
{
    return m_subscribers.getTransactionDirty(dirty, subscribeId);
}

} // namespace MMS
