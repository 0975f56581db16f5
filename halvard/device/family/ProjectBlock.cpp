/*
 * Writes a root of an archive into a project block and loads such a block back into a rack memory,
 * in two forms. The plain form pairs exportRoot with importRootAsRackValues, which insists that
 * there is no option data. The other pairs exportProjectRoot with importProjectRoot: the option
 * data is attached after the root has been written, and on the way back it is checked in full
 * before the memory is touched.
 */
#include "device/family/ProjectBlock.h"

#include "device/family/FamilyBinding.h"

#include "device/memory/HMemObject.h"
#include "device/memory/MMSAccessor.h"
#include "device/memory/MMSArchiver.h"
#include "rackmodel/HMBDFMMSOptionData.h"
#include "rackmodel/ModelTable.h"

#include "MMSFunc/mmsfunc_MBDFMMSFieldBlock.h"
#include "KLIB/klib_status.h"

#include <cstring>
#include <limits>
#include <vector>

namespace ProjectBlock {

namespace {

constexpr int kOptionVersion = 256;

bool isText(const KVariant& value, const char* expected)
{
    bool ok = false;
    const char* text = value.toString(&ok);
    // The pointer is tested before strcmp, which must not be given null.
    return ok && text && std::strcmp(text, expected) == 0;
}

} // namespace

s32 exportRoot(MMSArchiver* archive, const char* root, u32 blockNumber, const QString& subTag,
               MMSFUNC::MBDFMMSFieldBlock& block)
{
    // The family classes report one block from getNumExportDataBlock, so 0 is the only number
    // served.
    if (blockNumber >= 1 || !archive)
        return KLIB_E_FAIL_S32;
    MMS::IField* field = archive->getMMS(QString::fromUtf8(root));
    if (!field)
        return KLIB_E_FAIL_S32;
    const s32 made = static_cast<s32>(block.initialize(subTag.toUtf8().constData(), field, root));
    return made < 0 ? KLIB_E_FAIL_S32 : made;
}

s32 attachOptionData(MMSFUNC::MBDFMMSFieldBlock& block, const char* family, int modelType, u32 rackIndex,
                     const char* root)
{
    HMBDFMMSOptionData option;
    const char* modelName = Hlvd::getModelName(modelType);
    KVariant version(kOptionVersion);
    // Units count from 1: rack index 0 is stored as unit 1.
    KVariant unitId(rackIndex + 1);
    KVariant modelTypeText(family, std::numeric_limits<u32>::max());
    // A null model name is stored as empty text.
    KVariant modelNameText(modelName ? modelName : "", std::numeric_limits<u32>::max());
    KVariant fieldText(root, std::numeric_limits<u32>::max());
    if (option.setValue("DataInfo/Version", version) < 0 || option.setValue("DataInfo/UnitID", unitId) < 0 ||
        option.setValue("DataInfo/ModelName", modelNameText) < 0 ||
        option.setValue("DataInfo/ModelType", modelTypeText) < 0 || option.setValue("DataInfo/MMSField", fieldText) < 0)
        return KLIB_E_FAIL_S32;

    unsigned size = 0;
    if (option.getExportDataSize(size) < 0 || size == 0)
        return KLIB_E_FAIL_S32;
    std::vector<u8> image;
    try {
        image.resize(size);
    } catch (const std::bad_alloc&) {
        return KLIB_E_FAIL_S32;
    }
    unsigned used = 0;
    if (option.exportData(image.data(), size, used) < 0)
        return KLIB_E_FAIL_S32;
    // The length handed to the block is the one exportData reports in used, not the size asked for
    // beforehand.
    return static_cast<s32>(block.setOption(image.data(), used));
}

s32 exportProjectRoot(MMSArchiver* archive, u32 blockNumber, const QString& subTag, MMSFUNC::MBDFMMSFieldBlock& block,
                      const char* family, int modelType, u32 rackIndex)
{
    if (exportRoot(archive, kProjectRoot, blockNumber, subTag, block) < 0)
        return KLIB_E_FAIL_S32;
    const s32 attached = attachOptionData(block, family, modelType, rackIndex, kProjectRoot);
    return attached < 0 ? KLIB_E_FAIL_S32 : attached;
}

s32 importRootAsRackValues(HMemObject& memory, MMSFUNC::MBDFMMSFieldBlock& block, const char* root)
{
    // The size is narrowed to u32 for the import below, so a larger block is refused first; the
    // cast would otherwise cut its length.
    if (block.optionSize() != 0 || block.dataSize() > std::numeric_limits<u32>::max())
        return KLIB_E_FAIL_S32;
    MMSAccessor* accessor = memory.getMMS(root);
    if (!accessor)
        return KLIB_E_FAIL_S32;
    return accessor->importDataAs(block.data(), static_cast<u32>(block.dataSize()), 0, FamilyBinding::kDeviceContext);
}

s32 importProjectRoot(HMemObject& memory, MMSFUNC::MBDFMMSFieldBlock& block, const char* family,
                      ModelCheck acceptsModel)
{
    HMBDFMMSOptionData option;
    if (option.importData(block.option(), static_cast<unsigned>(block.optionSize())) < 0)
        return KLIB_E_FAIL_S32;

    KVariant modelType;
    if (option.getValue("DataInfo/ModelType", modelType) < 0 || !isText(modelType, family))
        return KLIB_E_FAIL_S32;
    KVariant modelName;
    // The stored name is turned back into a model type and the family's own check decides on that
    // number, such as 5 for Strom.
    if (option.getValue("DataInfo/ModelName", modelName) < 0 || !modelName.toString() ||
        !acceptsModel(Hlvd::getModelType(modelName.toString())))
        return KLIB_E_FAIL_S32;
    KVariant version;
    KVariant unitId;
    // Both values only have to be readable; neither is compared, so a block saved for another rack
    // index loads too.
    if (option.getValue("DataInfo/Version", version) < 0 || option.getValue("DataInfo/UnitID", unitId) < 0)
        return KLIB_E_FAIL_S32;
    KVariant root;
    if (option.getValue("DataInfo/MMSField", root) < 0 || !isText(root, kProjectRoot))
        return KLIB_E_FAIL_S32;

    MMSAccessor* accessor = memory.getMMS(kProjectRoot);
    // A block that passed the checks counts as a success even with no root to load it into,
    // whereas importRootAsRackValues fails in that case.
    if (!accessor)
        return 0;
    if (block.dataSize() > std::numeric_limits<u32>::max())
        return KLIB_E_FAIL_S32;
    return accessor->importData(block.data(), static_cast<u32>(block.dataSize()), 0);
}

} // namespace ProjectBlock
