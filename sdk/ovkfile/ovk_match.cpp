// Matching a loaded file against a device, with the names its configuration parts carry.
#include "moduleconfig/module_config.h"
#include "ovkfile/lib_crc32.h"
#include "ovkfile/ovk_private.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kPartCap1 = 9;
constexpr uint32_t kPartCapu = 14;
constexpr long kChipBlockSkip = 324;
constexpr size_t kChipBlockMax = 4096;
constexpr size_t kChipHeadSize = 12;
// The application offset is the two bytes at 16 and 17, so a block shorter than 18 bytes cannot
// hold it.
constexpr size_t kChipMinimum = 18; // head, CRC and the application offset
// Manufacturer id, model id, manufacturer name and model name lie back to back at 0, 8, 16 and
// 144, 272 bytes in all.
constexpr size_t kChipManfSize = 8 + 8 + 128 + 128;

// Big-endian: the bytes 0x01 0x2C give 300.
uint16_t be16(const uint8_t* at)
{
    return static_cast<uint16_t>(at[0] << 8 | at[1]);
}

// A name field of outside bytes: at most 127 characters, always terminated.
void copyName(char* out, const uint8_t* field)
{
    // The search stops after 127 bytes, which leaves room for the terminator in a 128-byte output.
    // A field "AB" followed by a zero gives length 2; a field with no zero in its first 127 bytes
    // gives length 127, and the terminator goes to out[127].
    const void* end = std::memchr(field, '\0', OVK_NAME_SIZE - 1);
    const size_t length = end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - field) : OVK_NAME_SIZE - 1;
    std::memcpy(out, field, length);
    out[length] = '\0';
}

// The wildcard counts on either side, so a file that takes every model and a filter that asks for
// any model both match.
bool idMatches(const uint8_t* a, const uint8_t* b)
{
    return ovk_model_id_equal(a, b) || ovk_model_id_equal(a, OVK_MODEL_ID_ANY) ||
           ovk_model_id_equal(b, OVK_MODEL_ID_ANY);
}

// The ids and names of a configuration part.
struct PartIds {
    uint8_t mfgc_id[OVK_ID_SIZE];
    uint8_t model_id[OVK_ID_SIZE];
    char mfgc_name[OVK_NAME_SIZE];
    char model_name[OVK_NAME_SIZE];
};

// Returns a stream placed at the part's first byte, which the caller closes, or null when there is
// no path or the open or seek fails.
FILE* openPart(const ovk_part_descriptor* part)
{
    if (!part->path)
        return nullptr;
    FILE* stream = std::fopen(part->path, "rb");
    // The part offset counts from the base, so base 64 and offset 200 seek to 264. The cast comes
    // before the addition so that the sum is formed in off_t.
    if (stream && fseeko(stream, static_cast<off_t>(part->base) + part->offset, SEEK_SET) != 0) {
        std::fclose(stream);
        return nullptr;
    }
    return stream;
}

// Reads the module configuration block of a "cap1" part. -1 when it does not read, 0 when it has
// no manufacturer section, else the count of fields filled.
int grabModuleConfigIds(const ovk_part_descriptor* part, PartIds* ids)
{
    FILE* stream = openPart(part);
    if (!stream)
        return -1;
    // A failed allocation leaves result at -1, the same as a block that does not read.
    auto* buffer = static_cast<mc_buffer*>(std::calloc(1, sizeof(mc_buffer)));
    int result = -1;
    if (buffer && mc_buffer_read_binary(buffer, stream) == ZUP_ERR_SUCCESS) {
        result = 0;
        if (const uint8_t* section = buffer->manf_version) {
            std::memcpy(ids->mfgc_id, section + MC_MANF_VERSION_MFGC_ID, OVK_ID_SIZE);
            std::memcpy(ids->model_id, section + MC_MANF_VERSION_MODEL_ID, OVK_ID_SIZE);
            copyName(ids->mfgc_name, section + MC_MANF_VERSION_MFGC_NAME);
            copyName(ids->model_name, section + MC_MANF_VERSION_MODEL_NAME);
            result = 4;
        }
    }
    std::free(buffer);
    std::fclose(stream);
    return result;
}

// All four outputs are passed, so the count is 4 on success and 0 on any failure, including a part
// that cannot be opened.
int grabChipIds(const ovk_part_descriptor* part, PartIds* ids)
{
    FILE* stream = openPart(part);
    if (!stream)
        return 0;
    const int count = extract_grab_pavane_ids(stream, ids->mfgc_id, ids->model_id, ids->mfgc_name, ids->model_name);
    std::fclose(stream);
    return count;
}

// Adds at the tail, so the list keeps the order of the calls. On NOMEMORY the entries added
// earlier stay in the result, and the caller still has to free them.
zup_error_t appendModel(ovk_match_result* result, const uint8_t* model_id, const char* name)
{
    auto* model = new (std::nothrow) ovk_match_model{};
    if (!model)
        return ZUP_ERR_NOMEMORY;
    std::memcpy(model->model_id, model_id, OVK_ID_SIZE);
    std::snprintf(model->model_name, sizeof model->model_name, "%s", name);
    // Walking the links rather than the nodes makes an empty list no special case: end then points
    // at result->models itself.
    ovk_match_model** end = &result->models;
    while (*end)
        end = &(*end)->next;
    *end = model;
    return ZUP_ERR_SUCCESS;
}

// Version 3: the names of configuration parts go to the result and to the model they name.
void nameModels(const ovk_file* file, ovk_match_result* result)
{
    for (const ovk_part_descriptor* part = file->parts; part; part = part->next) {
        PartIds ids{};
        int count = 0;
        if (part->part_id == kPartCap1)
            count = grabModuleConfigIds(part, &ids);
        else if (part->part_id == kPartCapu)
            count = grabChipIds(part, &ids);
        // Unreadable parts (-1) and parts without ids (0) are passed over alike; names are
        // optional and do not change the match status.
        if (count <= 0)
            continue;
        // With several configuration parts the last one read sets the manufacturer name, even when
        // its model is not in the list.
        std::snprintf(result->mfgc_name, sizeof result->mfgc_name, "%s", ids.mfgc_name);
        for (ovk_match_model* model = result->models; model; model = model->next) {
            if (ovk_model_id_equal(model->model_id, ids.model_id)) {
                std::snprintf(model->model_name, sizeof model->model_name, "%s", ids.model_name);
                break;
            }
        }
    }
}

// Lists the file's models that fit the wanted id, then names them. INVALIDDATA stays the status
// when no model fits.
zup_error_t matchVersionThree(const ovk_file* file, const uint8_t* wanted_model, ovk_match_result* result)
{
    std::memcpy(result->mfgc_id, file->header->mfgc_id, OVK_ID_SIZE);
    result->present |= OVK_MATCH_MFGC_ID;
    zup_error_t status = ZUP_ERR_INVALIDDATA;
    const bool wanted_any = ovk_model_id_equal(wanted_model, OVK_MODEL_ID_ANY);
    // A wildcard model is listed for a specific id only when it is the file's sole model. With
    // models {any, X} and X wanted, only X is listed; with {any} alone, the wildcard is listed;
    // with any wanted, both are.
    const bool single = ovk_count_models(file) <= 1;
    for (const ovk_model_descriptor* model = file->models; model; model = model->next) {
        const bool model_any = ovk_model_id_equal(model->model_id, OVK_MODEL_ID_ANY);
        const bool id_ok = ovk_model_id_equal(model->model_id, wanted_model) || model_any || wanted_any;
        if (!id_ok || !(single || wanted_any || !model_any))
            continue;
        if (appendModel(result, model->model_id, "") != ZUP_ERR_SUCCESS)
            return ZUP_ERR_NOMEMORY;
        result->present |= OVK_MATCH_MODEL_ID;
        status = ZUP_ERR_SUCCESS;
    }
    // Runs after the list is complete, because names are attached to entries already in it.
    nameModels(file, result);
    return status;
}

zup_error_t matchVersionTwo(const ovk_file* file, const uint8_t* wanted_model, ovk_match_result* result)
{
    zup_error_t status = ZUP_ERR_INVALIDDATA;
    for (const ovk_part_descriptor* part = file->parts; part; part = part->next) {
        if (!ovk_does_model_support_part(file, wanted_model, part->seq_num))
            continue;
        // One supported part is enough for success, even if no "cap1" part follows or its block
        // cannot be read; the model list may then be empty.
        status = ZUP_ERR_SUCCESS;
        if (part->part_id != kPartCap1)
            continue;
        PartIds ids{};
        const int count = grabModuleConfigIds(part, &ids);
        if (count < 0)
            continue;
        if (count > 0) {
            std::memcpy(result->mfgc_id, ids.mfgc_id, OVK_ID_SIZE);
            std::snprintf(result->mfgc_name, sizeof result->mfgc_name, "%s", ids.mfgc_name);
            // The ids come from the part and not from the header, so these bits are set only once
            // a manufacturer section was read.
            result->present |= OVK_MATCH_MFGC_ID | OVK_MATCH_MODEL_ID;
            if (appendModel(result, ids.model_id, ids.model_name) != ZUP_ERR_SUCCESS)
                return ZUP_ERR_NOMEMORY;
        } else if (appendModel(result, OVK_MODEL_ID_ANY, "") != ZUP_ERR_SUCCESS) {
            return ZUP_ERR_NOMEMORY;
        }
    }
    return status;
}

// Sorts each requested criterion into matched or unmatched; criteria not in the flags appear in
// neither.
void fillCriteria(const ovk_match_filter& filter, const uint8_t* wanted_mfgc, const uint8_t* wanted_model,
                  ovk_match_result* result)
{
    if (filter.flags & OVK_MATCH_DEVICE_CODE) {
        if ((result->present & OVK_MATCH_DEVICE_CODE) && result->device_code == filter.device_code)
            result->matched |= OVK_MATCH_DEVICE_CODE;
        else
            result->unmatched |= OVK_MATCH_DEVICE_CODE;
    }
    if (filter.flags & OVK_MATCH_MFGC_ID) {
        if ((result->present & OVK_MATCH_MFGC_ID) && idMatches(result->mfgc_id, wanted_mfgc))
            result->matched |= OVK_MATCH_MFGC_ID;
        else
            result->unmatched |= OVK_MATCH_MFGC_ID;
    }
    if (filter.flags & OVK_MATCH_MODEL_ID) {
        // Each listed model is judged by itself, so both model bits can be set when one entry fits
        // and another does not. An empty list sets neither.
        for (const ovk_match_model* model = result->models; model; model = model->next) {
            if ((result->present & OVK_MATCH_MODEL_ID) && idMatches(model->model_id, wanted_model))
                result->matched |= OVK_MATCH_MODEL_ID;
            else
                result->unmatched |= OVK_MATCH_MODEL_ID;
        }
    }
}

} // namespace

void ovk_match_result_free_models(ovk_match_result* result)
{
    if (!result)
        return;
    // The next pointer is read before the node is deleted.
    for (ovk_match_model* model = result->models; model;) {
        ovk_match_model* next = model->next;
        delete model;
        model = next;
    }
    // A second call then finds an empty list.
    result->models = nullptr;
}

// Success means a model or a supported part was found, not that every criterion holds: a version-2
// configuration part can name another model than the one wanted, so callers also look at
// result->unmatched.
zup_error_t ovk_match(const ovk_file* file, const ovk_match_filter* filter, ovk_match_result* result)
{
    if (!file || !file->header || !result)
        return ZUP_ERR_INVALIDPARAMETER;
    const ovk_match_filter criteria = filter ? *filter : ovk_match_filter{};
    // Overwrites the list pointer without freeing it, so a result that is used again must have its
    // models freed first.
    std::memset(result, 0, sizeof *result);
    if ((criteria.flags & OVK_MATCH_DEVICE_CODE) && file->header->device_code != criteria.device_code)
        return ZUP_ERR_INVALIDDATA;
    // A loaded version-2 header holds only OVK_MFGC_ID_ANY; the id found in a "cap1" part is
    // compared later, in fillCriteria.
    if ((criteria.flags & OVK_MATCH_MFGC_ID) && !idMatches(file->header->mfgc_id, criteria.mfgc_id))
        return ZUP_ERR_INVALIDDATA;
    result->device_code = file->header->device_code;
    result->present = OVK_MATCH_DEVICE_CODE;
    const uint8_t* wanted_model = (criteria.flags & OVK_MATCH_MODEL_ID) ? criteria.model_id : OVK_MODEL_ID_ANY;
    const uint8_t* wanted_mfgc = (criteria.flags & OVK_MATCH_MFGC_ID) ? criteria.mfgc_id : OVK_MFGC_ID_ANY;
    const zup_error_t status = file->header->version >= 3 ? matchVersionThree(file, wanted_model, result)
                                                          : matchVersionTwo(file, wanted_model, result);
    if (status == ZUP_ERR_SUCCESS)
        fillCriteria(criteria, wanted_mfgc, wanted_model, result);
    return status;
}

int extract_grab_pavane_ids(FILE* stream, uint8_t* mfgc_id, uint8_t* model_id, char* mfgc_name, char* model_name)
{
    // The skip counts from the current position, which is why the stream must stand at the part's
    // start.
    if (!stream || fseek(stream, kChipBlockSkip, SEEK_CUR) != 0)
        return 0;
    auto* block = static_cast<uint8_t*>(std::calloc(1, kChipBlockMax));
    if (!block)
        return 0;
    int count = 0;
    // The loop runs once; it lets each failed check break to the single free below. Outputs are
    // written only after the last check, so a failure leaves them untouched and the count 0.
    do {
        if (std::fread(block, 1, kChipHeadSize, stream) != kChipHeadSize)
            break;
        const uint8_t version = block[8];
        const size_t length = be16(block + 10);
        // The head, the CRC and the application offset must lie inside the block.
        if (version < 2 || length > kChipBlockMax || length < kChipMinimum)
            break;
        // The length includes the 12-byte head already read: a length of 400 leaves 388 bytes to
        // read.
        if (std::fread(block + kChipHeadSize, 1, length - kChipHeadSize, stream) != length - kChipHeadSize)
            break;
        if (std::memcmp(block, "PavaneMC", 8) != 0)
            break;
        // Blocks of versions 2 to 16 are accepted without a checksum test.
        if (version >= 17) {
            const uint32_t stored = ovk_be32(block + 12);
            // The checksum is computed with its own field as zero, so the stored value is taken
            // out first.
            std::memset(block + 12, 0, 4);
            if (lib_crc32_finalize(lib_crc32_large_update(lib_crc32_init(), block, length)) != stored)
                break;
        }
        const size_t app = be16(block + 16);
        // The two bytes read next are at app + 12 and app + 13, hence 14: in a block of 400 bytes,
        // app may be at most 386.
        if (app == 0 || app + 14 > length)
            break;
        const size_t manf = be16(block + app + 12);
        // The whole 272-byte section must fit: in a block of 400 bytes, manf may be at most 128.
        if (manf == 0 || manf + kChipManfSize > length)
            break;
        const uint8_t* section = block + manf;
        if (mfgc_id) {
            std::memcpy(mfgc_id, section, OVK_ID_SIZE);
            ++count;
        }
        if (model_id) {
            std::memcpy(model_id, section + 8, OVK_ID_SIZE);
            ++count;
        }
        if (mfgc_name) {
            copyName(mfgc_name, section + 16);
            ++count;
        }
        if (model_name) {
            copyName(model_name, section + 144);
            ++count;
        }
    } while (false);
    std::free(block);
    return count;
}
