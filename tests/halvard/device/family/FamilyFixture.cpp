/*
 * Builds complete racks in memory for the family tests and reads them back. makeRack() has the
 * family's constructor fill an archive, then sets a memory object on that archive; the Rack
 * methods turn address text into a parsed address and pass it to that object. readImage() checks
 * from outside the program: it writes exported bytes to a temporary file and returns what a
 * python3 script prints about them. Failures in these helpers are recorded as test failures but do
 * not stop the calling test.
 */
#include "FamilyFixture.h"

#include "TempDir.h"
#include "TestPaths.h"
#include "TestProcess.h"

#include "device/family/KovarMemObject.h"
#include "device/family/MemConstructor_Kovar.h"
#include "device/family/MemConstructor_Strom.h"
#include "device/family/StromMemObject.h"
#include "device/family/TarnMemConstructor.h"
#include "device/family/TarnMemObject.h"
#include "device/memory/MMSAccessor.h"
#include "device/memory/MemAddressParser.h"

#include <gtest/gtest.h>
#include <limits>
#include <sstream>

namespace familytest {

MemAddrInfo parse(const char* address)
{
    MemAddrInfo info;
    EXPECT_EQ(MemAddressParser::parseStrAddr(QString::fromUtf8(address), info), 0) << address;
    return info;
}

// The largest u32 as length sets no practical limit on the text.
KVariant text(const char* value)
{
    return KVariant(value, std::numeric_limits<u32>::max());
}

s32 Rack::set(const char* address, const KVariant& value, u32 context)
{
    return memory->setParam(parse(address), value, context);
}

s32 Rack::setDirect(const char* address, const KVariant& value, u32 context)
{
    return memory->setParamDirect(parse(address), value, context);
}

// A failed read is turned into an invalid value, so it cannot pass for a value that was really
// stored.
KVariant Rack::get(const char* address)
{
    KVariant value;
    if (memory->getParam(parse(address), value) < 0)
        value.invalid();
    return value;
}

// Changes are tracked per subscriber, so the same parameter can be pending for the panels and not
// for the rack. A root the memory does not have gives false as well.
bool Rack::dirtyFor(const char* address, u32 subscriber)
{
    const MemAddrInfo info = parse(address);
    MMSAccessor* accessor = memory->getMMS(info.function.c_str());
    if (!accessor)
        return false;
    u8 dirty = 0;
    EXPECT_FALSE(klib_failed(accessor->field()->isChanged(&dirty, info.function.c_str(), info.path.c_str(),
                                                          static_cast<u32>(info.path.size()), info.indices.data(),
                                                          static_cast<u32>(info.indices.size()), 0, subscriber)));
    return dirty != 0;
}

// The order is fixed: the archive is filled before the memory object is created on it. That object
// gets a plain pointer to the archive, which stays valid when the Rack is returned because the
// archive itself lives on the heap. The constructor's result is kept in built for the tests to
// check.
Rack makeRack(Family family, int modelType, u32 rackIndex)
{
    Rack rack;
    rack.archive = std::make_unique<MMSArchiver>();
    switch (family) {
    case Family::Tarn:
        rack.constructor = std::make_unique<TarnMemConstructor>();
        break;
    case Family::Strom:
        rack.constructor = std::make_unique<MemConstructor_Strom>();
        break;
    case Family::Kovar:
        rack.constructor = std::make_unique<MemConstructor_Kovar>();
        break;
    }
    rack.built = rack.constructor->constructMMS(*rack.archive, false);
    switch (family) {
    case Family::Tarn:
        rack.memory = std::make_unique<TarnMemObject>(rackIndex, modelType, nullptr, rack.archive.get());
        break;
    case Family::Strom:
        rack.memory = std::make_unique<StromMemObject>(rackIndex, modelType, nullptr, rack.archive.get());
        break;
    case Family::Kovar:
        rack.memory = std::make_unique<KovarMemObject>(rackIndex, modelType, nullptr, rack.archive.get());
        break;
    }
    return rack;
}

std::vector<std::string> readImage(const u8* bytes, size_t length)
{
    testsupport::TempDir folder;
    const std::string path = folder.file("image.mms");
    // The length is passed explicitly because the image is binary and may contain zero bytes.
    EXPECT_TRUE(testsupport::writeFile(path, std::string(reinterpret_cast<const char*>(bytes), length)));
    const testsupport::ProcessResult read = testsupport::runProcess(
        {testsupport::python3(), testsupport::sourcePath("tests/halvard/device/support/mms_image_reader.py"), path});
    EXPECT_EQ(read.exitCode, 0) << read.err;
    std::vector<std::string> lines;
    std::istringstream in(read.out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace familytest
