/*
 * Both creators reduce the model number to a family through the same switch, so a constructor and
 * a memory object made for one number belong together. They only allocate; nothing here keeps or
 * frees the result. Null means either a number without a family or a failed allocation.
 */
#include "device/rack/MemObjFactory.h"

#include "device/family/KovarMemObject.h"
#include "device/family/MemConstructor_Kovar.h"
#include "device/family/MemConstructor_Strom.h"
#include "device/family/StromMemObject.h"
#include "device/family/TarnMemConstructor.h"
#include "device/family/TarnMemObject.h"

#include <new>

namespace {

enum class Family { None, Tarn, Strom, Kovar };

Family familyOf(u32 modelType)
{
    switch (modelType) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 7:
    case 8:
    case 9:
        return Family::Tarn;
    case 5:
        return Family::Strom;
    case 6:
        return Family::Kovar;
    default:
        return Family::None;
    }
}

} // namespace

HMemConstructor* MemObjFactory::createMemConstructor(u32 modelType)
{
    switch (familyOf(modelType)) {
    case Family::Tarn:
        return new (std::nothrow) TarnMemConstructor();
    case Family::Strom:
        return new (std::nothrow) MemConstructor_Strom();
    case Family::Kovar:
        return new (std::nothrow) MemConstructor_Kovar();
    case Family::None:
        break;
    }
    return nullptr;
}

HMemObject* MemObjFactory::createMemObject(u32 modelType, u32 rackIndex, QObject* parent, MMSArchiver* archive)
{
    // Only 1 to 9 get past the family switch, so this conversion cannot change a number that is
    // used.
    const int type = static_cast<int>(modelType);
    switch (familyOf(modelType)) {
    case Family::Tarn:
        // nothrow turns only a failed allocation into null; an exception from the constructor
        // itself would still reach the caller.
        return new (std::nothrow) TarnMemObject(rackIndex, type, parent, archive);
    case Family::Strom:
        return new (std::nothrow) StromMemObject(rackIndex, type, parent, archive);
    case Family::Kovar:
        return new (std::nothrow) KovarMemObject(rackIndex, type, parent, archive);
    case Family::None:
        break;
    }
    return nullptr;
}
