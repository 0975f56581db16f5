/*
 * Builds and reads TFTP read requests and error messages in a caller's message buffer, and
 * translates between SDK and TFTP error codes. The builders write the opcode and the fields behind
 * it, then set length to the bytes used. The parser works from that length and copies nothing,
 * returning pointers into the message. One table serves both directions of the error translation.
 */
#include "tftp/zup_tftp_message.h"

#include "platform/zup_reader.h"

#include <cstring>
#include <strings.h>

namespace {

struct ErrorRow {
    int tftp;
    zup_error_t sdk;
};

// Both lookups stop at the row with code 8 before comparing it, so a new row must stand ahead of
// it.
const ErrorRow ZUP_TFTP_ERROR_MAP[] = {
    {0, ZUP_ERR_SYSTEM},  {1, ZUP_ERR_NOTFOUND},     {2, ZUP_ERR_ACCES},
    {3, ZUP_ERR_NOBUFS},  {4, ZUP_ERR_NOTSUPPORTED}, {5, ZUP_ERR_INVALIDDATA},
    {6, ZUP_ERR_ALREADY}, {7, ZUP_ERR_POLICY},       {8, ZUP_ERR_SUCCESS}, // ends the table
};

// The position in the list is the mode number, so the order matters.
const char* const kModeNames[] = {"netascii", "octet", "mail"};
const char* const ZUP_TFTP_REQUEST_STATE_NAMES[] = {"NONE", "SENDING", "COMPLETED", "ERROR"};

// High byte first, as TFTP sends it: 0x1234 becomes 12 34.
void putU16(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

} // namespace

// The first matching row wins; a code without a row, ZUP_ERR_SUCCESS included, becomes 0.
int zup_error_to_tftp_error(zup_error_t code)
{
    for (const ErrorRow& row : ZUP_TFTP_ERROR_MAP) {
        if (row.tftp == 8)
            break;
        if (row.sdk == code)
            return row.tftp;
    }
    return 0;
}

zup_error_t zup_error_from_tftp_error(int tftp_code)
{
    for (const ErrorRow& row : ZUP_TFTP_ERROR_MAP) {
        if (row.tftp == 8)
            break;
        if (row.tftp == tftp_code)
            return row.sdk;
    }
    return ZUP_ERR_SYSTEM;
}

const char* zup_tftp_mode_to_string(int mode)
{
    return mode >= 0 && mode < 3 ? kModeNames[mode] : "???";
}

const char* zup_tftp_request_state_to_string(int state)
{
    return state >= 0 && state < 4 ? ZUP_TFTP_REQUEST_STATE_NAMES[state] : "???";
}

// 0 stands for a message too short to hold an opcode.
uint16_t zup_tftp_message_opcode(const zup_tftp_message* message)
{
    if (!message || message->length < 2)
        return 0;
    return static_cast<uint16_t>(message->data[0] << 8 | message->data[1]);
}

zup_error_t zup_tftp_init_read_request(zup_tftp_message* message, const char* name, int mode)
{
    if (!message || !name || name[0] == '\0' || mode < 0 || mode >= 3)
        return ZUP_ERR_INVALIDPARAMETER;
    const size_t length = std::strlen(name);
    // Checked before the first write, so a refused name leaves the message as it was.
    if (length >= ZUP_TFTP_NAME_SIZE - 1)
        return ZUP_ERR_INVALIDDATA;
    putU16(message->data, ZUP_TFTP_OPCODE_RRQ);
    std::memcpy(message->data + 2, name, length + 1);
    std::memcpy(message->data + 2 + length + 1, "octet", 6);
    // 9 is the opcode (2), the name's terminator (1) and "octet" with its terminator (6); the name
    // "boot" makes 13 bytes.
    message->length = static_cast<uint32_t>(length + 9);
    return ZUP_ERR_SUCCESS;
}

// The name points into the message and lasts only as long as its data. Either output may be null,
// and neither is written on failure. The opcode is not looked at here.
zup_error_t zup_tftp_parse_read_request(const zup_tftp_message* message, const char** name, int* mode)
{
    if (!message)
        return ZUP_ERR_INVALIDPARAMETER;
    if (message->length < 6 || message->length > ZUP_TFTP_MESSAGE_SIZE)
        return ZUP_ERR_INVALIDDATA;
    zup_reader reader = zup_reader_make(message->data + 2, message->length - 2);
    const void* name_end = std::memchr(reader.at, '\0', reader.left);
    if (!name_end)
        return ZUP_ERR_INVALIDDATA;
    const char* name_text = reinterpret_cast<const char*>(reader.at);
    if (!zup_reader_skip(&reader, static_cast<size_t>(static_cast<const uint8_t*>(name_end) - reader.at) + 1))
        return ZUP_ERR_INVALIDDATA;
    // Finding this terminator inside the message is what keeps strcasecmp below from running past
    // its end. Bytes after it are ignored.
    const void* mode_end = std::memchr(reader.at, '\0', reader.left);
    if (!mode_end)
        return ZUP_ERR_INVALIDDATA;
    const char* mode_text = reinterpret_cast<const char*>(reader.at);
    int found = -1;
    for (int i = 0; i < 3; ++i) {
        if (strcasecmp(mode_text, kModeNames[i]) == 0)
            found = i;
    }
    if (found < 0)
        return ZUP_ERR_INVALIDDATA;
    if (name)
        *name = name_text;
    if (mode)
        *mode = found;
    return ZUP_ERR_SUCCESS;
}

zup_error_t zup_tftp_init_error_message(zup_tftp_message* message, zup_error_t code, const char* text)
{
    if (!message)
        return ZUP_ERR_INVALIDPARAMETER;
    putU16(message->data, ZUP_TFTP_OPCODE_ERROR);
    putU16(message->data + 2, static_cast<uint16_t>(zup_error_to_tftp_error(code)));
    message->length = 4;
    if (text && text[0] != '\0') {
        // Room is kept for the 4 header bytes and the terminator, so a longer text is cut to fit.
        // The text "no" gives a length of 4 + 3 = 7.
        const size_t limit = ZUP_TFTP_MESSAGE_SIZE - 4 - 1;
        const size_t length = strnlen(text, limit);
        std::memcpy(message->data + 4, text, length);
        message->data[4 + length] = '\0';
        message->length += static_cast<uint32_t>(length + 1);
    }
    return ZUP_ERR_SUCCESS;
}
