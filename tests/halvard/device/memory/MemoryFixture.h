#pragma once
// A small two-root memory ("Backup" and "Event" from one test definition) bound the way the
// rack families bind theirs: subscribers 1 and 2, context 2 not marked for itself, and on
// "Event" context 1 not marked for itself either.
#include "device/memory/HMemObject.h"
#include "device/memory/IMMSNotifier.h"
#include "device/memory/MMSAccessor.h"
#include "device/memory/MMSArchiver.h"
#include "KLIB/klib_status.h"

#include <QString>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace memtest {

// Ch[4] {Gain int16 -6..66 default -6, On uint8 0..1}, Setup {Mode uint8 0..3, Name string 16}.
extern const char kDefinition[];
extern const size_t kDefinitionLength;

struct Change {
    std::string root;
    std::string path;
    std::vector<u32> indices;
    u32 subscriber;
};

class RecordingNotifier : public IMMSNotifier {
public:
    s32 mmsNotifyChanged(const char* root, const char* path, const u32* indices, u32 count, u32 subscriber) override;
    std::vector<Change> changes;
};

// Binds the roots of an archive like a rack family does.
class TestMemObject : public HMemObject {
    Q_OBJECT
public:
    explicit TestMemObject(MMSArchiver* archive);
    s32 createMMSMap(MMSArchiver& archive) override;
};

// Builds the archive with both roots.
std::unique_ptr<MMSArchiver> makeArchive();

// Writes through the field directly, as the accessors' family rules would.
s32 write(MMS::IField* field, const char* root, const char* path, std::vector<u32> indices, const KVariant& value,
          u32 context, u8 includeOwn);

bool isDirty(MMS::IField* field, const char* root, const char* path, std::vector<u32> indices, u32 subscriber);

MemAddrInfo address(const char* function, const char* path, std::vector<u32> indices);

} // namespace memtest
