// Rendering a file object as version 1 or version 3. Every step reports its failure: a rendering
// that lost bytes must never be served as if it were sound.
#include "ovkfile/lib_crc32.h"
#include "ovkfile/ovk_private.h"

#include <cerrno>
#include <initializer_list>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Version 1 has a magic and five words (4 + 20 bytes), then three words per part. Version 3 uses
// 16 bytes both for a part (four words) and for a model (an id and two words).
constexpr size_t kV1HeaderSize = 24;
constexpr size_t kV1DescriptorSize = 12;
constexpr size_t kV3HeaderSize = 64;
constexpr size_t kV3DescriptorSize = 16;

// The mapped system error of a failed stream call; SYSTEM when the call set no error number.
zup_error_t streamFailure()
{
    // The check for 0 matters because the error table maps 0 to SUCCESS, which would turn a failed
    // call into a good one. Callers clear errno just before the stream call, so that an older
    // error is not reported.
    return errno != 0 ? zup_error_get_last() : ZUP_ERR_SYSTEM;
}

zup_error_t writeBytes(FILE* stream, const void* bytes, size_t length)
{
    errno = 0;
    return std::fwrite(bytes, 1, length, stream) == length ? ZUP_ERR_SUCCESS : streamFailure();
}

zup_error_t writeWord(FILE* stream, uint32_t value)
{
    uint8_t bytes[4];
    ovk_put_be32(bytes, value);
    return writeBytes(stream, bytes, sizeof bytes);
}

zup_error_t writeWords(FILE* stream, std::initializer_list<uint32_t> values)
{
    for (uint32_t value : values) {
        const zup_error_t status = writeWord(stream, value);
        if (status != ZUP_ERR_SUCCESS)
            return status;
    }
    return ZUP_ERR_SUCCESS;
}

// Copies size bytes of the part from its source; a source shorter than its part is TRUNCATED.
zup_error_t copyPart(const ovk_part_descriptor* part, FILE* stream)
{
    // An empty part needs no source, so it passes even without a path.
    if (part->size == 0)
        return ZUP_ERR_SUCCESS;
    if (!part->path)
        return ZUP_ERR_NOTFOUND;
    FILE* source = std::fopen(part->path, "rb");
    if (!source)
        return ZUP_ERR_NOTFOUND;
    zup_error_t status = ZUP_ERR_SUCCESS;
    errno = 0;
    // The stored offset counts from the end of the source file's header, which base adds back:
    // base 96 and offset 4096 seek to 4192. An added part has base 0 and its offset counts from
    // the start of its file.
    if (fseeko(source, static_cast<off_t>(part->base) + part->offset, SEEK_SET) != 0)
        status = streamFailure();
    uint8_t block[OVK_COPY_BLOCK];
    uint64_t left = part->size;
    while (status == ZUP_ERR_SUCCESS && left > 0) {
        const size_t want = left < sizeof block ? static_cast<size_t>(left) : sizeof block;
        errno = 0;
        const size_t got = std::fread(block, 1, want, source);
        // A short read is not yet an error, as the loop asks again for the rest; only a read of
        // nothing ends it, and ferror then tells a failed read from an early end.
        if (got == 0) {
            status = std::ferror(source) ? streamFailure() : ZUP_ERR_TRUNCATED;
            break;
        }
        status = writeBytes(stream, block, got);
        left -= got;
    }
    // Failures inside the loop leave through status rather than a return, so the source is closed
    // on every path from here on.
    std::fclose(source);
    return status;
}

// Writes the data in list order without gaps, which is what the running offsets in both descriptor
// tables assume. The first failing part stops the copy.
zup_error_t copyParts(const ovk_file* file, FILE* stream)
{
    for (const ovk_part_descriptor* part = file->parts; part; part = part->next) {
        const zup_error_t status = copyPart(part, stream);
        if (status != ZUP_ERR_SUCCESS)
            return status;
    }
    return ZUP_ERR_SUCCESS;
}

zup_error_t seekStart(FILE* stream)
{
    errno = 0;
    return fseeko(stream, 0, SEEK_SET) == 0 ? ZUP_ERR_SUCCESS : streamFailure();
}

// Reads exactly length bytes from the stream's start.
zup_error_t readBack(FILE* stream, uint8_t* bytes, size_t length)
{
    zup_error_t status = seekStart(stream);
    if (status != ZUP_ERR_SUCCESS)
        return status;
    errno = 0;
    if (std::fread(bytes, 1, length, stream) != length)
        return std::ferror(stream) ? streamFailure() : ZUP_ERR_TRUNCATED;
    return ZUP_ERR_SUCCESS;
}

// Puts a CRC into the first 64 bytes of the stream at position.
zup_error_t storeWord(FILE* stream, size_t position, uint32_t value)
{
    // The whole 64-byte block is read, patched and written back, so position + 4 must not exceed
    // 64. The stream must allow both reading and writing, and the seek between the two is required
    // by C streams when the direction changes.
    uint8_t first[kV3HeaderSize];
    zup_error_t status = readBack(stream, first, sizeof first);
    if (status != ZUP_ERR_SUCCESS)
        return status;
    ovk_put_be32(first + position, value);
    status = seekStart(stream);
    if (status != ZUP_ERR_SUCCESS)
        return status;
    return writeBytes(stream, first, sizeof first);
}

// CRC-32 of the first `length` bytes of the stream (the whole stream for UINT64_MAX).
zup_error_t streamCrc(FILE* stream, uint64_t length, uint32_t* crc)
{
    // The seek also lets reading follow the writes made before on the same stream.
    zup_error_t status = seekStart(stream);
    if (status != ZUP_ERR_SUCCESS)
        return status;
    uint8_t block[OVK_COPY_BLOCK];
    uint32_t value = lib_crc32_init();
    uint64_t left = length;
    while (left > 0) {
        const size_t want = left < sizeof block ? static_cast<size_t>(left) : sizeof block;
        errno = 0;
        const size_t got = std::fread(block, 1, want, stream);
        if (got == 0) {
            if (std::ferror(stream))
                return streamFailure();
            // Reaching the end is the normal finish only for the whole stream; with a given length
            // it means that bytes are missing. The result is left untouched on failure.
            if (length != UINT64_MAX)
                return ZUP_ERR_TRUNCATED;
            break;
        }
        value = lib_crc32_large_update(value, block, got);
        left -= got;
    }
    *crc = lib_crc32_finalize(value);
    return ZUP_ERR_SUCCESS;
}

} // namespace

// Needs only a writable stream, as nothing is read back. Models, release versions and the
// manufacturing id have no place in this layout and are left out.
zup_error_t ovk_render_v1(const ovk_file* file, FILE* stream)
{
    if (!file || !file->header || !stream)
        return ZUP_ERR_INVALIDPARAMETER;
    const uint32_t count = ovk_count_parts(file);
    const ovk_header* header = file->header;
    zup_error_t status = writeBytes(stream, OVK_MAGIC, 4);
    // The first word is the header size with its descriptors, 24 + 12 * 2 = 48 for two parts.
    if (status == ZUP_ERR_SUCCESS)
        status = writeWords(stream, {static_cast<uint32_t>(kV1HeaderSize + kV1DescriptorSize * count), 1,
                                     header->device_code, header->product_version, count});
    // Offsets count from the end of the header, so parts of 100 and 50 bytes get 0 and 100.
    uint32_t running = 0;
    for (const ovk_part_descriptor* part = file->parts; status == ZUP_ERR_SUCCESS && part; part = part->next) {
        status = writeWords(stream, {part->part_id, running, part->size});
        running += part->size;
    }
    if (status == ZUP_ERR_SUCCESS)
        status = copyParts(file, stream);
    // A write the stream still buffers fails only when it is flushed.
    errno = 0;
    if (status == ZUP_ERR_SUCCESS && std::fflush(stream) != 0)
        status = streamFailure();
    return status;
}

// Writes everything with both CRC fields at 0, then reads the stream back to fill them in. The
// stream must be seekable, readable and empty at the start, since the CRC passes begin at position
// 0 and the file CRC runs to the end. The checksums in the file object are updated too.
zup_error_t ovk_render_v3(ovk_file* file, FILE* stream)
{
    if (!file || !file->header || !stream)
        return ZUP_ERR_INVALIDPARAMETER;
    ovk_header* header = file->header;
    const uint32_t parts = ovk_count_parts(file);
    const uint32_t models = ovk_count_models(file);
    // Computed in 64 bits so that large counts cannot wrap before the check, as the size field
    // holds only 32. Two parts and one model give 64 + 16 * 3 = 112.
    const uint64_t header_size = kV3HeaderSize + kV3DescriptorSize * (static_cast<uint64_t>(parts) + models);
    if (header_size > UINT32_MAX)
        return ZUP_ERR_RANGE;

    zup_error_t status = writeBytes(stream, OVK_MAGIC, 4);
    // The final 0 lands at byte 24, the place of the file CRC.
    if (status == ZUP_ERR_SUCCESS)
        status = writeWords(
            stream, {static_cast<uint32_t>(header_size), 3, 1, header->device_code, header->product_version, 0});
    if (status == ZUP_ERR_SUCCESS)
        status = writeBytes(stream, header->mfgc_id, OVK_ID_SIZE);
    // The part table starts right after the fixed 64 bytes and the model table right after the
    // parts, at 96 for two parts. The last 0 is the header CRC field at byte 60.
    if (status == ZUP_ERR_SUCCESS)
        status = writeWords(stream, {static_cast<uint32_t>(kV3HeaderSize), parts, kV3DescriptorSize,
                                     static_cast<uint32_t>(kV3HeaderSize + kV3DescriptorSize * parts), models,
                                     kV3DescriptorSize, 0});
    uint32_t running = 0;
    for (const ovk_part_descriptor* part = file->parts; status == ZUP_ERR_SUCCESS && part; part = part->next) {
        status = writeWords(stream, {part->part_id, part->release_version, running, part->size});
        running += part->size;
    }
    for (const ovk_model_descriptor* model = file->models; status == ZUP_ERR_SUCCESS && model; model = model->next) {
        status = writeBytes(stream, model->model_id, OVK_ID_SIZE);
        if (status == ZUP_ERR_SUCCESS)
            status = writeWords(stream, {0, model->part_mask});
    }
    if (status == ZUP_ERR_SUCCESS)
        status = copyParts(file, stream);

    // The header CRC covers the whole header, however long (both CRC fields still 0).
    uint32_t header_crc = 0;
    if (status == ZUP_ERR_SUCCESS)
        status = streamCrc(stream, header_size, &header_crc);
    if (status == ZUP_ERR_SUCCESS)
        status = storeWord(stream, 60, header_crc);
    if (status == ZUP_ERR_SUCCESS)
        header->header_checksum = header_crc;
    uint32_t file_crc = 0;
    // This must follow the storing of the header CRC, because the file CRC covers that value while
    // its own field is still 0. In the other order the header CRC would change bytes already
    // summed.
    if (status == ZUP_ERR_SUCCESS)
        status = streamCrc(stream, UINT64_MAX, &file_crc);
    if (status == ZUP_ERR_SUCCESS)
        status = storeWord(stream, 24, file_crc);
    if (status == ZUP_ERR_SUCCESS)
        header->checksum = file_crc;
    errno = 0;
    // Flushes even after a failure, but the earlier error is the one returned.
    const bool flushed = std::fflush(stream) == 0;
    if (status != ZUP_ERR_SUCCESS)
        return status;
    return flushed ? ZUP_ERR_SUCCESS : streamFailure();
}
