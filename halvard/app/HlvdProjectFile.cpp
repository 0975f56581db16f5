// Project files (".hlvd"): an MBDF archive with the top block "#VELKOR MBDF" / "Project"
// (product "Halvard", version bytes D6 03 00 00, a new random UUID per save), the "#MMS FIELD"
// block "ProjSetup" with the slot table, then one "#MMS FIELD" block per block of each mounted
// rack, slot 0 first, and the end block.
#include "app/HlvdObject.h"

#include "app/MemConstructor.h"
#include "app/ProjectFileTexts.h"
#include "app/RackObject.h"

#include "device/memory/MMSArchiver.h"
#include "rackmodel/HMBDFMMSOptionData.h"
#include "rackmodel/ModelTable.h"

#include "FileCache/fcache_MBDF.h"
#include "KLIB/klib_status.h"
#include "MMSFunc/mmsfunc_MBDFMMSFieldBlock.h"

#include <QString>
#include <QUuid>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace Hlvd {

namespace {

constexpr char kFileType[] = "Project";
constexpr char kProductName[] = "Halvard";
constexpr u32 kUuidSize = 16;
constexpr u32 kPathIndexCount = 3;

// The slot table of one save or load, in an archiver of its own.
class ProjectMemory {
public:
    ProjectMemory()
    {
        if (MemConstructor::constructMMS(m_archiver, false) >= 0)
            m_field = m_archiver.getMMS(QString::fromLatin1(MemConstructor::kRootName));
    }

    bool isBuilt() const { return m_field != nullptr; }
    MMS::IField* field() const { return m_field; }

    bool set(const char* path, u32 slot, u32 value)
    {
        const u32 indices[kPathIndexCount] = {0, slot, 0};
        return !klib_failed(m_field->setPrm(KVariant(value), MemConstructor::kRootName, path,
                                            static_cast<u32>(std::strlen(path)), indices, kPathIndexCount, 0, 1, 0, 0,
                                            nullptr));
    }

    bool get(const char* path, u32 slot, u32& value) const
    {
        const u32 indices[kPathIndexCount] = {0, slot, 0};
        KVariant read;
        if (klib_failed(m_field->getPrm(&read, nullptr, MemConstructor::kRootName, path,
                                        static_cast<u32>(std::strlen(path)), indices, kPathIndexCount, 0, 0)))
            return false;
        bool ok = false;
        value = read.toUInt32(&ok);
        return ok;
    }

    // The whole root from the block's image. The memory turns an image of the other byte order
    // round in place, so it gets a copy.
    bool import(const MMSFUNC::MBDFMMSFieldBlock& block)
    {
        const u64 size = block.dataSize();
        if (block.data() == nullptr || size == 0 || size > MMSFUNC::MBDFMMSFieldBlock::MAX_CACHED_SIZE)
            return false;
        std::vector<u8> image;
        try {
            image.assign(block.data(), block.data() + size);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return !klib_failed(m_field->importData(image.data(), static_cast<u32>(size), nullptr, 0,
                                                MemConstructor::kRootName, nullptr, 0, nullptr, 0, 0, 1, 0, 0,
                                                nullptr));
    }

private:
    MMSArchiver m_archiver;
    MMS::IField* m_field = nullptr;
};

// A model type the program knows, or 0: a slot table entry outside the model table leaves its
// slot empty rather than mounting a model without memory or panel.
int knownModelOrNone(u32 model)
{
    return model <= static_cast<u32>(kModelTypeCount) ? static_cast<int>(model) : 0;
}

// The slot a rack block names in its option data ("DataInfo/UnitID" - 1); false when the
// option data is missing or does not parse.
bool blockUnitId(const MMSFUNC::MBDFMMSFieldBlock& block, u32& unitId)
{
    if (block.option() == nullptr || block.optionSize() == 0)
        return false;
    HMBDFMMSOptionData option;
    if (option.importData(block.option(), static_cast<unsigned>(block.optionSize())) < 0)
        return false;
    KVariant value;
    if (option.getValue("DataInfo/UnitID", value) < 0)
        return false;
    bool ok = false;
    unitId = value.toUInt32(&ok);
    return ok;
}

// Where the rack blocks of a file belong by their place: a save writes the blocks of the mounted
// slots in slot order, one a slot, so the k-th block of a field tag is the one of the k-th slot
// whose table entry names a model of that tag. A block without option data (a Kovar rack writes
// none) names no slot of its own and is placed so.
class BlockPlaces {
public:
    explicit BlockPlaces(const ProjectMemory& memory)
    {
        for (u32 slot = 0; slot < HlvdObject::kNumUnit; ++slot) {
            u32 model = 0;
            const char* tag = memory.get(MemConstructor::kModelPath, slot, model)
                                  ? getModelFileFieldTag(knownModelOrNone(model))
                                  : nullptr;
            m_tags[slot] = tag != nullptr ? tag : "";
        }
    }

    // The slot of the next block of this tag; false when the table has no slot left for it.
    bool next(const std::string& tag, u32& slot)
    {
        u32 place = m_seen[tag]++;
        for (slot = 0; slot < HlvdObject::kNumUnit; ++slot) {
            if (m_tags[slot] == tag && place-- == 0)
                return true;
        }
        return false;
    }

private:
    std::array<std::string, HlvdObject::kNumUnit> m_tags;
    std::map<std::string, u32> m_seen;
};

// Why the archive could not be read or written: the system's own reason when the file system
// refused, else the fallback.
QString archiveFailure(const FILECACHE::MBDF& archive, const char* fallback)
{
    return archive.systemError() != 0 ? fileFailureText(archive.systemError()) : QString::fromLatin1(fallback);
}

} // namespace

bool HlvdObject::isLoadableFieldTag(const QString& tag)
{
    for (const char* loadable : {"Tarn", "Tarn2", "Kovar", "Strom", "Ilmar"}) {
        if (tag == QLatin1String(loadable))
            return true;
    }
    return false;
}

kerr_t HlvdObject::saveData(const QString& path, QString& errorText)
{
    const QByteArray madeUuid = QUuid::createUuid().toRfc4122();
    std::unique_ptr<u8[]> uuid(new (std::nothrow) u8[kUuidSize]);
    if (!uuid || madeUuid.size() != static_cast<int>(kUuidSize)) {
        errorText = QString::fromLatin1(kUnknownError);
        return KLIB_E_FAIL_S32;
    }
    std::memcpy(uuid.get(), madeUuid.constData(), kUuidSize);

    FILECACHE::MBDF archive(FILECACHE::MBDF::KIND_PROJECT);
    u8 version[4] = {0xD6, 0x03, 0x00, 0x00};
    ProjectMemory memory;
    if (klib_failed(archive.initialize(kFileType, kProductName, version, uuid.get(), kUuidSize)) || !memory.isBuilt()) {
        errorText = QString::fromLatin1(kUnknownError);
        return KLIB_E_FAIL_S32;
    }

    bool tableWritten = true;
    for (u32 slot = 0; slot < kNumUnit; ++slot) {
        const u32 model = static_cast<u32>(getMountModelType(slot));
        tableWritten = memory.set(MemConstructor::kModelPath, slot, model) && tableWritten;
        tableWritten = memory.set(MemConstructor::kUnitIdPath, slot, slot + 1) && tableWritten;
    }
    MMSFUNC::MBDFMMSFieldBlock table;
    if (!tableWritten ||
        klib_failed(table.initialize(MemConstructor::kRootName, memory.field(), MemConstructor::kRootName)) ||
        klib_failed(archive.addBlock(FILECACHE::MBDF::m_BLOCKINDEX_TAIL, table))) {
        errorText = QString::fromLatin1(kUnknownError);
        return KLIB_E_FAIL_S32;
    }

    for (u32 slot = 0; slot < kNumUnit; ++slot) {
        RackObject* rack = getRackObject(slot);
        if (rack == nullptr || rack->getModelType() == 0)
            continue;
        const QString fieldTag = QString::fromLatin1(getModelFileFieldTag(rack->getModelType()));
        for (u32 j = 0; j < rack->getNumExportDataBlock(); ++j) {
            MMSFUNC::MBDFMMSFieldBlock block;
            if (rack->exportData(j, fieldTag, block) < 0 ||
                klib_failed(archive.addBlock(FILECACHE::MBDF::m_BLOCKINDEX_TAIL, block))) {
                errorText = QString::fromLatin1(kUnknownError);
                return KLIB_E_FAIL_S32;
            }
        }
    }

    const kerr_t written = static_cast<kerr_t>(archive.writeAll(path.toUtf8().constData(), nullptr, nullptr));
    if (written < 0)
        errorText = archiveFailure(archive, kUnknownError);
    return written;
}

kerr_t HlvdObject::loadData(const QString& path, QString& errorText)
{
    (void)MMSFUNC::MBDFMMSFieldBlock::useThisBlock(); // registers the reader of the block kind
    FILECACHE::MBDF archive(FILECACHE::MBDF::KIND_PROJECT);
    if (klib_failed(archive.readAll(path.toUtf8().constData(), true, nullptr, nullptr))) {
        errorText = archiveFailure(archive, kInvalidDataStructure);
        return KLIB_E_FAIL_S32;
    }
    if (!archive.isSameFileType(kFileType) || archive.productName() != kProductName) {
        errorText = QString::fromLatin1(kDifferentKindOfData);
        return KLIB_E_FAIL_S32;
    }
    if (!archive.isValid()) {
        errorText = QString::fromLatin1(kInvalidDataStructure);
        return KLIB_E_FAIL_S32;
    }
    const FILECACHE::MBDF::iterator tableAt =
        archive.find<MMSFUNC::MBDFMMSFieldBlock>(archive.begin(), MemConstructor::kRootName);
    if (tableAt == archive.end()) {
        errorText = QString::fromLatin1(kDifferentKindOfData);
        return KLIB_E_FAIL_S32;
    }
    ProjectMemory memory;
    if (!memory.isBuilt()) {
        errorText = QString::fromLatin1(kUnknownError);
        return KLIB_E_FAIL_S32;
    }
    if (!memory.import(*archive.blockPtr<MMSFUNC::MBDFMMSFieldBlock>(tableAt))) {
        errorText = QString::fromLatin1(kInvalidDataStructure);
        return KLIB_E_FAIL_S32;
    }

    // Every check is done: from here on the document changes and the load succeeds.
    for (u32 slot = 0; slot < kNumUnit; ++slot) {
        if (!hasTargetDevice(slot))
            (void)mount(slot, 0); // unmounting a slot without connection always succeeds
    }
    for (u32 slot = 0; slot < kNumUnit; ++slot) {
        if (getRackObject(slot) == nullptr)
            continue;
        u32 model = 0;
        u32 unitId = 0;
        if (!memory.get(MemConstructor::kModelPath, slot, model) ||
            !memory.get(MemConstructor::kUnitIdPath, slot, unitId))
            continue;
        const int modelType = knownModelOrNone(model);
        if (unitId == slot + 1 && !hasTargetDevice(slot) && getMountModelType(slot) != modelType)
            (void)mount(slot, modelType); // a model without memory leaves the slot empty
    }
    BlockPlaces places(memory);
    for (FILECACHE::MBDF::iterator it = archive.begin(); it != archive.end(); ++it) {
        MMSFUNC::MBDFMMSFieldBlock* block = archive.blockPtr<MMSFUNC::MBDFMMSFieldBlock>(it);
        if (block == nullptr || !isLoadableFieldTag(QString::fromStdString(block->blockSubTag())))
            continue;
        u32 placedIn = 0;
        const bool placed = places.next(block->blockSubTag(), placedIn);
        u32 unitId = 0;
        if (block->optionSize() == 0 && placed)
            unitId = placedIn + 1;
        else if (!blockUnitId(*block, unitId))
            continue;
        RackObject* rack = getRackObject(unitId - 1);
        // The slot's memory decides whether the block fits its model and connection state; one
        // it refuses is passed over and the load stands.
        if (rack != nullptr)
            (void)rack->importData(*block);
    }
    return 0;
}

} // namespace Hlvd
