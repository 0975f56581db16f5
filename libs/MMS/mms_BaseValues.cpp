// The memory core's value operations: writes and imports with their change events, reads,
// exports, dirty and import scans.
#include "MMS/mms_Base.h"

namespace MMS {

// Hands the root's result back untouched, so the caller still sees any marks it carries besides
// the status. Only mmsChanged decides about the wake; a write that altered nothing ends here
// quietly. The result comes in as an argument, so the write has finished before wakeRoot runs.
u32 Base::afterChange(Root* root, u32 result, u8 flag, u32 subscribeId)
{
    if (mmsChanged(result)) {
        wakeRoot(root, flag, subscribeId);
    }
    return result;
}

// Closes the import calls. Unlike afterChange it asks the root, not the result, whether something
// changed, so a failed import can still wake the root. lastImportChanged has to describe the
// import just made; this holds because the import is evaluated as an argument, before this body
// starts.
u32 Base::afterImport(Root* root, u32 result, u8 markWriter, u8 options, u32 subscribeId)
{
    // An import that stopped at damage keeps what it took before: that is still a change.
    if (root->lastImportChanged() && (options & IMPORT_NO_EVENT) == 0) {
        // Reached only when the caller did not set IMPORT_NO_EVENT. With that option the imported
        // values stay in place, but no wake follows from here.
        wakeRoot(root, markWriter, subscribeId);
    }
    // Failures pass through whole, while every other result becomes plain 0. The return value of a
    // successful import therefore does not tell whether values changed.
    return klib_failed(result) ? result : 0;
}

// The pattern for the writes below: onReadyRoot resolves the root name and runs the lambda on the
// root it found, the root does the write, and afterChange turns a change into a wake. The node is
// given as an index path in addr, with array indices in ch.
u32 Base::setPrmFast(const KVariant& value, const char* root, const u32* addr, const u32* ch, u32 n, u8 origin,
                     u8 markWriter, u16 limitMode, u32 subscribeId, const ISetChecker* checker)
{
    return onReadyRoot(root, [&](Root* found) {
        // markWriter and subscribeId go to both the write and the wake. Keep the two pairs equal,
        // or the root would record one writer while the event names another.
        return afterChange(found,
                           found->setPrmFast(value, addr, ch, n, origin, markWriter, limitMode, subscribeId, checker),
                           markWriter, subscribeId);
    });
}

// Same path as setPrmFast, but the node is given as text with an explicit length. The text goes to
// the root unparsed, so resolving it is the root's work and its failure comes back as the result.
u32 Base::setPrm(const KVariant& value, const char* root, const char* text, u32 len, const u32* ch, u32 n, u8 origin,
                 u8 markWriter, u16 limitMode, u32 subscribeId, const ISetChecker* checker)
{
    return onReadyRoot(root, [&](Root* found) {
        return afterChange(found,
                           found->setPrm(value, text, len, ch, n, origin, markWriter, limitMode, subscribeId, checker),
                           markWriter, subscribeId);
    });
}

// Writes a range of elements, bounded by chFrom and chTo, which share the one count n. The root
// takes the whole range in a single call, so afterChange runs once and there is at most one wake
// here, however many elements changed.
u32 Base::setPrmArrayFast(const KVariantArray& values, const char* root, const u32* addr, const u32* chFrom,
                          const u32* chTo, u32 n, u8 origin, u8 repeat, u8 markWriter, u16 limitMode, u32 subscribeId,
                          const ISetChecker* checker)
{
    return onReadyRoot(root, [&](Root* found) {
        return afterChange(found,
                           found->setPrmArrayFast(values, addr, chFrom, chTo, n, origin, repeat, markWriter, limitMode,
                                                  subscribeId, checker),
                           markWriter, subscribeId);
    });
}

// The text form of setPrmArrayFast. Here n counts the entries of chFrom and chTo, while len
// belongs to the address text; both are u32, so swapping them would compile.
u32 Base::setPrmArray(const KVariantArray& values, const char* root, const char* text, u32 len, const u32* chFrom,
                      const u32* chTo, u32 n, u8 origin, u8 repeat, u8 markWriter, u16 limitMode, u32 subscribeId,
                      const ISetChecker* checker)
{
    return onReadyRoot(root, [&](Root* found) {
        return afterChange(found,
                           found->setPrmArray(values, text, len, chFrom, chTo, n, origin, repeat, markWriter, limitMode,
                                              subscribeId, checker),
                           markWriter, subscribeId);
    });
}

// Does not use afterChange, because the result is rewritten before it is returned. The change mark
// has to be tested first: a result holding both MMS_CHANGED and the low byte 0x05 wakes the root
// and then returns 0, losing the mark. Results with another low byte are returned complete, mark
// included.
u32 Base::setDefaultPrms(const char* root, u8 origin, u8 markWriter, u32 subscribeId)
{
    return onReadyRoot(root, [&](Root* found) {
        const u32 result = found->setDefaultPrms(origin, markWriter, subscribeId);
        // Tests the mark itself and not the status, so defaults that were written are announced
        // even when others were missing.
        if ((result & MMS_CHANGED) != 0) {
            wakeRoot(found, markWriter, subscribeId);
        }
        // Some defaults missing is no failure of the whole root.
        return (result & 0xFFu) == 0x05u ? 0u : result;
    });
}

// Passes value and limitMode to the root's check without going through afterChange, so no event
// comes from here. value is a pointer to a writable variant, unlike the const reference that the
// setters take.
u32 Base::checkPrmFast(KVariant* value, const char* root, const u32* addr, u32 n, u16 limitMode)
{
    return onReadyRoot(root, [&](Root* found) { return found->checkPrmFast(value, addr, n, limitMode); });
}

u32 Base::checkPrm(KVariant* value, const char* root, const char* text, u32 len, u16 limitMode)
{
    return onReadyRoot(root, [&](Root* found) { return found->checkPrm(value, text, len, limitMode); });
}

// image is const here, whereas importDataFast takes a writable one. Callers that need their buffer
// unchanged should choose by that difference in the signatures.
u32 Base::importDataUsingMuchMemoryFast(const void* image, u32 len, const void* filter, u32 filterLen, const char* root,
                                        const u32* addr, const u32* ch, u32 n, u8 origin, u8 markWriter, u8 options,
                                        u32 subscribeId, const ISetChecker* checker)
{
    return onReadyRoot(root, [&](Root* found) {
        // options is used twice: the root gets it for the import itself, and afterImport reads
        // IMPORT_NO_EVENT from it.
        return afterImport(found,
                           found->importDataUsingMuchMemoryFast(image, len, filter, filterLen, addr, ch, n, origin,
                                                                markWriter, options, subscribeId, checker),
                           markWriter, options, subscribeId);
    });
}

// Carries three separate lengths: len for the image, filterLen for the filter and textLen for the
// address text. Each must stay next to its own pointer in the call.
u32 Base::importDataUsingMuchMemory(const void* image, u32 len, const void* filter, u32 filterLen, const char* root,
                                    const char* text, u32 textLen, const u32* ch, u32 n, u8 origin, u8 markWriter,
                                    u8 options, u32 subscribeId, const ISetChecker* checker)
{
    return onReadyRoot(root, [&](Root* found) {
        return afterImport(found,
                           found->importDataUsingMuchMemory(image, len, filter, filterLen, text, textLen, ch, n, origin,
                                                            markWriter, options, subscribeId, checker),
                           markWriter, options, subscribeId);
    });
}

// The image is passed as writable memory, so a caller must not count on its contents after the
// call.
u32 Base::importDataFast(void* image, u32 len, const void* filter, u32 filterLen, const char* root, const u32* addr,
                         const u32* ch, u32 n, u8 origin, u8 markWriter, u8 options, u32 subscribeId,
                         const ISetChecker* checker)
{
    return onReadyRoot(root, [&](Root* found) {
        return afterImport(found,
                           found->importDataFast(image, len, filter, filterLen, addr, ch, n, origin, markWriter,
                                                 options, subscribeId, checker),
                           markWriter, options, subscribeId);
    });
}

// Text form of importDataFast, with the same writable image and the same closing step in
// afterImport.
u32 Base::importData(void* image, u32 len, const void* filter, u32 filterLen, const char* root, const char* text,
                     u32 textLen, const u32* ch, u32 n, u8 origin, u8 markWriter, u8 options, u32 subscribeId,
                     const ISetChecker* checker)
{
    return onReadyRoot(root, [&](Root* found) {
        return afterImport(found,
                           found->importData(image, len, filter, filterLen, text, textLen, ch, n, origin, markWriter,
                                             options, subscribeId, checker),
                           markWriter, options, subscribeId);
    });
}

// The answer goes to *changed and the return value is only the status, so check the status before
// reading the answer. clearDirty makes this more than a query: it is passed on together with
// subscribeId, whose dirty state is the one asked about.
u32 Base::isChangedFast(u8* changed, const char* root, const u32* addr, const u32* ch, u32 n, u8 clearDirty,
                        u32 subscribeId)
{
    return onReadyRoot(
        root, [&](Root* found) { return found->isChangedFast(changed, addr, ch, n, clearDirty, subscribeId); });
}

u32 Base::isChanged(u8* changed, const char* root, const char* text, u32 len, const u32* ch, u32 n, u8 clearDirty,
                    u32 subscribeId)
{
    return onReadyRoot(
        root, [&](Root* found) { return found->isChanged(changed, text, len, ch, n, clearDirty, subscribeId); });
}

// The counterpart of isChangedFast for import marks. They are scanned and cleared by calls of
// their own, apart from the dirty state.
u32 Base::isImportedFast(u8* imported, const char* root, const u32* addr, const u32* ch, u32 n, u8 clear,
                         u32 subscribeId)
{
    return onReadyRoot(root,
                       [&](Root* found) { return found->isImportedFast(imported, addr, ch, n, clear, subscribeId); });
}

u32 Base::isImported(u8* imported, const char* root, const char* text, u32 len, const u32* ch, u32 n, u8 clear,
                     u32 subscribeId)
{
    return onReadyRoot(root,
                       [&](Root* found) { return found->isImported(imported, text, len, ch, n, clear, subscribeId); });
}

// Takes no node address, so the question concerns the root as a whole for one subscriber.
u32 Base::getTransactionDirty(u8* dirty, const char* root, u32 subscribeId)
{
    return onReadyRoot(root, [&](Root* found) { return found->getTransactionDirty(dirty, subscribeId); });
}

// Also without an address: it applies to the whole root, where the clearDirty argument of the
// reads goes along with the node they name.
u32 Base::clearDirtyFlag(const char* root, u32 subscribeId)
{
    return onReadyRoot(root, [&](Root* found) { return found->clearDirtyFlag(subscribeId); });
}

// Works on all roots instead of one named root, so it cannot go through onReadyRoot and makes the
// readiness test itself. An empty list is a success and returns 0.
u32 Base::exchangeSettingDirtyArea(u32 subscribeId)
{
    if (!isReady()) {
        return MMS_ERR_STATE;
    }
    // Tested after readiness, so a core that is not ready reports MMS_ERR_STATE whether or not a
    // list exists.
    if (m_rootList == nullptr) {
        return MMS_ERR_MISSING;
    }
    for (u32 i = 0; i < m_rootList->getNum(); ++i) {
        // Empty slots in the list are skipped and do not end the loop.
        if (Root* root = m_rootList->get(i)) {
            (void)root->exchangeSettingDirtyArea(subscribeId); // a root without this subscriber has nothing to swap
        }
    }
    return 0;
}

// Same walk and same error order as exchangeSettingDirtyArea, but for the getting side. The two
// swaps are separate calls, and neither one triggers the other.
u32 Base::exchangeGettingDirtyArea(u32 subscribeId)
{
    if (!isReady()) {
        return MMS_ERR_STATE;
    }
    if (m_rootList == nullptr) {
        return MMS_ERR_MISSING;
    }
    // One root's result does not stop the walk, so the remaining roots still get their swap and
    // the caller gets 0.
    for (u32 i = 0; i < m_rootList->getNum(); ++i) {
        if (Root* root = m_rootList->get(i)) {
            (void)root->exchangeGettingDirtyArea(subscribeId); // a root without this subscriber has nothing to swap
        }
    }
    return 0;
}

// wholeArray is also a parameter of exportDataFast. Pass the same value to both, or the size
// obtained here may not fit the export that follows.
u32 Base::getExportDataSizeFast(u32* size, const char* root, const u32* addr, u32 n, u8 wholeArray)
{
    return onReadyRoot(root, [&](Root* found) { return found->getExportDataSizeFast(size, addr, n, wholeArray); });
}

u32 Base::getExportDataSize(u32* size, const char* root, const char* text, u32 len, u8 wholeArray)
{
    return onReadyRoot(root, [&](Root* found) { return found->getExportDataSize(size, text, len, wholeArray); });
}

// size is the capacity of buf, and the length goes back through written. The flags clearDirty and
// clearImportMarks let an export also consume the marks of the subscriber.
u32 Base::exportDataFast(void* buf, u32* written, u32 size, const char* root, const u32* addr, const u32* ch, u32 n,
                         u8 wholeArray, u8 clearDirty, u8 byteOrder, u32 subscribeId, u8 clearImportMarks, u8* origin)
{
    return onReadyRoot(root, [&](Root* found) {
        // The root takes its arguments in another order than this method: origin moves from last
        // to third, and clearImportMarks comes before byteOrder. The flags are all u8, so a mix-up
        // would compile without a word.
        return found->exportDataFast(buf, written, origin, size, addr, ch, n, wholeArray, clearDirty, clearImportMarks,
                                     byteOrder, subscribeId);
    });
}

u32 Base::exportData(void* buf, u32* written, u32 size, const char* root, const char* text, u32 len, const u32* ch,
                     u32 n, u8 wholeArray, u8 clearDirty, u8 byteOrder, u32 subscribeId, u8 clearImportMarks,
                     u8* origin)
{
    return onReadyRoot(root, [&](Root* found) {
        // Reordered in the same way as in exportDataFast.
        return found->exportData(buf, written, origin, size, text, len, ch, n, wholeArray, clearDirty, clearImportMarks,
                                 byteOrder, subscribeId);
    });
}

// Returns the value and its origin through two pointers. With clearDirty set, the read also
// affects what the subscriber's later isChanged calls find.
u32 Base::getPrmFast(KVariant* value, u8* origin, const char* root, const u32* addr, const u32* ch, u32 n,
                     u8 clearDirty, u32 subscribeId)
{
    return onReadyRoot(
        root, [&](Root* found) { return found->getPrmFast(value, origin, addr, ch, n, clearDirty, subscribeId); });
}

u32 Base::getPrm(KVariant* value, u8* origin, const char* root, const char* text, u32 len, const u32* ch, u32 n,
                 u8 clearDirty, u32 subscribeId)
{
    return onReadyRoot(
        root, [&](Root* found) { return found->getPrm(value, origin, text, len, ch, n, clearDirty, subscribeId); });
}

// originsSize describes the origins buffer only; the values go into a variant array that is passed
// without a size.
u32 Base::getPrmArrayFast(KVariantArray* values, u8* origins, u32 originsSize, const char* root, const u32* addr,
                          const u32* chFrom, const u32* chTo, u32 n, u8 clearDirty, u32 subscribeId)
{
    return onReadyRoot(root, [&](Root* found) {
        return found->getPrmArrayFast(values, origins, originsSize, addr, chFrom, chTo, n, clearDirty, subscribeId);
    });
}

u32 Base::getPrmArray(KVariantArray* values, u8* origins, u32 originsSize, const char* root, const char* text, u32 len,
                      const u32* chFrom, const u32* chTo, u32 n, u8 clearDirty, u32 subscribeId)
{
    return onReadyRoot(root, [&](Root* found) {
        return found->getPrmArray(values, origins, originsSize, text, len, chFrom, chTo, n, clearDirty, subscribeId);
    });
}

// Two addresses are in play: startAddr with startCh and startN says where the scan begins, while
// addr, ch and n receive what it found. capacity limits the output.
u32 Base::getChangedPrmAddrFast(u32* addr, u32* ch, u32* n, u32 capacity, const char* root, const u32* startAddr,
                                const u32* startCh, u32 startN, u8 clearDirty, u32 subscribeId)
{
    return onReadyRoot(root, [&](Root* found) {
        return found->getChangedPrmAddrFast(addr, ch, n, capacity, startAddr, startCh, startN, clearDirty, subscribeId);
    });
}

// The text form needs two limits: size for the text buffer and capacity for the index array ch.
u32 Base::getChangedPrmAddr(char* text, u32 size, u32* ch, u32* n, u32 capacity, const char* root,
                            const char* startText, u32 startLen, const u32* startCh, u32 startN, u8 clearDirty,
                            u32 subscribeId, u8 withRoot)
{
    return onReadyRoot(root, [&](Root* found) {
        return found->getChangedPrmAddr(text, size, ch, n, capacity, startText, startLen, startCh, startN, clearDirty,
                                        subscribeId, withRoot);
    });
}

u32 Base::getChangedPrmChFast(u32* outCh, u32* outN, u32 capacity, const char* root, const u32* addr, const u32* ch,
                              u32 n, u8 clearDirty, u32 subscribeId)
{
    if (!isReady()) {
        // Readiness is tested here as well, so that a core that is not ready answers MMS_ERR_STATE
        // even when the capacity is also too small.
        return MMS_ERR_STATE;
    }
    // The output must have room for as many indices as the input path has. With n = 2, a capacity
    // of 1 is refused before the root is looked up, while 2 passes.
    if (capacity < n) {
        return MMS_ERR_ARGUMENT;
    }
    return onReadyRoot(root, [&](Root* found) {
        return found->getChangedPrmChFast(outCh, outN, capacity, addr, ch, n, clearDirty, subscribeId);
    });
}

u32 Base::getChangedPrmCh(u32* outCh, u32* outN, u32 capacity, const char* root, const char* text, u32 len,
                          const u32* ch, u32 n, u8 clearDirty, u32 subscribeId)
{
    return onReadyRoot(root, [&](Root* found) {
        return found->getChangedPrmCh(outCh, outN, capacity, text, len, ch, n, clearDirty, subscribeId);
    });
}

// Scans like getChangedPrmAddrFast, but for import marks, and what it finds are collections
// instead of single parameters.
u32 Base::getImportedCollectionAddrFast(u32* addr, u32* ch, u32* n, u32 capacity, const char* root,
                                        const u32* startAddr, const u32* startCh, u32 startN, u8 clear, u32 subscribeId)
{
    return onReadyRoot(root, [&](Root* found) {
        return found->getImportedCollectionAddrFast(addr, ch, n, capacity, startAddr, startCh, startN, clear,
                                                    subscribeId);
    });
}

// withRoot and clear are both u8 but sit at different places in the list: clear comes before
// subscribeId and withRoot after it.
u32 Base::getImportedCollectionAddr(char* text, u32 size, u32* ch, u32* n, u32 capacity, const char* root,
                                    const char* startText, u32 startLen, const u32* startCh, u32 startN, u8 clear,
                                    u32 subscribeId, u8 withRoot)
{
    return onReadyRoot(root, [&](Root* found) {
        return found->getImportedCollectionAddr(text, size, ch, n, capacity, startText, startLen, startCh, startN,
                                                clear, subscribeId, withRoot);
    });
}

} // namespace MMS
