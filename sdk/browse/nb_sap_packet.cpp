// The SAP header checks and the way from a received datagram to its parsed record.
#include "browse/nb_sdp.h"
#include "platform/zup_reader.h"

#include <cstdio>
#include <cstring>

namespace {

// Flags byte: bits 7..5 version, bit 2 message type, bit 1 encrypted, bit 0 compressed.
constexpr uint8_t kVersionShift = 5;
constexpr uint8_t kMessageTypeBit = 0x04;
constexpr uint8_t kEncryptedBit = 0x02;
constexpr uint8_t kCompressedBit = 0x01;

// Filled field by field by read_header and never laid over the datagram, so its padding and
// alignment do not matter.
struct sap_header {
    uint8_t flags;
    uint8_t auth_words;
    uint16_t hash;
    uint32_t source; // network order
};

// The reads follow the order of the header on the wire, and the chain stops at the first one that
// runs out of bytes. The hash is converted from big-endian, while the source is copied as raw
// bytes and so stays in network order.
bool read_header(const uint8_t* datagram, size_t length, sap_header* header)
{
    zup_reader reader = zup_reader_make(datagram, length);
    return zup_reader_u8(&reader, &header->flags) && zup_reader_u8(&reader, &header->auth_words) &&
           zup_reader_u16_be(&reader, &header->hash) && zup_reader_copy(&reader, &header->source, 4);
}

} // namespace

// The second byte counts authentication words of four bytes. With 2 words the text starts at 8 + 8
// + 16 = 32.
zup_error_t get_sdp_buf_offset(const uint8_t* datagram, size_t* offset)
{
    *offset = SAP_HEADER_SIZE + 4u * datagram[1] + SAP_PAYLOAD_TYPE_SIZE;
    return ZUP_ERR_SUCCESS;
}

zup_error_t sanity_check_sap_packet(const uint8_t* datagram, size_t length)
{
    if (!datagram)
        return ZUP_ERR_INVALIDPARAMETER;
    sap_header header{};
    if (length <= SAP_HEADER_SIZE || !read_header(datagram, length, &header))
        return ZUP_ERR_NODATA;
    // The flags byte 0x20 is version 1 and passes, as does 0x24, a deletion; 0x22 is refused as
    // encrypted.
    if ((header.flags >> kVersionShift) != 1 || (header.flags & (kEncryptedBit | kCompressedBit)))
        return ZUP_ERR_NOTSUPPORTED;
    if (header.hash == 0 || header.source == 0)
        return ZUP_ERR_INVALIDDATA;
    // The length comes first: with up to 255 words of authentication data the payload type may
    // lie past the datagram.
    size_t text_offset = 0;
    (void)get_sdp_buf_offset(datagram, &text_offset);
    // With 255 words the offset is 8 + 1020 + 16 = 1044. An offset equal to the length is refused
    // as well, since no text would be left.
    if (text_offset >= length)
        return ZUP_ERR_INVALIDDATA;
    zup_reader reader = zup_reader_make(datagram, length);
    char payload_type[SAP_PAYLOAD_TYPE_SIZE];
    // Goes back from the text to the payload type just before it. The comparison covers all 16
    // bytes, so the closing NUL must be present too.
    if (!zup_reader_skip(&reader, text_offset - SAP_PAYLOAD_TYPE_SIZE) ||
        !zup_reader_copy(&reader, payload_type, sizeof payload_type) ||
        std::memcmp(payload_type, SAP_PAYLOAD_TYPE, sizeof payload_type) != 0)
        return ZUP_ERR_INVALIDDATA;
    return ZUP_ERR_SUCCESS;
}

// Leaves the descriptor alone, and leaves the whole record alone if the header cannot be read.
void populate_sap_params(const uint8_t* datagram, sdp_parsed_structure* parsed)
{
    sap_header header{};
    if (!read_header(datagram, SAP_HEADER_SIZE, &header))
        return;
    parsed->message_type = (header.flags & kMessageTypeBit) ? SAP_MESSAGE_TYPE_DELETION : SAP_MESSAGE_TYPE_ANNOUNCEMENT;
    parsed->message_id_hash = header.hash;
    parsed->originating_source = header.source;
}

zup_error_t get_sdp_parsed_structure(uint8_t* datagram, size_t length, sdp_parsed_structure* parsed)
{
    if (!datagram || !parsed)
        return ZUP_ERR_INVALIDPARAMETER;
    // This must come before the offset is used: it establishes that the text offset is below the
    // length, so the subtraction further down cannot wrap. The different refusals all become
    // INVALIDDATA here.
    if (sanity_check_sap_packet(datagram, length) != ZUP_ERR_SUCCESS) {
        std::printf("%s : sanity check error\n", __func__);
        return ZUP_ERR_INVALIDDATA;
    }
    *parsed = sdp_parsed_structure{};
    populate_sap_params(datagram, parsed);
    size_t text_offset = 0;
    (void)get_sdp_buf_offset(datagram, &text_offset);
    // The text is not copied; the SDP reader cuts it up inside the caller's datagram.
    char* text = reinterpret_cast<char*>(datagram + text_offset);
    if (sdp_message_read(&parsed->descriptor, text, length - text_offset) != ZUP_ERR_SUCCESS)
        return ZUP_ERR_NOTSUPPORTED;
    return ZUP_ERR_SUCCESS;
}
