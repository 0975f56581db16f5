// Clocking status (type 0x20) with its extension block and second extension of per-port records,
// and the clocking control (type 0x21).
#include "corventa/conmon_corventa.h"

#include "corventa/conmon_corventa_private.h"

using namespace conmon_corventa_detail;

namespace {

// Lays out and reads the clocking status, and builds the clocking control. A status chains its
// parts by offsets: port entries, then the extension block, then a pair of words leading to the
// second extension's header, which in turn gives the offset of the per-port records. Readers
// follow that chain again on each call and check the version first, so a field the sender's
// version lacks yields a default. A control pairs each value with a bit in one of two masks, at
// offsets 8 and 32, which init must clear before a setter runs.
constexpr uint16_t kOldLayout = 0x0100;
constexpr size_t kPortEntrySize = 4;
constexpr size_t kExtensionSize = 32;
// Fields of a record: flags at 0, port id at 2, PTP version at 4, transport layer at 5, path type
// at 6, interface index at 8 (u32), state at 12. From version 0x071F the word at 14 tells which
// flags are reported.
constexpr size_t kRecordSize = 16;
constexpr size_t kControlSize = 40;
constexpr uint16_t kNoV2PortState = 10;

// Clock flags of the extension block and the port flags of a per-port record.
constexpr uint16_t kUnicastDelayRequests = 0x0001;
constexpr uint16_t kMulticastPorts = 0x0002;
constexpr uint16_t kSlaveOnly = 0x0004;

// The extension block's offset, or 0 when the body has none.
size_t extension(const uint8_t* body)
{
    // Offset 0 is inside the message head, so it can never be a real block and serves as the
    // "none" value.
    return version(body) >= 0x0400 ? u16(body, 46) : 0;
}

// The second extension's header offset, or 0 when the body has none.
size_t secondExtension(const uint8_t* body)
{
    // The two words at ext + 32 and ext + 34 lie directly behind the 32-byte extension block. The
    // second one must be non-zero for the first to count as an offset.
    const size_t ext = extension(body);
    if (version(body) < 0x071C || ext == 0 || u16(body, ext + 34) == 0)
        return 0;
    return u16(body, ext + 32);
}

size_t portsAt(const uint8_t* body)
{
    return version(body) == kOldLayout ? 24 : 48;
}

// The offset of a per-port record handed out by this library, or SIZE_MAX for NULL or a record
// that does not lie wholly inside the buffer.
size_t recordAt(const uint8_t* body, const uint8_t* record)
{
    const size_t offset = offsetOf(body, record);
    // SIZE_MAX has to be tested first: adding 16 to it would wrap to 15 and pass the bounds check.
    return offset != SIZE_MAX && offset + kRecordSize <= kBodySize ? offset : SIZE_MAX;
}

// An unusable record reads as 0, which looks the same as a stored 0. Callers that must tell them
// apart check recordAt or the pointer first.
uint16_t recordU16(const uint8_t* body, const uint8_t* record, size_t field)
{
    const size_t offset = recordAt(body, record);
    return offset == SIZE_MAX ? 0 : u16(body, offset + field);
}

uint8_t recordU8(const uint8_t* body, const uint8_t* record, size_t field)
{
    const size_t offset = recordAt(body, record);
    return offset == SIZE_MAX ? 0 : u8(body, offset + field);
}

// The word at 32 says which settings the message carries, the word at 34 their values. Switching
// 0x0004 off therefore sets it in the first word and clears it in the second; a setting never
// touched stays absent from both masks' point of view at 32.
void setPortBit(uint8_t* body, uint16_t bit, bool on)
{
    putU16(body, 32, static_cast<uint16_t>(u16(body, 32) | bit));
    const uint16_t flags = u16(body, 34);
    putU16(body, 34, static_cast<uint16_t>(on ? flags | bit : flags & ~bit));
}

void setClockBit(uint8_t* body, uint16_t bit)
{
    putU16(body, 8, static_cast<uint16_t>(u16(body, 8) | bit));
}

} // namespace

// Returns the total size, which is also the offset to pass to
// conmon_corventa_init_clocking_status_ext2. With 2 ports the entries start at 48, the extension
// block at 48 + 8 = 56, and the result is 88. The entries and the block are zeroed for the caller
// to fill through the two optional outputs.
uint16_t conmon_corventa_init_clocking_status(uint8_t* body, uint16_t num_ports, uint8_t** ports, uint8_t** ext)
{
    const size_t extAt = 48 + kPortEntrySize * num_ports;
    zero(body, 8, extAt + kExtensionSize - 8);
    conmon_corventa_message_head_initialise(body, CONMON_CORVENTA_CLOCKING_STATUS, 0);
    putU16(body, 44, num_ports);
    putU16(body, 46, static_cast<uint16_t>(extAt));
    if (ports)
        *ports = body + 48;
    // The block's pointer is handed out only if all 32 bytes fit the body, so the caller must
    // check it for NULL before writing.
    if (ext)
        *ext = extAt + kExtensionSize <= kBodySize ? body + extAt : nullptr;
    return static_cast<uint16_t>(extAt + kExtensionSize);
}

// Appends the second extension at the size returned by the status init and returns the new size.
// From offset 88 with 3 records, the pair at 88 holds 92 and 4, the header at 92 holds the count 3
// and the records offset 100, and the result is 100 + 48 = 148. Without a header output nothing is
// written and the size stays as it was.
uint16_t conmon_corventa_init_clocking_status_ext2(uint8_t* body, uint16_t num_records, uint16_t offset,
                                                   uint8_t** header, uint8_t** records)
{
    if (!header)
        return offset;
    putU16(body, offset, static_cast<uint16_t>(offset + 4));
    putU16(body, offset + 2, 4);
    *header = offset + 12u <= kBodySize ? body + offset + 4 : nullptr;
    // Without a records output only the leading pair is written; the eight header bytes are left
    // as they are.
    if (!records)
        return static_cast<uint16_t>(offset + 12);
    putU16(body, offset + 4, num_records);
    putU16(body, offset + 6, 0);
    putU16(body, offset + 8, static_cast<uint16_t>(offset + 12));
    putU16(body, offset + 10, kRecordSize);
    const size_t end = offset + 12 + kRecordSize * num_records;
    zero(body, offset + 12, kRecordSize * num_records);
    *records = end <= kBodySize ? body + offset + 12 : nullptr;
    return static_cast<uint16_t>(end);
}

uint16_t conmon_corventa_clocking_status_get_clock_state(const uint8_t* body)
{
    return u16(body, 8);
}

uint16_t conmon_corventa_clocking_status_get_servo_state(const uint8_t* body)
{
    return u16(body, 10);
}

uint16_t conmon_corventa_clocking_status_get_clock_source(const uint8_t* body)
{
    return u16(body, 12);
}

int conmon_corventa_clocking_status_is_clock_preferred(const uint8_t* body)
{
    return u8(body, 14) != 0;
}

uint8_t conmon_corventa_clocking_status_get_clock_stratum(const uint8_t* body)
{
    return u8(body, 15);
}

uint32_t conmon_corventa_clocking_status_get_drift(const uint8_t* body)
{
    return u32(body, 16);
}

// The three ids lie 8 bytes apart at 20, 28 and 36, ending at the port count at 44. Version 0x0100
// keeps its port count and entries in that area, hence the version check.
const uint8_t* conmon_corventa_clocking_status_get_uuid(const uint8_t* body)
{
    return version(body) >= 0x0200 ? body + 20 : nullptr;
}

const uint8_t* conmon_corventa_clocking_status_get_master_uuid(const uint8_t* body)
{
    return version(body) >= 0x0200 ? body + 28 : nullptr;
}

const uint8_t* conmon_corventa_clocking_status_get_grandmaster_uuid(const uint8_t* body)
{
    return version(body) >= 0x0200 ? body + 36 : nullptr;
}

uint32_t conmon_corventa_clocking_status_get_max_drift(const uint8_t* body)
{
    const size_t ext = extension(body);
    return ext ? u32(body, ext + 4) : 0;
}

uint16_t conmon_corventa_clocking_status_get_capabilities(const uint8_t* body)
{
    const size_t ext = extension(body);
    return ext ? u16(body, ext) : 0;
}

uint16_t conmon_corventa_clocking_status_get_subdomain_index(const uint8_t* body)
{
    const size_t ext = extension(body);
    return ext ? u16(body, ext + 2) : 0;
}

// Same value as the index getter, under a second name.
uint16_t conmon_corventa_clocking_status_get_subdomain(const uint8_t* body)
{
    return conmon_corventa_clocking_status_get_subdomain_index(body);
}

// NULL when there is no extension block. The name takes bytes 12 to 27 of the block, just before
// the mute flags at 28.
const char* conmon_corventa_clocking_status_get_subdomain_name(const uint8_t* body)
{
    const size_t ext = extension(body);
    return ext ? text(body, ext + 12, 16, true) : nullptr;
}

int conmon_corventa_clocking_status_get_unicast_delay_requests(const uint8_t* body)
{
    const size_t ext = extension(body);
    const uint16_t v = version(body);
#if ZUP_REFLASHER_BUILD
    // From 0x071F the device reports unicast delay requests per port only.
    const bool devicewide = v >= 0x0603 && v < 0x071F;
#else
    // Version 0x071F still reads the device-wide bit here, while the other build returns 0 for it
    // and relies on the per-port flag.
    const bool devicewide = v >= 0x0603;
#endif
    return ext && devicewide ? (u16(body, ext + 10) & kUnicastDelayRequests) != 0 : 0;
}

// Defaults to 1, unlike the neighbouring flags: a body without the block or older than 0x060B
// counts as having multicast ports enabled.
int conmon_corventa_clocking_status_get_multicast_ports_enabled(const uint8_t* body)
{
    const size_t ext = extension(body);
    return ext && version(body) >= 0x060B ? (u16(body, ext + 10) & kMulticastPorts) != 0 : 1;
}

int conmon_corventa_clocking_status_get_slave_only_enabled(const uint8_t* body)
{
    const size_t ext = extension(body);
    return ext && version(body) >= 0x0717 ? (u16(body, ext + 10) & kSlaveOnly) != 0 : 0;
}

uint16_t conmon_corventa_clocking_status_get_mute_flags(const uint8_t* body)
{
    const size_t ext = extension(body);
    return ext && version(body) >= 0x0704 ? u16(body, ext + 28) : 0;
}

uint16_t conmon_corventa_clocking_status_get_ext_wc_state(const uint8_t* body)
{
    const size_t ext = extension(body);
    return ext && version(body) >= 0x0705 ? u16(body, ext + 30) : 0;
}

// In version 0x0100 the count sits at 20, where later layouts keep the first id.
uint16_t conmon_corventa_clocking_status_num_ports(const uint8_t* body)
{
    return u16(body, version(body) == kOldLayout ? 20 : 44);
}

// Entry 2 is at 48 + 8 = 56, or at 24 + 8 = 32 in version 0x0100. These 4-byte entries are read
// with conmon_corventa_port_status_get_port_state, not with the getters that take a record.
const uint8_t* conmon_corventa_clocking_status_port_at_index(const uint8_t* body, uint16_t index)
{
    if (index >= conmon_corventa_clocking_status_num_ports(body))
        return nullptr;
    return at(body, portsAt(body) + kPortEntrySize * index, kPortEntrySize);
}

// Counts the 16-byte records, not the 4-byte entries. It is 0 without a second extension, so loops
// over the records simply do not run.
uint16_t conmon_corventa_clocking_status_total_num_ports(const uint8_t* body)
{
    const size_t header = secondExtension(body);
    return header ? u16(body, header) : 0;
}

// The header's first word bounds the index and its word at 4 gives the start of the records. With
// records at 100, index 2 is at 132.
const uint8_t* conmon_corventa_port_status_ext2_get_port_at_index(const uint8_t* body, uint16_t index)
{
    const size_t header = secondExtension(body);
    if (!header)
        return nullptr;
    const size_t records = u16(body, header + 4);
    if (records == 0 || index >= u16(body, header))
        return nullptr;
    return at(body, records + kRecordSize * index, kRecordSize);
}

// Searches in stored order, so the first of several records with the same id wins.
const uint8_t* conmon_corventa_port_status_ext2_get_port_at_port_id(const uint8_t* body, uint16_t port_id)
{
    const size_t header = secondExtension(body);
    if (!header || u16(body, header + 4) == 0)
        return nullptr;
    const uint16_t total = u16(body, header);
    for (uint16_t i = 0; i < total; ++i) {
        const uint8_t* record = conmon_corventa_port_status_ext2_get_port_at_index(body, i);
        // Without this check an unreadable record would yield port id 0 and falsely match a search
        // for port 0.
        if (!record)
            return nullptr; // the records run past the buffer: no further one can be read
        if (conmon_corventa_clocking_status_get_port_id(body, record) == port_id)
            return record;
    }
    return nullptr;
}

// Returns the state of the first record with path type 1 and PTP version 2, and ignores later
// matches. The result is 10 when none matches, which keeps "no such port" apart from a stored
// state of 0.
uint16_t conmon_corventa_clocking_status_get_v2_port_state(const uint8_t* body)
{
    const uint16_t total = conmon_corventa_clocking_status_total_num_ports(body);
    for (uint16_t i = 0; i < total; ++i) {
        const uint8_t* record = conmon_corventa_port_status_ext2_get_port_at_index(body, i);
        if (!record)
            break;
        if (conmon_corventa_clocking_status_get_port_path_type(body, record) == 1 &&
            conmon_corventa_clocking_status_get_port_ptp_version(body, record) == 2)
            return conmon_corventa_clocking_status_get_port_state(body, record);
    }
    return kNoV2PortState;
}

// Reads the entry directly, high byte first, so 0x00 0x09 gives 9. There is no NULL check: the
// caller must test the result of conmon_corventa_clocking_status_port_at_index first.
uint16_t conmon_corventa_port_status_get_port_state(const uint8_t* port)
{
    return static_cast<uint16_t>(port[0] << 8 | port[1]);
}

uint16_t conmon_corventa_clocking_status_get_port_state(const uint8_t* body, const uint8_t* record)
{
    return recordU16(body, record, 12);
}

uint16_t conmon_corventa_clocking_status_get_port_flags(const uint8_t* body, const uint8_t* record)
{
    return recordU16(body, record, 0);
}

uint16_t conmon_corventa_clocking_status_get_port_id(const uint8_t* body, const uint8_t* record)
{
    return recordU16(body, record, 2);
}

uint8_t conmon_corventa_clocking_status_get_port_ptp_version(const uint8_t* body, const uint8_t* record)
{
    return recordU8(body, record, 4);
}

uint8_t conmon_corventa_clocking_status_get_port_transport_layer(const uint8_t* body, const uint8_t* record)
{
    return recordU8(body, record, 5);
}

uint8_t conmon_corventa_clocking_status_get_port_path_type(const uint8_t* body, const uint8_t* record)
{
    return recordU8(body, record, 6);
}

uint32_t conmon_corventa_clocking_status_get_port_interface_index(const uint8_t* body, const uint8_t* record)
{
    const size_t offset = recordAt(body, record);
    return offset == SIZE_MAX ? 0 : u32(body, offset + 8);
}

#if ZUP_REFLASHER_BUILD
namespace {

// 1 when the flag is set, 2 when clear, 0 when unknown (no record, or not reported from 0x071F).
int disabledOrDown(const uint8_t* body, const uint8_t* record, uint16_t bit)
{
    // An unusable record must be caught here, because its flags would read as 0 and be reported as
    // 2, a clear flag.
    if (recordAt(body, record) == SIZE_MAX)
        return 0;
    // From 0x071F a flag counts only if its bit is also set in the word at 14. With 0x0001 there,
    // a query for 0x0002 gives 0 whatever the flags say. Older versions are judged by the flags
    // alone.
    if (version(body) >= 0x071F && !(recordU16(body, record, 14) & bit))
        return 0;
    return recordU16(body, record, 0) & bit ? 1 : 2;
}

} // namespace

int conmon_corventa_clocking_status_get_port_flag_user_disabled(const uint8_t* body, const uint8_t* record)
{
    return disabledOrDown(body, record, 0x0001);
}

int conmon_corventa_clocking_status_get_port_flag_link_down(const uint8_t* body, const uint8_t* record)
{
    return disabledOrDown(body, record, 0x0002);
}

int conmon_corventa_clocking_status_get_port_flag_unicast_delay_request(const uint8_t* body, const uint8_t* record)
{
    constexpr uint16_t bit = 0x0004;
    if (version(body) < 0x071F || recordAt(body, record) == SIZE_MAX || !(recordU16(body, record, 14) & bit))
        return 0;
    // A set flag gives 2 and a clear one 1, the reverse of disabledOrDown, so the results cannot
    // share one test.
    return recordU16(body, record, 0) & bit ? 2 : 1;
}
#endif

// Clears both masks, which the setters only ever add bits to. Running it again drops the settings
// made so far.
uint8_t* conmon_corventa_init_clocking_control(uint8_t* body, uint32_t congestion_delay)
{
    conmon_corventa_message_head_initialise(body, CONMON_CORVENTA_CLOCKING_CONTROL, congestion_delay);
    putU16(body, 8, 0);
    putU16(body, 32, 0);
    return body;
}

uint16_t conmon_corventa_clocking_control_get_size(const uint8_t*)
{
    return kControlSize;
}

void conmon_corventa_clocking_control_set_source(uint8_t* body, uint16_t source)
{
    putU16(body, 10, source);
    setClockBit(body, 0x0001);
}

void conmon_corventa_clocking_control_set_preferred(uint8_t* body, bool preferred)
{
    putU8(body, 12, preferred ? 1 : 0);
    setClockBit(body, 0x0002);
}

// Index and name have separate mask bits, 0x0004 and 0x0008, so setting one does not withdraw the
// other.
void conmon_corventa_clocking_control_set_subdomain(uint8_t* body, uint16_t index)
{
    putU16(body, 14, index);
    setClockBit(body, 0x0004);
}

// The name fills bytes 16 to 31 and ends right before the port mask at 32.
void conmon_corventa_clocking_control_set_subdomain_name(uint8_t* body, const char* name)
{
    putText(body, 16, 16, name);
    setClockBit(body, 0x0008);
}

void conmon_corventa_clocking_control_set_unicast_delay_requests(uint8_t* body, bool enabled)
{
    setPortBit(body, 0x0001, enabled);
}

void conmon_corventa_clocking_control_set_multicast_ports_enabled(uint8_t* body, bool enabled)
{
    setPortBit(body, 0x0002, enabled);
}

void conmon_corventa_clocking_control_set_slave_only_enabled(uint8_t* body, bool enabled)
{
    setPortBit(body, 0x0004, enabled);
}

// Versions other than 1 and 2 change nothing, not even the mask, so the message does not carry the
// setting.
void conmon_corventa_clocking_control_set_version_specific_ports_enabled(uint8_t* body, uint8_t ptp_version,
                                                                         bool enabled)
{
    if (ptp_version == 1 || ptp_version == 2)
        setPortBit(body, ptp_version == 1 ? 0x0008 : 0x0010, enabled);
}

void conmon_corventa_clocking_control_set_transport_layer_ports_enabled(uint8_t* body, uint8_t transport_layer,
                                                                        bool enabled)
{
    if (transport_layer == 1 || transport_layer == 2)
        setPortBit(body, transport_layer == 1 ? 0x0020 : 0x0040, enabled);
}

// The body has a single port id slot at 36, so one message addresses one port: a second call with
// another id replaces the first.
void conmon_corventa_clocking_control_set_port_id_enabled(uint8_t* body, uint16_t port_id, bool enabled)
{
    putU16(body, 36, port_id);
    setClockBit(body, 0x0020);
    setPortBit(body, 0x0080, enabled);
}

#if ZUP_REFLASHER_BUILD
// Uses the same id slot as conmon_corventa_clocking_control_set_port_id_enabled. When both are
// called on one body, both settings apply to the id given last.
void conmon_corventa_clocking_control_set_port_unicast_delay_requests(uint8_t* body, uint16_t port_id, bool enabled)
{
    putU16(body, 36, port_id);
    setClockBit(body, 0x0020);
    setPortBit(body, 0x0100, enabled);
}

void conmon_corventa_clocking_control_set_version_specific_unicast_delay_requests(uint8_t* body, uint8_t ptp_version,
                                                                                  bool enabled)
{
    if (ptp_version == 1 || ptp_version == 2)
        setPortBit(body, ptp_version == 1 ? 0x0200 : 0x0400, enabled);
}
#endif
