/*
 * Maps the two update addresses to row indices and turns incoming values into signals. The index
 * found by getIndexFromAddress() is what getAddress(), setValue() and getValue() take, and each of
 * these checks it against the table before going on.
 */
#include "ui/fwupdate_ui/ScpParameter_fwUpdate.h"

#include "KLIB/klib_status.h"
#include "scp/common/ScpTypes.h"

#include <cstring>

namespace {

// Row positions are the indices: row 0 must stay the mode address and row 1 the progress address,
// because setValue() picks the signal by kUpdateModeIndex and ScpDevice_fwUpdate sends its SET and
// GET with it.
const ScpParamRow kRows[] = {
    {"Current", "", 2, 0, "IO:Current/Dev/HalvardFWUpdateMode", 0, -1, 1, 1},
    {"Current", "", 2, 1, "IO:Current/Dev/HalvardFWUpdateProgress", 0, -1, 0, 1},
};
const u32 kRowCount = sizeof(kRows) / sizeof(kRows[0]);

} // namespace

ScpParameter_fwUpdate::ScpParameter_fwUpdate(QObject* parent) : QObject(parent) {}

ScpParameter_fwUpdate::~ScpParameter_fwUpdate() {}

bool ScpParameter_fwUpdate::isValidAddressIndex(u32 index) const
{
    return index < kRowCount;
}

const ScpParamRow* ScpParameter_fwUpdate::getAddrInfo(u32 index) const
{
    return isValidAddressIndex(index) ? &kRows[index] : nullptr;
}

const char* ScpParameter_fwUpdate::getStrAddrInfo(u32) const
{
    return nullptr;
}

u32 ScpParameter_fwUpdate::getIndexFromAddress(u32& index, const SCP::KString& address)
{
    for (u32 i = 0; i < kRowCount; ++i) {
        if (address.compare(kRows[i].scpAddress, KLIB::kCompareIgnoreCase)) {
            index = i;
            return 0;
        }
    }
    return SCP::ScpError::UnknownAddress;
}

u32 ScpParameter_fwUpdate::getAddress(SCP::KString& address, u32 index)
{
    if (!isValidAddressIndex(index))
        return SCP::ScpError::UnknownAddress;
    const char* text = kRows[index].scpAddress;
    (void)address.fromAscii(
        text, static_cast<u32>(std::strlen(text))); // a longer address is cut to the caller's capacity, as before
    return 0;
}

u32 ScpParameter_fwUpdate::getAddressNum()
{
    return kRowCount;
}

u32 ScpParameter_fwUpdate::setValue(u8, u32 index, u32, u32, const KVariant& value)
{
    if (!isValidAddressIndex(index))
        return SCP::ScpError::UnknownAddress;
    const uint number = value.toUInt32();
    // The range check above leaves only index 1 for the else branch; a third row would also be
    // emitted as progress.
    if (index == kUpdateModeIndex)
        emit receiveFWUpdateMode(number);
    else
        emit receiveFWUpdateProgress(number);
    return 0;
}

u32 ScpParameter_fwUpdate::getValue(KVariant&, u32 index, u32, u32)
{
    return isValidAddressIndex(index) ? KLIB_E_FAIL : SCP::ScpError::UnknownAddress;
}
