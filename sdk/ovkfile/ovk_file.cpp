// The ovk_file object: header, part and model lists.
#include "ovkfile/ovk_private.h"

#include <cstdlib>
#include <cstring>
#include <new>

// Acts as a wildcard in model matching: a stored entry with this id matches whichever model is
// asked for, and asking with it matches every stored entry.
const uint8_t OVK_MODEL_ID_ANY[OVK_ID_SIZE] = {};
const uint8_t OVK_MFGC_ID_ANY[OVK_ID_SIZE] = {};

zup_error_t ovk_new(ovk_file** file)
{
    if (!file)
        return ZUP_ERR_INVALIDPARAMETER;
    *file = new (std::nothrow) ovk_file{};
    return *file ? ZUP_ERR_SUCCESS : ZUP_ERR_NOMEMORY;
}

// Frees everything the object owns, so pointers handed out by its getters and by ovk_find_part end
// here.
void ovk_free(ovk_file* file)
{
    if (!file)
        return;
    for (ovk_part_descriptor* part = file->parts; part;) {
        // The link must be read before the node is deleted.
        ovk_part_descriptor* next = part->next;
        // The path comes from strdup, so it goes back through free, not delete.
        std::free(part->path);
        delete part;
        part = next;
    }
    for (ovk_model_descriptor* model = file->models; model;) {
        ovk_model_descriptor* next = model->next;
        delete model;
        model = next;
    }
    delete file->header;
    delete file;
}

// Builds the new header completely before dropping the old one. On failure the file keeps its
// header, and mfgc_id may even point into the header being replaced.
zup_error_t ovk_create_header(ovk_file* file, uint32_t device_code, uint32_t product_version, const uint8_t* mfgc_id)
{
    if (!file || !mfgc_id)
        return ZUP_ERR_INVALIDPARAMETER;
    auto* header = new (std::nothrow) ovk_header{};
    if (!header)
        return ZUP_ERR_NOMEMORY;
    header->device_code = device_code;
    header->product_version = product_version;
    std::memcpy(header->mfgc_id, mfgc_id, OVK_ID_SIZE);
    header->version = 3;
    header->version_minor = 1;
    delete file->header;
    file->header = header;
    return ZUP_ERR_SUCCESS;
}

// This and the other header accessors down to ovk_get_header_crc read file->header unchecked, so a
// header must exist before they are called.
uint32_t ovk_get_version(const ovk_file* file)
{
    return file->header->version;
}

uint32_t ovk_get_version_minor(const ovk_file* file)
{
    return file->header->version_minor;
}

uint32_t ovk_get_device_code(const ovk_file* file)
{
    return file->header->device_code;
}

uint32_t ovk_get_product_version(const ovk_file* file)
{
    return file->header->product_version;
}

void ovk_set_product_version(ovk_file* file, uint32_t version)
{
    file->header->product_version = version;
}

// The pointer leads into the header and is dead once ovk_create_header replaces it.
const uint8_t* ovk_get_mfgc_id(const ovk_file* file)
{
    return file->header->mfgc_id;
}

void ovk_set_mfgc_id(ovk_file* file, const uint8_t* mfgc_id)
{
    std::memcpy(file->header->mfgc_id, mfgc_id, OVK_ID_SIZE);
}

// Returns the stored field and computes nothing; the setters above do not refresh it.
uint32_t ovk_get_crc(const ovk_file* file)
{
    return file->header->checksum;
}

uint32_t ovk_get_header_crc(const ovk_file* file)
{
    return file->header->header_checksum;
}

// Adds to the tail, so list order is call order. The node is linked only once complete, so a
// failure leaves the list as it was. seq_num is not checked for duplicates, and ovk_find_part
// returns the first match.
zup_error_t ovk_append_part(ovk_file* file, uint32_t part_id, uint32_t release_version, const char* path,
                            uint32_t offset, uint32_t base, uint32_t size, uint32_t seq_num)
{
    auto* part = new (std::nothrow) ovk_part_descriptor{};
    if (!part)
        return ZUP_ERR_NOMEMORY;
    if (path) {
        part->path = strdup(path);
        if (!part->path) {
            delete part;
            return ZUP_ERR_NOMEMORY;
        }
    }
    part->part_id = part_id;
    part->release_version = release_version;
    part->offset = offset;
    part->base = base;
    part->size = size;
    part->seq_num = seq_num;
    // Walking the links rather than the nodes lets one store serve both an empty list and a filled
    // one.
    ovk_part_descriptor** end = &file->parts;
    while (*end)
        end = &(*end)->next;
    *end = part;
    return ZUP_ERR_SUCCESS;
}

zup_error_t ovk_append_model(ovk_file* file, const uint8_t* model_id, uint32_t part_mask)
{
    auto* model = new (std::nothrow) ovk_model_descriptor{};
    if (!model)
        return ZUP_ERR_NOMEMORY;
    std::memcpy(model->model_id, model_id, OVK_ID_SIZE);
    model->part_mask = part_mask;
    ovk_model_descriptor** end = &file->models;
    while (*end)
        end = &(*end)->next;
    *end = model;
    return ZUP_ERR_SUCCESS;
}

const ovk_part_descriptor* ovk_find_part(const ovk_file* file, uint32_t seq_num)
{
    for (const ovk_part_descriptor* part = file->parts; part; part = part->next) {
        if (part->seq_num == seq_num)
            return part;
    }
    return nullptr;
}

uint32_t ovk_count_parts(const ovk_file* file)
{
    uint32_t count = 0;
    for (const ovk_part_descriptor* part = file->parts; part; part = part->next)
        ++count;
    return count;
}

uint32_t ovk_count_models(const ovk_file* file)
{
    uint32_t count = 0;
    for (const ovk_model_descriptor* model = file->models; model; model = model->next)
        ++count;
    return count;
}

// Adds up the part sizes alone, without the header, and gives 0 while there is no header.
uint32_t ovk_get_firm_size(const ovk_file* file)
{
    if (!file->header)
        return 0;
    uint32_t size = 0;
    for (const ovk_part_descriptor* part = file->parts; part; part = part->next)
        size += part->size;
    return size;
}

// Each output may be null when not wanted. The path stays owned by the part and is null for a part
// appended without one.
zup_error_t ovk_get_part_details(const ovk_file* file, uint32_t seq_num, uint32_t* part_id, const char** path,
                                 uint32_t* offset, uint32_t* size, uint32_t* release_version)
{
    const ovk_part_descriptor* part = ovk_find_part(file, seq_num);
    if (!part)
        return ZUP_ERR_INVALIDPARAMETER;
    if (part_id)
        *part_id = part->part_id;
    if (path)
        *path = part->path;
    // The position within the file at path: base 512 and offset 64 give 576.
    if (offset)
        *offset = part->base + part->offset;
    if (size)
        *size = part->size;
    if (release_version)
        *release_version = part->release_version;
    return ZUP_ERR_SUCCESS;
}

// Records a whole file as a part. Only its path and size are kept, so the file must still be there
// when ovk_save_part reads it.
zup_error_t ovk_add_part(ovk_file* file, uint32_t part_id, uint32_t release_version, const char* path,
                         uint32_t* seq_num)
{
    if (!file || !path)
        return ZUP_ERR_INVALIDPARAMETER;
    auto* buffer = new (std::nothrow) uint8_t[OVK_COPY_BLOCK];
    if (!buffer)
        return ZUP_ERR_NOMEMORY;
    FILE* source = std::fopen(path, "rb");
    if (!source) {
        delete[] buffer;
        return ZUP_ERR_INVALIDPARAMETER;
    }
    uint64_t size = 0;
    size_t got = 0;
    // The size is found by reading to the end, which also shows that the file can be read; the
    // content is discarded.
    while ((got = std::fread(buffer, 1, OVK_COPY_BLOCK, source)) > 0)
        size += got;
    const bool failed = std::ferror(source) != 0;
    std::fclose(source);
    delete[] buffer;
    // A part's size is a 32-bit field of the file.
    if (failed || size > UINT32_MAX)
        return ZUP_ERR_INVALIDPARAMETER;
    // Numbers count from 0, so with three parts present the new one gets 3.
    const uint32_t next = ovk_count_parts(file);
    const zup_error_t status =
        ovk_append_part(file, part_id, release_version, path, 0, 0, static_cast<uint32_t>(size), next);
    if (status == ZUP_ERR_SUCCESS && seq_num)
        *seq_num = next;
    return status;
}

// Copies the part's bytes to the stream, which stays open for the caller. An unknown part, a part
// without a path or a source that cannot be opened writes nothing.
void ovk_save_part(const ovk_file* file, uint32_t seq_num, FILE* stream)
{
    const ovk_part_descriptor* part = ovk_find_part(file, seq_num);
    if (!part || !part->path || !stream)
        return;
    FILE* source = std::fopen(part->path, "rb");
    if (!source)
        return;
    uint8_t buffer[OVK_COPY_BLOCK];
    uint64_t left = part->size;
    // Widening base first makes the sum in off_t, so a 64-bit off_t does not wrap at 4 GiB.
    if (fseeko(source, static_cast<off_t>(part->base) + part->offset, SEEK_SET) == 0) {
        while (left > 0) {
            // Capping the read at what is left keeps bytes lying after the part out of the stream.
            const size_t want = left < sizeof buffer ? static_cast<size_t>(left) : sizeof buffer;
            const size_t got = std::fread(buffer, 1, want, source);
            if (got == 0 || std::fwrite(buffer, 1, got, stream) != got)
                break;
            left -= got;
        }
    }
    std::fclose(source);
}

int ovk_model_id_equal(const uint8_t* a, const uint8_t* b)
{
    return std::memcmp(a, b, OVK_ID_SIZE) == 0 ? 1 : 0;
}

// The new model has an empty part mask and so supports no part until ovk_attach_model_to_part sets
// bits. An id already listed gives ZUP_ERR_INVALIDDATA.
zup_error_t ovk_create_model(ovk_file* file, const uint8_t* model_id)
{
    if (!file || !model_id)
        return ZUP_ERR_INVALIDPARAMETER;
    for (const ovk_model_descriptor* model = file->models; model; model = model->next) {
        if (ovk_model_id_equal(model->model_id, model_id))
            return ZUP_ERR_INVALIDDATA;
    }
    return ovk_append_model(file, model_id, 0);
}

zup_error_t ovk_attach_model_to_part(ovk_file* file, const uint8_t* model_id, uint32_t seq_num)
{
    if (!file || !model_id)
        return ZUP_ERR_INVALIDPARAMETER;
    for (ovk_model_descriptor* model = file->models; model; model = model->next) {
        if (ovk_model_id_equal(model->model_id, model_id)) {
            // Part 3 sets mask bit 0x8. Bits are only added, so attaching the same part twice
            // changes nothing.
            model->part_mask |= 1u << (seq_num % 32);
            return ZUP_ERR_SUCCESS;
        }
    }
    return ZUP_ERR_INVALIDPARAMETER;
}

zup_error_t ovk_remove_model(ovk_file* file, const uint8_t* model_id)
{
    if (!file || !model_id)
        return ZUP_ERR_INVALIDPARAMETER;
    // link is the pointer that leads to the current node, so removing the first model needs no
    // special case.
    for (ovk_model_descriptor** link = &file->models; *link; link = &(*link)->next) {
        if (ovk_model_id_equal((*link)->model_id, model_id)) {
            ovk_model_descriptor* gone = *link;
            *link = gone->next;
            delete gone;
            return ZUP_ERR_SUCCESS;
        }
    }
    return ZUP_ERR_INVALIDPARAMETER;
}

// The position picks the mask bit just as seq_num does when attaching. The scan does not stop at a
// hit, so matching_model_id ends up with the last matching entry, and it is left untouched when
// there is none.
int ovk_does_model_support_part_with_model(const ovk_file* file, const uint8_t* model_id, uint32_t position,
                                           uint8_t* matching_model_id)
{
    const bool wanted_any = ovk_model_id_equal(model_id, OVK_MODEL_ID_ANY);
    int supported = 0;
    for (const ovk_model_descriptor* model = file->models; model; model = model->next) {
        const bool qualifies = ovk_model_id_equal(model->model_id, model_id) ||
                               ovk_model_id_equal(model->model_id, OVK_MODEL_ID_ANY) || wanted_any;
        if (qualifies && (model->part_mask & (1u << (position % 32)))) {
            supported = 1;
            if (matching_model_id)
                std::memcpy(matching_model_id, model->model_id, OVK_ID_SIZE);
        }
    }
    return supported;
}

int ovk_does_model_support_part(const ovk_file* file, const uint8_t* model_id, uint32_t position)
{
    return ovk_does_model_support_part_with_model(file, model_id, position, nullptr);
}

// Gives a real id to a file whose only model is the wildcard. No model, more than one, or a
// specific id is refused; the part mask is kept.
zup_error_t ovk_update_zero_model_id(ovk_file* file, const uint8_t* model_id)
{
    if (!file || !model_id)
        return ZUP_ERR_INVALIDPARAMETER;
    if (!file->models || file->models->next || !ovk_model_id_equal(file->models->model_id, OVK_MODEL_ID_ANY))
        return ZUP_ERR_INVALIDDATA;
    std::memcpy(file->models->model_id, model_id, OVK_ID_SIZE);
    return ZUP_ERR_SUCCESS;
}
