// Root addresses: text addresses (optionally led by "/" and the root name) and their numeric
// forms, node numbers and parameter serial numbers, and the counts of the root.
#include <cstring>

#include "MMS/mms_Root.h"
#include "MMS/mms_StringConverter.h"

namespace MMS {

// Splits an optional leading root name off the text and compares it with the name of the top
// collection. What follows the name comes back in rest and restLength for the walk below the top.
// Both text conversions of this class go through here.
u32 Root::rootAddressChecker(const char** rest, u32* restLength, const char* text, u32 len) const
{
    const char* root = nullptr;
    u32 rootLength = 0;
    const u32 status = StringConverter::getRootName(&root, &rootLength, rest, restLength, text, len);
    if (klib_failed(status)) {
        return status;
    }
    // No root name was split off, so there is nothing to compare and the address counts as
    // relative to this root.
    if (root == nullptr) {
        return 0;
    }
    if (m_top == nullptr) {
        return MMS_ERR_MISSING;
    }
    const char* name = m_top->name();
    // The lengths are compared first, so a shortened name is refused before any bytes are: "ab"
    // against "abc" stops at 2 != 3. The name from the text is measured by rootLength and needs no
    // terminator.
    if (rootLength != std::strlen(name) || std::memcmp(root, name, rootLength) != 0) {
        return MMS_ERR_NO_NODE;
    }
    return 0;
}

u32 Root::textToFast(AddressHolder* holder, const char* text, u32 len) const
{
    // Cleared before the checks, so a holder refused here reads as an address of depth 0 and not
    // as its earlier content.
    holder->depth = 0;
    if (text == nullptr && len != 0) {
        return MMS_ERR_ARGUMENT;
    }
    const char* rest = nullptr;
    u32 restLength = 0;
    const u32 status = rootAddressChecker(&rest, &restLength, text, len);
    if (klib_failed(status)) {
        return status;
    }
    return m_top->cnvStrToFastAddr(holder->index, &holder->depth, MMS_ADDRESS_LEVELS, rest, restLength);
}

// Also requires the caller's count to cover the parsed address. A text that resolves to depth 3
// passes with indexCount 3 or 4 and gives MMS_ERR_NO_NODE with 2.
u32 Root::textToFast(AddressHolder* holder, const char* text, u32 len, u32 indexCount) const
{
    const u32 status = textToFast(holder, text, len);
    if (klib_failed(status)) {
        return status;
    }
    return indexCount < holder->depth ? MMS_ERR_NO_NODE : 0;
}

u32 Root::cnvStrToFastAddr(u32* addr, u32* n, u32 capacity, const char* text, u32 len) const
{
    if (!ready()) {
        return MMS_ERR_STATE;
    }
    if ((text == nullptr && len != 0) || (addr == nullptr && capacity != 0) || n == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    const char* rest = nullptr;
    u32 restLength = 0;
    // A refused root name returns before the count is zeroed, so the caller's *n then keeps its
    // old value.
    const u32 status = rootAddressChecker(&rest, &restLength, text, len);
    if (klib_failed(status)) {
        return status;
    }
    *n = 0;
    return m_top->cnvStrToFastAddr(addr, n, capacity, rest, restLength);
}

u32 Root::cnvFastToStrAddr(char* text, u32 size, const u32* addr, u32 n, u8 withRoot) const
{
    if (!ready()) {
        return MMS_ERR_STATE;
    }
    if (text == nullptr || size == 0 || (addr == nullptr && n != 0)) {
        return MMS_ERR_ARGUMENT;
    }
    // All size bytes are written whatever the length of the address, so size must not exceed the
    // real buffer.
    std::memset(text, 0, size);
    const T_FAST_ADDRESS address{addr, nullptr, n};
    return m_top->cnvFastToStrAddr(text, size, &address, 0, withRoot);
}

u32 Root::cnvFastToScalarAddr(u32* scalar, const u32* addr, u32 n) const
{
    if (!ready()) {
        return MMS_ERR_STATE;
    }
    if (scalar == nullptr || (addr == nullptr && n != 0)) {
        return MMS_ERR_ARGUMENT;
    }
    const T_FAST_ADDRESS address{addr, nullptr, n};
    return m_top->cnvFastToScalarAddr(scalar, 0, &address, 0);
}

u32 Root::cnvScalarToFastAddr(u32* addr, u32* n, u32 capacity, u32 scalar) const
{
    if (!ready()) {
        return MMS_ERR_STATE;
    }
    return m_top->cnvScalarToFastAddr(addr, n, capacity, scalar, 0);
}

u32 Root::cnvPrmIndexToFastAddr(u32* addr, u32* ch, u32* n, u32 capacity, u32 prmIndex) const
{
    if (!ready()) {
        return MMS_ERR_STATE;
    }
    return m_top->cnvPrmIndexToFastAddr(addr, ch, n, capacity, prmIndex, 0);
}

// Works in two steps: the serial number becomes node numbers in a local holder, then
// cnvFastToStrAddr turns those into text. ch and n are outputs of the first step, and *n is read
// back as the depth for the second.
u32 Root::cnvPrmIndexToStrAddr(char* text, u32 size, u32* ch, u32* n, u32 capacity, u32 prmIndex, u8 withRoot) const
{
    if (!ready()) {
        return MMS_ERR_STATE;
    }
    AddressHolder holder{};
    // The same limit has to hold for the local index array and the caller's ch, so the smaller one
    // is used.
    const u32 levels = capacity < MMS_ADDRESS_LEVELS ? capacity : MMS_ADDRESS_LEVELS;
    u32 status = m_top->cnvPrmIndexToFastAddr(holder.index, ch, n, levels, prmIndex, 0);
    if (klib_failed(status)) {
        return status;
    }
    return cnvFastToStrAddr(text, size, holder.index, *n, withRoot);
}

// Gives an upper bound without looking at an address: a full name field for each level, plus one
// field and one byte for the root name. With 24-byte fields and depth 3 that is 72, or 97 with the
// root.
u32 Root::getStrAddrMaxSize(u32* size, u8 withRoot) const
{
    if (!ready()) {
        return MMS_ERR_STATE;
    }
    if (size == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    *size = m_depth * MMS_NAME_SIZE + (withRoot != 0 ? MMS_NAME_SIZE + 1 : 0);
    return 0;
}

u32 Root::getStrAddrSize(u32* size, const u32* addr, u32 n, u8 withRoot) const
{
    if (!ready()) {
        return MMS_ERR_STATE;
    }
    if (size == nullptr || (addr == nullptr && n != 0)) {
        return MMS_ERR_ARGUMENT;
    }
    // The length is collected locally, so *size is written only on success, and then as one more
    // than the length: 10 is reported as 11.
    u32 length = 0;
    const T_FAST_ADDRESS address{addr, nullptr, n};
    const u32 status = m_top->getStrAddrSize(&length, &address, 0, withRoot);
    if (klib_failed(status)) {
        return status;
    }
    *size = length + 1;
    return 0;
}

u32 Root::getColAddrNum(u32* out) const
{
    return readyCount(out, m_collectionCount);
}

u32 Root::getPrmAddrNum(u32* out) const
{
    return readyCount(out, m_parameterCount);
}

u32 Root::getDepth(u32* out) const
{
    return readyCount(out, m_depth);
}

u32 Root::getUuid(char* out) const
{
    if (!ready()) {
        return MMS_ERR_STATE;
    }
    return m_tagInfo.getUuid(out);
}

u32 Root::getPrmNum(u32* out) const
{
    // The product is computed before readyCount tests the state, so a missing top collection has
    // to be caught here. A serial size of 10 in an array of 3 gives 30.
    return readyCount(out, m_top != nullptr ? m_top->serialInfo().size * m_top->arraySize() : 0);
}

// Shared by the count getters. The state is tested before the pointer, so a null out on a root
// that is not ready gives MMS_ERR_STATE.
u32 Root::readyCount(u32* out, u32 value) const
{
    if (!ready()) {
        return MMS_ERR_STATE;
    }
    if (out == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    *out = value;
    return 0;
}

// Needs no ready root, unlike the count getters: it only hands out where the subscriber list
// starts and its front item.
u32 Root::getTaskList(T_TASK_LIST* list) const
{
    if (list == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    list->origin = reinterpret_cast<u8*>(m_subscribers.getListOrigin());
    list->cursor = m_subscribers.getFrontTaskItem();
    return 0;
}

} // namespace MMS
