// Feeds arbitrary bytes to the parameter memory's readers of outside input. An input whose first
// byte is 0x01 is a dump (the rest of it): it is applied to a memory of two roots, with itself
// as the filter dump too, and searched root by root. Any other input is definition text: it is
// built into a fresh memory, which then dumps itself and reads the dump back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "MMS/Parser/XmlParser/mms_XmlParser.h"
#include "MMS/mms_DumpHeaderInfo.h"
#include "MMS/mms_Field.h"

namespace {

constexpr size_t kMaxInput = 1 << 16;

const char kBackup[] = R"(<function name="Backup" collections="3" parameters="5" stringsize="64"><collections>
<parameter name="Version" type="uint16_t"><default>1</default></parameter>
<collection name="InCh" arraysize="4"><parameter name="HAGain" type="int16_t"><minimum>-6</minimum>
<maximum>66</maximum><default>0</default><unit>dB</unit></parameter>
<parameter name="Phantom" type="bit"><maximum>1</maximum></parameter>
<parameter name="Label" type="string"><maximum>16</maximum><default>Ch</default></parameter></collection>
<collection name="Out" arraysize="2"><parameter name="Level" type="uint8_t" arraysize="2"><maximum>100</maximum>
</parameter></collection></collections></function>)";

const char kDevState[] = R"(<function name="DevState" collections="2" parameters="1"><collections>
<collection name="devstate"><parameter name="ConnectionState" type="uint8_t"><maximum>3</maximum></parameter>
</collection></collections></function>)";

// A definition declares the sizes its root reserves (node pool, text area) and a tree may need
// large value areas: blocks beyond this bound are refused, as a full heap would refuse them.
class BoundedMemory : public MMS::ISharedMemory {
public:
    void* malloc(u32 size) override { return size <= kMaxBlock ? std::malloc(size) : nullptr; }
    void free(void* block) override { std::free(block); }

private:
    static constexpr u32 kMaxBlock = 16u << 20;
};

BoundedMemory bounded;

MMS::Field* newField()
{
    return new MMS::Field(nullptr, nullptr, &bounded, &bounded, &bounded);
}

struct FieldDeleter {
    void operator()(MMS::Field* field) const { delete field; }
};

// The memory dumps are applied to, kept across inputs and freed at exit (its subscriber areas
// are referred to by offsets, which leak checkers cannot follow).
MMS::Field* dumpTarget()
{
    static const std::unique_ptr<MMS::Field, FieldDeleter> field = [] {
        std::unique_ptr<MMS::Field, FieldDeleter> made(newField());
        // Fixed definitions the replay tests build as well; the inputs only meet the dumps.
        (void)MMS::XmlParser::Parse(made.get(), nullptr, 0, "Backup", 7, kBackup, sizeof(kBackup) - 1,
                                    MMS::BUILD_FINISH);
        (void)MMS::XmlParser::Parse(made.get(), nullptr, 0, "DevState", 9, kDevState, sizeof(kDevState) - 1,
                                    MMS::BUILD_FINISH);
        (void)made->subscribe(0, 1, 1, false);
        return made;
    }();
    return field.get();
}

// The dumps are random: what counts is that every read stays in bounds, not the statuses.
void readDump(const uint8_t* data, size_t size)
{
    MMS::Field* field = dumpTarget();
    std::vector<u8> dump(data, data + size);
    const std::vector<u8> filter(data, data + size);
    const u32 length = static_cast<u32>(size);
    (void)field->setDumpUsingMuchMemoryFast(dump.data(), length, nullptr, 0, 1, 0, 0, 1, nullptr);
    (void)field->setDumpFast(dump.data(), length, filter.data(), length, 1, 0, 0, 1, nullptr);
    for (const char* root : {"Backup", "DevState"}) {
        const u8* found = nullptr;
        MMS::T_DUMP_ROOT_HEADER header;
        if (MMS::DumpHeaderInfo::searchRootHeader(&found, &header, filter.data(), length, 0, root,
                                                  MMS::MMS_DUMP_MODE_FROM_HEADER) == 0) {
            (void)field->importDataUsingMuchMemory(found + header.headerLength, header.imageLength, nullptr, 0, root,
                                                   nullptr, 0, nullptr, 0, 1, 0, 0, 1, nullptr);
        }
    }
    u32 dumpSize = 0;
    if (field->getDumpSizeFast(&dumpSize) == 0 && dumpSize != 0) {
        std::vector<u8> out(dumpSize);
        u32 written = 0;
        (void)field->getDumpFast(out.data(), &written, dumpSize, 1, 2, 1);
    }
}

void readDefinition(const uint8_t* data, size_t size)
{
    std::unique_ptr<MMS::Field, FieldDeleter> field(newField());
    const char* text = reinterpret_cast<const char*>(data);
    if (MMS::XmlParser::Parse(field.get(), "Fuzz", 5, "Root", 5, text, static_cast<u32>(size), MMS::BUILD_FINISH) < 0) {
        return;
    }
    u32 dumpSize = 0;
    if (field->getDumpSizeFast(&dumpSize) != 0 || dumpSize == 0) {
        return;
    }
    std::vector<u8> dump(dumpSize);
    u32 written = 0;
    if (!klib_failed(field->getDumpFast(dump.data(), &written, dumpSize, 0, 2, 0))) {
        (void)field->setDumpFast(dump.data(), written, nullptr, 0, 1, 0, 0, 0, nullptr);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > kMaxInput) {
        return 0;
    }
    if (data[0] == 0x01) {
        readDump(data + 1, size - 1);
    } else {
        readDefinition(data, size);
    }
    return 0;
}
