/*
 * Binds the roots of a rack memory to the archive and sets how a change on one side reaches the
 * other. bindRackRoots walks the fixed list and drops each result, so a root the archive lacks is
 * passed over; a Kovar archive, which has no "Backup", goes through the same list.
 */
#include "device/family/FamilyBinding.h"

#include "device/memory/HMemObject.h"
#include "device/memory/MMSAccessor.h"
#include "device/memory/MMSArchiver.h"

#include <cstring>

namespace FamilyBinding {

namespace {
constexpr u32 kModeFlags = 0;
constexpr u32 kOneDirtyArea = 1;
const char* const kRackRoots[] = {"Backup", "Current", "Event", "DevInfo", "DevState"};
} // namespace

MMSAccessor* bindRackRoot(HMemObject& memory, MMSArchiver& archive, const char* root)
{
    MMSAccessor* accessor = memory.bindRoot(archive, root);
    if (!accessor)
        return nullptr;
    accessor->setSlfTskOn(kDeviceContext, 0);
    // The match is exact, so the root must be spelled as in kRackRoots.
    if (std::strcmp(root, "Event") == 0)
        accessor->setSlfTskOn(kUserContext, 0);
    MMS::IField* field = accessor->field();
    // A fresh memory takes both ids; one it refused would only go without change reports.
    (void)field->subscribe(kModeFlags, kUserContext, kOneDirtyArea, false);
    if (std::strcmp(root, "DevInfo") != 0)
        (void)field->subscribe(kModeFlags, kDeviceContext, kOneDirtyArea, false);
    return accessor;
}

void bindRackRoots(HMemObject& memory, MMSArchiver& archive)
{
    for (const char* root : kRackRoots)
        bindRackRoot(memory, archive, root);
}

} // namespace FamilyBinding
