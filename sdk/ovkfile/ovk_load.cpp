// Loading and checking version-2 and version-3 module firmware files.
#include "ovkfile/lib_crc32.h"
#include "ovkfile/ovk_private.h"
#include "platform/zup_reader.h"

#include <cstring>
#include <memory>
#include <new>
#include <sys/stat.h>

namespace {

constexpr size_t kLoadBufferSize = 512;
constexpr size_t kMinimumFileSize = 64;
constexpr uint32_t kUnreadableSum = 0xBADC12C0u;
constexpr size_t kDescriptorRecord = 16;
constexpr size_t kV2TableOffset = 28;
constexpr size_t kV2DescriptorSize = 12;

// The first bytes of the file and its length at the time they were read.
struct Head {
    uint8_t bytes[kLoadBufferSize];
    size_t length;
    uint64_t file_size;
};

// NOMEMORY when the file cannot be opened, as callers of the load expect.
zup_error_t readHead(const char* path, Head* head)
{
    FILE* stream = std::fopen(path, "rb");
    if (!stream)
        return ZUP_ERR_NOMEMORY;
    head->length = std::fread(head->bytes, 1, sizeof head->bytes, stream);
    struct stat status {};
    const bool sized = fstat(fileno(stream), &status) == 0;
    std::fclose(stream);
    head->file_size = sized ? static_cast<uint64_t>(status.st_size) : head->length;
    return ZUP_ERR_SUCCESS;
}

// Walks the file from `from` to its end in 4096-byte blocks. False when it cannot be opened.
template <typename Visit>
bool streamFile(const char* path, uint64_t from, Visit visit)
{
    FILE* stream = std::fopen(path, "rb");
    if (!stream)
        return false;
    bool ok = fseeko(stream, static_cast<off_t>(from), SEEK_SET) == 0;
    uint8_t block[OVK_COPY_BLOCK];
    uint64_t position = from;
    size_t got = 0;
    while (ok && (got = std::fread(block, 1, sizeof block, stream)) > 0) {
        visit(position, block, got);
        position += got;
    }
    ok = ok && std::ferror(stream) == 0;
    std::fclose(stream);
    return ok;
}

// Folded byte sum of the whole file without the checksum field (bytes 20..23).
uint32_t versionTwoSum(const char* path)
{
    uint32_t sum = 0;
    const bool read = streamFile(path, 0, [&sum](uint64_t position, const uint8_t* bytes, size_t length) {
        for (size_t i = 0; i < length; ++i) {
            const uint64_t at = position + i;
            if (at < 20 || at > 23)
                sum += bytes[i];
        }
    });
    if (!read)
        return kUnreadableSum;
    return (sum & 0xFFFF) + (sum >> 16);
}

// CRC-32 over the first 64 bytes held (file CRC field as zero) and the rest of the file.
bool versionThreeFileCrc(const char* path, const Head& head, uint32_t* crc)
{
    uint8_t first[kMinimumFileSize];
    std::memcpy(first, head.bytes, sizeof first);
    std::memset(first + 24, 0, 4);
    uint32_t value = lib_crc32_large_update(lib_crc32_init(), first, sizeof first);
    const bool read = streamFile(path, kMinimumFileSize, [&value](uint64_t, const uint8_t* bytes, size_t length) {
        value = lib_crc32_large_update(value, bytes, length);
    });
    *crc = lib_crc32_finalize(value);
    return read;
}

// A part whose bytes lie outside the file would make renderings read past it.
bool partInsideFile(uint64_t base, uint64_t offset, uint64_t size, uint64_t file_size)
{
    return base + offset + size <= file_size;
}

// The fixed fields of a version-3 header, in file order.
struct VersionThreeHeader {
    uint32_t header_size = 0;
    uint32_t minor = 0;
    uint32_t device_code = 0;
    uint32_t product_version = 0;
    uint32_t file_crc = 0;
    uint8_t mfgc_id[OVK_ID_SIZE] = {};
    uint32_t part_table = 0;
    uint32_t part_count = 0;
    uint32_t part_size = 0;
    uint32_t model_table = 0;
    uint32_t model_count = 0;
    uint32_t model_size = 0;
    uint32_t header_crc = 0;
};

bool readVersionThreeHeader(const Head& head, VersionThreeHeader* out)
{
    zup_reader fields = zup_reader_make(head.bytes, head.length);
    uint32_t version = 0;
    return zup_reader_skip(&fields, 4) && zup_reader_u32_be(&fields, &out->header_size) &&
           zup_reader_u32_be(&fields, &version) && zup_reader_u32_be(&fields, &out->minor) &&
           zup_reader_u32_be(&fields, &out->device_code) && zup_reader_u32_be(&fields, &out->product_version) &&
           zup_reader_u32_be(&fields, &out->file_crc) && zup_reader_copy(&fields, out->mfgc_id, OVK_ID_SIZE) &&
           zup_reader_u32_be(&fields, &out->part_table) && zup_reader_u32_be(&fields, &out->part_count) &&
           zup_reader_u32_be(&fields, &out->part_size) && zup_reader_u32_be(&fields, &out->model_table) &&
           zup_reader_u32_be(&fields, &out->model_count) && zup_reader_u32_be(&fields, &out->model_size) &&
           zup_reader_u32_be(&fields, &out->header_crc);
}

// CRC-32 over the first header-size bytes held, both CRC fields as zero; false when the header
// is longer than the bytes held.
bool versionThreeHeaderCrc(const Head& head, uint32_t header_size, uint32_t* crc)
{
    uint8_t copy[kLoadBufferSize];
    zup_reader bytes = zup_reader_make(head.bytes, head.length);
    if (!zup_reader_copy(&bytes, copy, header_size))
        return false;
    std::memset(copy + 24, 0, 4);
    std::memset(copy + 60, 0, 4);
    *crc = lib_crc32_finalize(lib_crc32_large_update(lib_crc32_init(), copy, header_size));
    return true;
}

// A table of count descriptors of `size` bytes each at `offset` of the bytes held, as a reader of
// its own; false when it does not lie within them.
bool descriptorTable(const Head& head, uint64_t offset, uint64_t count, uint64_t size, zup_reader* table)
{
    if (count > 0 && size == 0)
        return false;
    const uint64_t length = count * size; // both factors have 32 bits: no wrap
    zup_reader bytes = zup_reader_make(head.bytes, head.length);
    return offset <= head.length && length <= head.length && zup_reader_skip(&bytes, static_cast<size_t>(offset)) &&
           zup_reader_split(&bytes, static_cast<size_t>(length), table);
}

// The table's next descriptor as a reader over a zeroed 16-byte record holding its first
// min(size, 16) bytes: a larger descriptor's trailing bytes are skipped, a smaller one's missing
// fields read as zero.
bool nextDescriptor(zup_reader* table, uint32_t size, uint8_t (&record)[kDescriptorRecord], zup_reader* fields)
{
    zup_reader one;
    std::memset(record, 0, sizeof record);
    if (!zup_reader_split(table, size, &one) ||
        !zup_reader_copy(&one, record, size < kDescriptorRecord ? size : kDescriptorRecord))
        return false;
    *fields = zup_reader_make(record, sizeof record);
    return true;
}

zup_error_t loadVersionThree(ovk_file* file, const char* path, const Head& head)
{
    ovk_header* header = file->header;
    VersionThreeHeader fields;
    if (!readVersionThreeHeader(head, &fields) || fields.header_size > head.length)
        return ZUP_ERR_INVALIDDATA;
    header->device_code = fields.device_code;
    header->product_version = fields.product_version;
    std::memcpy(header->mfgc_id, fields.mfgc_id, OVK_ID_SIZE);
    header->checksum = fields.file_crc;
    header->version_minor = fields.minor;
    header->header_checksum = fields.minor == 0 ? 0 : fields.header_crc;
    uint32_t header_crc = 0;
    if (fields.minor != 0 &&
        (!versionThreeHeaderCrc(head, fields.header_size, &header_crc) || header_crc != fields.header_crc))
        return ZUP_ERR_INVALIDDATA;

    // Both tables lie within the bytes held before anything is attached.
    zup_reader parts;
    zup_reader models;
    if (!descriptorTable(head, fields.part_table, fields.part_count, fields.part_size, &parts) ||
        !descriptorTable(head, fields.model_table, fields.model_count, fields.model_size, &models))
        return ZUP_ERR_INVALIDDATA;

    uint8_t record[kDescriptorRecord];
    for (uint32_t i = 0; i < fields.part_count; ++i) {
        zup_reader part;
        uint32_t part_id = 0;
        uint32_t release = 0;
        uint32_t offset = 0;
        uint32_t size = 0;
        if (!nextDescriptor(&parts, fields.part_size, record, &part) || !zup_reader_u32_be(&part, &part_id) ||
            !zup_reader_u32_be(&part, &release) || !zup_reader_u32_be(&part, &offset) ||
            !zup_reader_u32_be(&part, &size))
            return ZUP_ERR_INVALIDDATA;
        if (!partInsideFile(fields.header_size, offset, size, head.file_size))
            return ZUP_ERR_INVALIDDATA;
        const zup_error_t status = ovk_append_part(file, part_id, release, path, offset, fields.header_size, size, i);
        if (status != ZUP_ERR_SUCCESS)
            return status;
    }
    for (uint32_t i = 0; i < fields.model_count; ++i) {
        zup_reader model;
        uint8_t model_id[OVK_ID_SIZE];
        uint32_t mask = 0;
        if (!nextDescriptor(&models, fields.model_size, record, &model) ||
            !zup_reader_copy(&model, model_id, sizeof model_id) || !zup_reader_skip(&model, 4) ||
            !zup_reader_u32_be(&model, &mask))
            return ZUP_ERR_INVALIDDATA;
        const zup_error_t status = ovk_append_model(file, model_id, mask);
        if (status != ZUP_ERR_SUCCESS)
            return status;
    }

    uint32_t crc = 0;
    if (!versionThreeFileCrc(path, head, &crc) || crc != header->checksum) {
        std::fprintf(stderr, "error: bad checksum: calculated %x, expected %x\n", crc, header->checksum);
        return ZUP_ERR_INVALIDDATA;
    }
    return ZUP_ERR_SUCCESS;
}

zup_error_t loadVersionTwo(ovk_file* file, const char* path, const Head& head)
{
    ovk_header* header = file->header;
    const uint32_t header_size = ovk_be32(head.bytes + 4);
    header->device_code = ovk_be32(head.bytes + 12);
    header->product_version = ovk_be32(head.bytes + 16);
    header->checksum = ovk_be32(head.bytes + 20);
    std::memcpy(header->mfgc_id, OVK_MFGC_ID_ANY, OVK_ID_SIZE);

    const uint32_t sum = versionTwoSum(path);
    if (sum != header->checksum) {
        std::fprintf(stderr, "error: bad checksum: calculated %x, expected %x\n", sum, header->checksum);
        return ZUP_ERR_INVALIDDATA;
    }
    const uint64_t count = ovk_be32(head.bytes + 24);
    zup_reader table;
    if (!descriptorTable(head, kV2TableOffset, count, kV2DescriptorSize, &table))
        return ZUP_ERR_INVALIDDATA;
    for (uint64_t i = 0; i < count; ++i) {
        uint32_t part_id = 0;
        uint32_t offset = 0;
        uint32_t size = 0;
        if (!zup_reader_u32_be(&table, &part_id) || !zup_reader_u32_be(&table, &offset) ||
            !zup_reader_u32_be(&table, &size))
            return ZUP_ERR_INVALIDDATA;
        if (!partInsideFile(header_size, offset, size, head.file_size))
            return ZUP_ERR_INVALIDDATA;
        const zup_error_t status =
            ovk_append_part(file, part_id, 0, path, offset, header_size, size, static_cast<uint32_t>(i));
        if (status != ZUP_ERR_SUCCESS)
            return status;
    }
    // A mask has 32 bits: 32 parts or more take all of them (no shift by 32).
    const uint32_t mask = count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1;
    return ovk_append_model(file, OVK_MODEL_ID_ANY, mask);
}

} // namespace

zup_error_t ovk_load(ovk_file* file, const char* path)
{
    if (!file || !path)
        return ZUP_ERR_INVALIDPARAMETER;
    std::unique_ptr<Head> head(new (std::nothrow) Head{});
    if (!head)
        return ZUP_ERR_NOMEMORY;
    const zup_error_t opened = readHead(path, head.get());
    if (opened != ZUP_ERR_SUCCESS)
        return opened;
    if (head->length < kMinimumFileSize)
        return ZUP_ERR_INVALIDDATA;
    if (std::memcmp(head->bytes, OVK_MAGIC, 4) != 0) {
        std::fprintf(stderr, "error: ovk header doesn't have correct magic number\n");
        return ZUP_ERR_INVALIDPARAMETER;
    }
    if (file->header) {
        std::fprintf(stderr, "error: loading ovk into ovk that already has a header\n");
        return ZUP_ERR_NOMEMORY;
    }
    file->header = new (std::nothrow) ovk_header{};
    if (!file->header)
        return ZUP_ERR_NOMEMORY;
    const uint32_t version = ovk_be32(head->bytes + 8);
    file->header->version = version;
    if (version == 3)
        return loadVersionThree(file, path, *head);
    if (version == 2)
        return loadVersionTwo(file, path, *head);
    std::fprintf(stderr, "unsupported ovk version number: %d/0x%x\n", static_cast<int>(version), version);
    return ZUP_ERR_VERSION;
}
