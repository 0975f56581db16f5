#pragma once
// Reads of the rack state that the family write rules consult.
#include "device/memory/MemAddrInfo.h"

#include "KLIB/kvariant.h"

#include <QString>

class HMemObject;

namespace FamilyState {

constexpr int kNotConnected = 0;
constexpr int kConnected = 2;

// The connection state; false when it cannot be read.
bool readConnectionState(HMemObject& memory, int& state);
// The run mode text (empty when it is not a text); false when it cannot be read.
bool readRunMode(HMemObject& memory, QString& runMode);

// The nominal value of the parameter; KLIB_E_FAIL when its root has no accessor.
[[nodiscard]] s32 nominalOf(HMemObject& memory, const MemAddrInfo& address, KVariant& out);

} // namespace FamilyState
