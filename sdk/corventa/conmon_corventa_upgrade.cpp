// Upgrade status (0x70), the extended upgrade control (0x75) with their source-file and XMODEM
// blocks, the plain upgrade control (0x71), and the upgrade state and error texts.
#include "corventa/conmon_corventa_upgrade.h"

#include "corventa/conmon_corventa_private.h"

using namespace conmon_corventa_detail;

namespace {

// Builds and reads firmware upgrade bodies and turns their state and error numbers into text. The
// status and the extended control share one scheme: a 44-byte fixed part, with blocks and texts
// appended behind it through a size info and found again by u16 offsets. The init call comes
// first, since it clears the fixed part and starts the size info at 44. Setters append a block and
// mark it in the body's valid word only when that succeeded; block readers test version and valid
// bit before they follow the offset. The plain control has a fixed size of 80 bytes and needs no
// size info.
struct ValueText {
    uint32_t value;
    const char* text;
};

// The entry with a null text ends the table. Its value 0 is not looked at, so 0 can also be a real
// entry.
const ValueText k_upgrade_state_str[] = {
    {0, "none"}, {1, "get file"}, {2, "done"}, {3, "fail"}, {4, "write"}, {0, nullptr},
};

// The codes have gaps and are searched, not indexed. New entries go before the closing null text,
// or the search never reaches them.
const ValueText k_upgrade_error_str[] = {
    {0, "none"},
    {0x101, "device code mismatch"},
    {0x102, "manufacturer ID mismatch"},
    {0x103, "model ID mismatch"},
    {0x111, "file malformed"},
    {0x112, "bad CRC"},
    {0x113, "OVK version unsupported"},
    {0x121, "unsupported options"},
    {0x200, "flash error"},
    {0x201, "flash access failed"},
    {0x300, "download error"},
    {0x301, "unknown file"},
    {0x302, "file permission denied"},
    {0x303, "no such server"},
    {0x304, "server access failed"},
    {0x305, "server timeout"},
    {0x306, "unsupported protocol"},
    {0x307, "filename too long"},
    {0x308, "unknown error"},
    {0x309, "illegal operation"},
    {0x30A, "unknown transfer id"},
    {0x30B, "malloc error on device"},
    {0x30C, "flash partition image version unsupported"},
    {0x30D, "permission denied"},
    {0x30E, "upgrade already in progress"},
    {0, nullptr},
};

const char* find(const ValueText* table, uint32_t value)
{
    for (; table->text; ++table) {
        if (table->value == value)
            return table->text;
    }
    // An unknown value gives an empty text instead of NULL, so callers can print the result
    // without a check.
    return "";
}

// Both variable-length bodies end their fixed part here: the status with the 8-byte model ID at
// 36, the control with the u16 offset at 42.
constexpr size_t kFixedSize = 44;
constexpr size_t kBlockSize = 24;
constexpr size_t kXmodemSize = 16;
// The file name field starts at 16 and is 64 bytes wide, which gives 80.
constexpr size_t kPlainControlSize = 80;

// Offsets of the two bodies' fields.
constexpr size_t kStatusValid = 12;
// This field and the two control fields at 40 and 42 hold the u16 offset of a block, not the block
// itself.
constexpr size_t kStatusBlock = 24;
constexpr size_t kControlValid = 8;
constexpr size_t kControlActionsValid = 12;
constexpr size_t kControlActions = 16;
constexpr size_t kControlBlock = 40;
constexpr size_t kControlXmodem = 42;

// Valid bits of a source-file block.
constexpr uint32_t kBlockProtocol = 0x02;
constexpr uint32_t kBlockPort = 0x04;
constexpr uint32_t kBlockAddress = 0x08;
constexpr uint32_t kBlockName = 0x10;
constexpr uint32_t kBlockLength = 0x20;

void orU32(uint8_t* body, size_t offset, uint32_t bits)
{
    // Reads the word back first, so bits set by earlier setters survive. The body must have been
    // initialised, or stray bytes would pass as valid bits.
    putU32(body, offset, u32(body, offset) | bits);
}

// Starts a variable-length upgrade body: head, size info at 44, fixed part cleared.
void startUpgradeBody(uint8_t* body, conmon_corventa_message_size_info* info, uint16_t type, uint32_t delay)
{
    // The caller sets info->max_size beforehand, to a limit or to 0 for the whole buffer; the
    // bytes used are set here.
    conmon_corventa_message_head_initialise(body, type, delay);
    zero(body, 8, kFixedSize - 8);
    (void)init_message_size_info(info, kFixedSize);
}

zup_error_t writeSourceFile(uint8_t* body, conmon_corventa_message_size_info* info,
                            const conmon_corventa_upgrade_file_info* file, size_t field)
{
    uint8_t* block = nullptr;
    // The block is reserved before the name, on a 4-byte boundary as the reader demands. Straight
    // after the init it takes bytes 44 to 67 and the name starts at 68.
    const zup_error_t reserved = offset_allocate(body, info, 3, kBlockSize, body + field, &block);
    if (reserved != ZUP_ERR_SUCCESS)
        return reserved;
    const size_t at = static_cast<size_t>(block - body);
    // Fields without a valid bit are thus sent as 0, not as leftovers in the buffer.
    zero(body, at, kBlockSize);
    uint32_t valid = 0;
    // A zero member means not given: it gets no valid bit, so a reader cannot tell a deliberate 0
    // from a missing value. The same holds for port, address and length.
    if (file->protocol) {
        valid |= kBlockProtocol;
        putU16(body, at + 8, file->protocol);
    }
    if (file->port) {
        valid |= kBlockPort;
        putU16(body, at + 10, file->port);
    }
    if (file->address) {
        valid |= kBlockAddress;
        putAddress(body, at + 12, file->address);
    }
    if (file->file_length) {
        valid |= kBlockLength;
        putU32(body, at + 20, file->file_length);
    }
    zup_error_t result = ZUP_ERR_SUCCESS;
    // NULL means no name, while an empty name is stored as a single NUL and marked valid.
    if (file->file_name) {
        result = offset_allocate_string(body, info, file->file_name, body + at + 18);
        if (result == ZUP_ERR_SUCCESS)
            valid |= kBlockName;
    }
    // Written last because the name bit depends on whether the text fitted. If it did not, the
    // block stays reserved without that bit, and the callers leave their own valid bit unset.
    putU32(body, at, valid);
    return result;
}

zup_error_t readSourceFile(const uint8_t* body, uint32_t length, size_t field, conmon_corventa_upgrade_file_info* out)
{
    *out = conmon_corventa_upgrade_file_info{};
    const uint8_t* block = nullptr;
    // The whole 24-byte block must lie within the received length, so the field reads below need
    // no length checks of their own.
    const zup_error_t found = offset_to_pointer(body, length, u16(body, field), kBlockSize, &block, 3);
    if (found != ZUP_ERR_SUCCESS)
        return found;
    const size_t at = static_cast<size_t>(block - body);
    const uint32_t valid = u32(body, at);
    if (valid & kBlockProtocol)
        out->protocol = u16(body, at + 8);
    if (valid & kBlockPort)
        out->port = u16(body, at + 10);
    if (valid & kBlockAddress)
        out->address = address(body, at + 12);
    if (valid & kBlockLength)
        out->file_length = u32(body, at + 20);
    // The name points into the body and lives only as long as it does. If its offset is bad, the
    // error is returned with the other fields already filled in.
    if (valid & kBlockName)
        return offset_to_string(body, length, u16(body, at + 18), &out->file_name);
    return ZUP_ERR_SUCCESS;
}

} // namespace

const char* conmon_corventa_upgrade_state_to_string(uint16_t state)
{
    return find(k_upgrade_state_str, state);
}

const char* conmon_corventa_upgrade_error_to_string(uint16_t error)
{
    return find(k_upgrade_error_str, error);
}

void conmon_corventa_init_upgrade_status(uint8_t* body, conmon_corventa_message_size_info* info)
{
    startUpgradeBody(body, info, CONMON_CORVENTA_UPGRADE_STATUS, 0);
}

zup_error_t conmon_corventa_upgrade_status_set_source_file(uint8_t* body, conmon_corventa_message_size_info* info,
                                                           const conmon_corventa_upgrade_file_info* file)
{
    if (!body || !info || !file)
        return ZUP_ERR_INVALIDPARAMETER;
    const zup_error_t result = writeSourceFile(body, info, file, kStatusBlock);
    // The valid bit follows the block, so after a failure on a fresh body the reader reports
    // NOTFOUND and does not follow a half-filled block.
    if (result == ZUP_ERR_SUCCESS)
        orU32(body, kStatusValid, 0x08);
    return result;
}

uint16_t conmon_corventa_upgrade_status_get_status(const uint8_t* body)
{
    return u16(body, 8);
}

zup_error_t conmon_corventa_upgrade_status_get_upgrade_status(const uint8_t* body, uint32_t length,
                                                              conmon_corventa_upgrade_status_info* out)
{
    if (!body || !out)
        return ZUP_ERR_INVALIDPARAMETER;
    *out = conmon_corventa_upgrade_status_info{};
    // The state is read for every version. Below 0x0709 the call still succeeds, with the
    // remaining members left at zero.
    out->state = u16(body, 8);
    if (version(body) < 0x0709)
        return ZUP_ERR_SUCCESS;
    // 16 bytes cover the valid word at 12 and the last error at 10, which is why the error needs
    // no length test of its own.
    if (length < 16)
        return ZUP_ERR_TRUNCATED;
    const uint32_t valid = u32(body, kStatusValid);
    if (valid & 0x02)
        out->last_error = u16(body, 10);
    // Each optional group is checked against its own end: 24 for the progress, 36 for the
    // manufacturer ID, 44 for the model ID. With valid bits 0x62 and length 36, the error and the
    // manufacturer ID are filled in before the model ID gives TRUNCATED.
    if (valid & 0x04) {
        if (length < 24)
            return ZUP_ERR_TRUNCATED;
        out->progress_done = u32(body, 16);
        out->progress_total = u32(body, 20);
    }
    if (valid & 0x20) {
        if (length < 36)
            return ZUP_ERR_TRUNCATED;
        std::memcpy(out->manufacturer_id, body + 28, sizeof out->manufacturer_id);
    }
    if (valid & 0x40) {
        if (length < 44)
            return ZUP_ERR_TRUNCATED;
        std::memcpy(out->model_id, body + 36, sizeof out->model_id);
    }
    return ZUP_ERR_SUCCESS;
}

zup_error_t conmon_corventa_upgrade_status_get_source_file_info(const uint8_t* body, uint32_t length,
                                                                conmon_corventa_upgrade_file_info* out)
{
    if (!body || !out)
        return ZUP_ERR_INVALIDPARAMETER;
    *out = conmon_corventa_upgrade_file_info{};
    // VERSION means that the body is too old to carry a source file, NOTFOUND that it could but
    // does not.
    if (version(body) < 0x0709)
        return ZUP_ERR_VERSION;
    if (!(u32(body, kStatusValid) & 0x08))
        return ZUP_ERR_NOTFOUND;
    return readSourceFile(body, length, kStatusBlock, out);
}

zup_error_t conmon_corventa_init_upgrade_control_v3(uint8_t* body, conmon_corventa_message_size_info* info,
                                                    uint32_t congestion_delay)
{
    if (!body || !info)
        return ZUP_ERR_INVALIDPARAMETER;
    startUpgradeBody(body, info, CONMON_CORVENTA_UPGRADE_CONTROL_V3, congestion_delay);
    // Declares both action bits valid while the actions themselves are still 0, so nothing is
    // requested until a setter turns an action on.
    putU32(body, kControlActionsValid, CONMON_CORVENTA_UPGRADE_ACTION_GET | CONMON_CORVENTA_UPGRADE_ACTION_WRITE);
    return ZUP_ERR_SUCCESS;
}

zup_error_t conmon_corventa_upgrade_control_set_source_file(uint8_t* body, conmon_corventa_message_size_info* info,
                                                            const conmon_corventa_upgrade_file_info* file)
{
    if (!body || !info || !file)
        return ZUP_ERR_INVALIDPARAMETER;
    // On failure neither the actions nor the control's valid word is touched.
    const zup_error_t result = writeSourceFile(body, info, file, kControlBlock);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    // A source file always asks for GET, and TFTP adds WRITE. For another protocol, a WRITE turned
    // on earlier stays on, because the bits are added to the present actions.
    uint32_t actions = CONMON_CORVENTA_UPGRADE_ACTION_GET;
    if (file->protocol == CONMON_CORVENTA_UPGRADE_PROTOCOL_TFTP)
        actions |= CONMON_CORVENTA_UPGRADE_ACTION_WRITE;
    conmon_corventa_upgrade_control_message_set_actions_enable(body, actions, true);
    orU32(body, kControlValid, CONMON_CORVENTA_UPGRADE_CONTROL_SOURCE_FILE);
    return ZUP_ERR_SUCCESS;
}

zup_error_t conmon_corventa_upgrade_control_set_xmodem_params(uint8_t* body, conmon_corventa_message_size_info* info,
                                                              const uint8_t* params)
{
    if (!body || !info || !params)
        return ZUP_ERR_INVALIDPARAMETER;
    uint8_t* block = nullptr;
    const zup_error_t result = offset_allocate(body, info, 3, kXmodemSize, body + kControlXmodem, &block);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    // The 16 bytes go in as they are, so the caller supplies them in the body's big-endian order:
    // mode at 0, parameter at 4, and u16 pairs from 8.
    std::memcpy(block, params, kXmodemSize);
    conmon_corventa_upgrade_control_message_set_actions_enable(
        body, CONMON_CORVENTA_UPGRADE_ACTION_GET | CONMON_CORVENTA_UPGRADE_ACTION_WRITE, true);
    orU32(body, kControlValid, CONMON_CORVENTA_UPGRADE_CONTROL_XMODEM);
    return ZUP_ERR_SUCCESS;
}

zup_error_t conmon_corventa_upgrade_control_set_override(uint8_t* body, const uint8_t* manufacturer_id,
                                                         const uint8_t* model_id)
{
    // Each ID is optional: NULL leaves its field and valid bit as they were, and two NULLs still
    // succeed. The IDs stand at 24 and 32 here, but at 28 and 36 in the status.
    if (manufacturer_id) {
        std::memcpy(body + 24, manufacturer_id, 8);
        orU32(body, kControlValid, CONMON_CORVENTA_UPGRADE_CONTROL_MANUFACTURER);
    }
    if (model_id) {
        std::memcpy(body + 32, model_id, 8);
        orU32(body, kControlValid, CONMON_CORVENTA_UPGRADE_CONTROL_MODEL);
    }
    return ZUP_ERR_SUCCESS;
}

void conmon_corventa_upgrade_control_message_set_actions_enable(uint8_t* body, uint32_t bits, bool enable)
{
    const uint32_t actions = u32(body, kControlActions);
    // Changes only the given bits of the actions; the word that says which actions are valid keeps
    // what the init wrote.
    putU32(body, kControlActions, enable ? actions | bits : actions & ~bits);
}

void conmon_corventa_upgrade_control_message_set_actions(uint8_t* body, uint32_t actions)
{
    // Replaces the whole word, including the actions turned on by the source file and XMODEM
    // setters, so it must follow them to have the last say.
    putU32(body, kControlActions, actions);
}

uint32_t conmon_corventa_upgrade_control_message_get_actions(const uint8_t* body)
{
    return u32(body, kControlActions);
}

uint32_t conmon_corventa_upgrade_control_message_get_actions_valid(const uint8_t* body)
{
    return u32(body, kControlActionsValid);
}

zup_error_t conmon_corventa_upgrade_control_get_source_file_info(const uint8_t* body, uint32_t length,
                                                                 conmon_corventa_upgrade_file_info* out)
{
    if (!body || !out)
        return ZUP_ERR_INVALIDPARAMETER;
    *out = conmon_corventa_upgrade_file_info{};
    if (version(body) < 0x0709)
        return ZUP_ERR_VERSION;
    // This flag is in the valid word at 8, not in the actions' valid word at 12.
    if (!(u32(body, kControlValid) & CONMON_CORVENTA_UPGRADE_CONTROL_SOURCE_FILE))
        return ZUP_ERR_NOTFOUND;
    return readSourceFile(body, length, kControlBlock, out);
}

zup_error_t conmon_corventa_upgrade_control_get_xmodem_params(const uint8_t* body, uint32_t length,
                                                              conmon_corventa_upgrade_xmodem_params* out)
{
    if (!body || !out)
        return ZUP_ERR_INVALIDPARAMETER;
    *out = conmon_corventa_upgrade_xmodem_params{};
    // XMODEM blocks need version 0x071A, later than the 0x0709 that is enough for a source file.
    if (version(body) < 0x071A)
        return ZUP_ERR_VERSION;
    if (!(u32(body, kControlValid) & CONMON_CORVENTA_UPGRADE_CONTROL_XMODEM))
        return ZUP_ERR_NOTFOUND;
    const uint8_t* block = nullptr;
    const zup_error_t found = offset_to_pointer(body, length, u16(body, kControlXmodem), kXmodemSize, &block, 3);
    if (found != ZUP_ERR_SUCCESS)
        return found;
    const size_t at = static_cast<size_t>(block - body);
    out->mode = u32(body, at);
    out->parameter = u32(body, at + 4);
    // The output already holds the mode and parameter when this fails, so a caller can still
    // report the mode that was refused.
    if (out->mode < 1 || out->mode > 3)
        return ZUP_ERR_INVALIDDATA;
    out->pairs[0][0] = u16(body, at + 8);
    out->pairs[0][1] = u16(body, at + 10);
    // Modes 1 and 2 use one pair, and the second stays zero in the output; mode 3 uses both.
    if (out->mode == 3) {
        out->pairs[1][0] = u16(body, at + 12);
        out->pairs[1][1] = u16(body, at + 14);
    }
    return ZUP_ERR_SUCCESS;
}

void conmon_corventa_init_upgrade_control(uint8_t* body, uint32_t congestion_delay, uint32_t address_, uint16_t port,
                                          const char* file_name)
{
    conmon_corventa_message_head_initialise(body, CONMON_CORVENTA_UPGRADE_CONTROL, congestion_delay);
    // Starts at 8 to spare the head just written, and clears the rest up to byte 80.
    zero(body, 8, kPlainControlSize - 8);
    putU32(body, 8, address_);
    putU16(body, 12, port);
    // A name longer than 63 characters is cut to keep its NUL, and NULL stores an empty name.
    putText(body, 16, 64, file_name);
}

uint16_t conmon_corventa_upgrade_control_get_size(const uint8_t*)
{
    // The body is not looked at: the full 80 bytes count even for a short or empty file name.
    return kPlainControlSize;
}
