#pragma once
// Racks of each family built the way a mounted rack builds them, with address-text helpers and
// the independent python3 image reader.
#include "device/memory/HMemConstructor.h"
#include "device/memory/HMemObject.h"
#include "device/memory/MMSArchiver.h"

#include "KLIB/kvariant.h"
#include "KLIB/klib_status.h"

#include <QString>
#include <memory>
#include <string>
#include <vector>

namespace familytest {

constexpr u32 kUser = 1;
constexpr u32 kDevice = 2;

enum class Family { Tarn, Strom, Kovar };

struct Rack {
    std::unique_ptr<MMSArchiver> archive;
    std::unique_ptr<HMemConstructor> constructor;
    std::unique_ptr<HMemObject> memory;
    s32 built = 0;

    s32 set(const char* address, const KVariant& value, u32 context);
    s32 setDirect(const char* address, const KVariant& value, u32 context);
    // The value read; an invalid value when the read fails.
    KVariant get(const char* address);
    int getInt(const char* address) { return get(address).toInt32(); }
    bool dirtyFor(const char* address, u32 subscriber);
};

Rack makeRack(Family family, int modelType, u32 rackIndex = 0);

MemAddrInfo parse(const char* address);

KVariant text(const char* value);

// Lines of the python3 reader for the image; empty with a failure when it refuses the image.
std::vector<std::string> readImage(const u8* bytes, size_t length);

} // namespace familytest
