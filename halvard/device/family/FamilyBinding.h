#pragma once
// How every rack family binds its roots: an accessor per root for the user side, a device
// value never marked for the device again, an identify press marked only for the device, and
// subscribers 1 and 2 on every root but "DevInfo", whose values only come from the rack.
#include "KLIB/ktypes.h"

class HMemObject;
class MMSAccessor;
class MMSArchiver;

namespace FamilyBinding {

constexpr u32 kUserContext = 1;
constexpr u32 kDeviceContext = 2;

// Binds the root when the archive holds it; null otherwise.
MMSAccessor* bindRackRoot(HMemObject& memory, MMSArchiver& archive, const char* root);
// Binds "Backup", "Current", "Event", "DevInfo" and "DevState", those the archive holds.
void bindRackRoots(HMemObject& memory, MMSArchiver& archive);

} // namespace FamilyBinding
