// Interface status (type 0x11) and interface control (type 0x13).
#include "corventa/conmon_corventa_interface.h"

#include "corventa/conmon_corventa_private.h"

using namespace conmon_corventa_detail;

namespace {

// Builds and reads two vendor message bodies in place, with fields reached by their byte offset in
// the body buffer. A status body holds 28-byte interface records, then an 8-byte block giving the
// size and offset of the 24-byte reboot records behind it, so both areas move with the interface
// count. Readers take a record pointer from interface_at_index and turn it back into an index,
// which also picks the matching reboot record. The init functions run first, because later calls
// test the version in the head. Texts are appended through a size info that must start behind the
// fixed part.
constexpr size_t kRecordsAt = 12;
constexpr size_t kInterfaceSize = 28;
constexpr size_t kRebootSize = 24;
constexpr uint16_t kRebootConfigured = 0x0004;
constexpr size_t kControlRecordsAt = 16;
constexpr size_t kControlRecordSize = 28;

size_t blockAt(uint16_t count)
{
    // With 2 interfaces the block starts at 12 + 28 * 2 = 68. It holds the reboot record size at
    // +0, the offset of those records at +2 and the status flags at +4.
    return kRecordsAt + kInterfaceSize * count;
}

// The index of an interface record of a status body, or SIZE_MAX when it is not one.
size_t interfaceIndex(const uint8_t* body, const uint8_t* record)
{
    const size_t offset = offsetOf(body, record);
    // The range test comes before the subtraction, which would wrap for an offset below 12. Offset
    // 40 gives (40 - 12) / 28 = 1, while 41 leaves a remainder and is refused.
    if (offset == SIZE_MAX || offset < kRecordsAt || (offset - kRecordsAt) % kInterfaceSize != 0)
        return SIZE_MAX;
    const size_t index = (offset - kRecordsAt) / kInterfaceSize;
    // A pointer can sit on a 28-byte step behind the last interface, in the reboot block for
    // instance, so the index is also held against the count in the body.
    return index < u16(body, 8) ? index : SIZE_MAX;
}

size_t interfaceField(const uint8_t* body, const uint8_t* record, size_t field)
{
    const size_t index = interfaceIndex(body, record);
    return index == SIZE_MAX ? SIZE_MAX : kRecordsAt + kInterfaceSize * index + field;
}

// Takes the record before the body, the reverse of interfaceField. Both pointers have the same
// type, so the compiler does not notice a swap.
uint32_t interfaceAddress(const uint8_t* record, const uint8_t* body, size_t field)
{
    const size_t at = interfaceField(body, record, field);
    return at == SIZE_MAX ? 0 : address(body, at);
}

// The reboot record of reboot-record index `index`, or SIZE_MAX without one.
size_t rebootRecordOf(const uint8_t* body, size_t index)
{
    const size_t block = blockAt(u16(body, 8));
    const uint16_t size = u16(body, block);
    const uint16_t offset = u16(body, block + 2);
    // The stored size is also the stride between records, so a body whose reboot records are
    // longer than the 24 bytes known here can still be walked.
    if (size == 0 || offset == 0)
        return SIZE_MAX;
    const size_t at = offset + size * index;
    // The whole record must fit, so 1424 is the last start accepted in a 1448-byte body and
    // callers may add a field offset without another check.
    return at + kRebootSize <= kBodySize ? at : SIZE_MAX;
}

size_t rebootRecord(const uint8_t* record, const uint8_t* body)
{
    // Interface record i and reboot record i belong together; nothing in either record names the
    // other.
    const size_t index = interfaceIndex(body, record);
    return index == SIZE_MAX ? SIZE_MAX : rebootRecordOf(body, index);
}

uint32_t rebootAddress(const uint8_t* record, const uint8_t* body, size_t field)
{
    const size_t at = rebootRecord(record, body);
    return at == SIZE_MAX ? 0 : address(body, at + field);
}

const char* domainName(const uint8_t* record, const uint8_t* body, uint32_t length, size_t field)
{
    const size_t at = rebootRecord(record, body);
    // Below version 0x070B the two text offset fields are not read, whatever bytes stand there.
    if (version(body) < 0x070B || at == SIZE_MAX)
        return nullptr;
    const char* text = nullptr;
    // The field is 20 or 22, the place of a text offset within the reboot record. The text
    // returned lies in the body itself, so it is valid only while that buffer is.
    return offset_to_string(body, length, u16(body, at + field), &text) == ZUP_ERR_SUCCESS ? text : nullptr;
}

// Makes the control a control with exactly one record, for `interface_index`.
void oneRecord(uint8_t* body, uint16_t interface_index, uint16_t mask, uint16_t flags)
{
    putU8(body, 8, 1);
    putU8(body, 9, kControlRecordSize);
    putU8(body, 11, kControlRecordsAt);
    // Clearing the record drops what an earlier setter stored, addresses and text offset included.
    // Of several calls that come through here, the last one decides.
    zero(body, kControlRecordsAt, kControlRecordSize);
    putU16(body, kControlRecordsAt, interface_index);
    putU16(body, kControlRecordsAt + 2, flags);
    // The mask says which flag bits the request is about. A mask bit with its flag bit clear asks
    // for the value 0, as the dynamic address setter does.
    putU16(body, kControlRecordsAt + 20, mask);
}

} // namespace

uint16_t conmon_corventa_init_interface_status(uint8_t* body, uint16_t mode, uint16_t status_flags,
                                               const conmon_networks* networks)
{
    // NULL networks count as none, and a count above CONMON_MAX_NETWORKS is cut, so later networks
    // are left out of the body.
    const uint16_t n = networks ? (networks->count < CONMON_MAX_NETWORKS ? networks->count : CONMON_MAX_NETWORKS) : 0;
    const size_t block = blockAt(n);
    // For n = 2 this is 68 + 8 + 24 * 2 = 124, the same as 20 + 52 * 2. The caller can start its
    // size info at the returned value to place texts behind the reboot records.
    const size_t size = block + 8 + kRebootSize * n;
    zero(body, 8, size - 8);
    conmon_corventa_message_head_initialise(body, CONMON_CORVENTA_INTERFACE_STATUS, 0);
    putU16(body, block, kRebootSize);
    putU16(body, block + 2, static_cast<uint16_t>(block + 8));
    putU16(body, block + 4, status_flags);
    // Without interfaces the count stays zero and the mode is not stored either, but the block at
    // 12 still carries the status flags, for a size of 20.
    if (n > 0) {
        putU16(body, 8, n);
        putU16(body, 10, mode);
    }
    for (uint16_t i = 0; i < n; ++i) {
        const conmon_network& network = networks->networks[i];
        const size_t at = kRecordsAt + kInterfaceSize * i;
        putU32(body, at, network.link_speed);
        // Bit 0x0001 comes from link_up and 0x0002 from bit 0x2 of the network's flags; its other
        // flags are not sent.
        putU16(body, at + 4,
               static_cast<uint16_t>((network.link_up ? 0x0001 : 0) | (network.flags & 0x2 ? 0x0002 : 0)));
        const zup_bytes_out bytes = out(body);
        zup_bytes_put(&bytes, at + 6, network.mac, sizeof network.mac);
        // Addresses are copied byte for byte because they are already in network order, unlike the
        // link speed, which putU32 converts.
        putAddress(body, at + 12, network.address);
        putAddress(body, at + 16, network.netmask);
        putAddress(body, at + 20, network.dns_server);
        putAddress(body, at + 24, network.gateway);
    }
    return static_cast<uint16_t>(size);
}

void conmon_corventa_interface_status_add_interface_flag(uint8_t* body, uint16_t index, uint16_t flags)
{
    // The index must be below the interface count. Index n would reach block + 4, where the status
    // flags stand, instead of a record.
    const size_t at = kRecordsAt + kInterfaceSize * index + 4;
    putU16(body, at, static_cast<uint16_t>(u16(body, at) | flags));
}

void conmon_corventa_interface_status_set_reboot_config(uint8_t* body, uint16_t index, uint16_t reboot_flags,
                                                        uint32_t address_, uint32_t netmask, uint32_t dns_server,
                                                        uint32_t gateway)
{
    const size_t at = rebootRecordOf(body, index);
    if (at == SIZE_MAX)
        return;
    // The configured bit is added whatever the caller passes, and get_reboot_flags removes it
    // again. It also unlocks set_reboot_domain_name, so this call has to come first.
    putU16(body, at, static_cast<uint16_t>(reboot_flags | kRebootConfigured));
    putAddress(body, at + 4, address_);
    putAddress(body, at + 8, netmask);
    putAddress(body, at + 12, dns_server);
    putAddress(body, at + 16, gateway);
}

void conmon_corventa_interface_status_set_domain_name(uint8_t* body, conmon_corventa_message_size_info* info,
                                                      uint16_t index, const char* text_)
{
    const size_t at = rebootRecordOf(body, index);
    // Unlike the reboot name below, this one does not need the configured bit. A text that does
    // not fit is dropped without a report: its offset field stays as it was, 0 after the init, and
    // the reader then returns NULL.
    if (version(body) < 0x070B || !text_ || at == SIZE_MAX)
        return;
    (void)offset_allocate_string(body, info, text_, body + at + 20);
}

void conmon_corventa_interface_status_set_reboot_domain_name(uint8_t* body, conmon_corventa_message_size_info* info,
                                                             uint16_t index, const char* text_)
{
    const size_t at = rebootRecordOf(body, index);
    if (version(body) < 0x070B || !text_ || at == SIZE_MAX || !(u16(body, at) & kRebootConfigured))
        return;
    (void)offset_allocate_string(body, info, text_, body + at + 22);
}

uint16_t conmon_corventa_interface_status_num_interfaces(const uint8_t* body)
{
    return u16(body, 8);
}

uint16_t conmon_corventa_interface_status_get_mode(const uint8_t* body)
{
    return version(body) >= 0x0201 ? u16(body, 10) : 0;
}

uint16_t conmon_corventa_interface_status_get_flags(const uint8_t* body)
{
    // The flags stand behind the interface records, so their place is worked out from the count:
    // 72 for 2 interfaces.
    return version(body) >= 0x0602 ? u16(body, blockAt(u16(body, 8)) + 4) : 0;
}

const uint8_t* conmon_corventa_interface_status_interface_at_index(const uint8_t* body, uint16_t index)
{
    if (index >= u16(body, 8))
        return nullptr;
    // An index below the count can still give NULL, since a received count may promise more
    // records than fit: (1448 - 12) / 28 leaves room for 51.
    return at(body, kRecordsAt + kInterfaceSize * index, kInterfaceSize);
}

uint32_t conmon_corventa_interface_get_link_speed(const uint8_t* record, const uint8_t* body)
{
    // The record must come from this same body. A foreign pointer gives 0, which cannot be told
    // from a stored speed of 0.
    const size_t at_ = interfaceField(body, record, 0);
    return at_ == SIZE_MAX ? 0 : u32(body, at_);
}

uint16_t conmon_corventa_interface_get_flags(const uint8_t* record, const uint8_t* body)
{
    const size_t at_ = interfaceField(body, record, 4);
    return at_ == SIZE_MAX ? 0 : u16(body, at_);
}

const uint8_t* conmon_corventa_interface_get_mac_address(const uint8_t* record, const uint8_t* body)
{
    // The trailing underscore keeps the local from hiding the helper at(), which is called on the
    // next line.
    const size_t at_ = interfaceField(body, record, 6);
    return at_ == SIZE_MAX ? nullptr : at(body, at_, 6);
}

uint32_t conmon_corventa_interface_get_ip_address(const uint8_t* record, const uint8_t* body)
{
    return interfaceAddress(record, body, 12);
}

uint32_t conmon_corventa_interface_get_netmask(const uint8_t* record, const uint8_t* body)
{
    return interfaceAddress(record, body, 16);
}

uint32_t conmon_corventa_interface_get_dns_server(const uint8_t* record, const uint8_t* body)
{
    return interfaceAddress(record, body, 20);
}

uint32_t conmon_corventa_interface_get_gateway(const uint8_t* record, const uint8_t* body)
{
    return interfaceAddress(record, body, 24);
}

int conmon_corventa_interface_is_reboot_configured(const uint8_t* record, const uint8_t* body)
{
    const size_t at_ = rebootRecord(record, body);
    // Tells a missing or unset reboot configuration from one whose values are all 0, which the
    // other reboot getters cannot do.
    return version(body) >= 0x0600 && at_ != SIZE_MAX && (u16(body, at_) & kRebootConfigured) != 0;
}

uint16_t conmon_corventa_interface_get_reboot_flags(const uint8_t* record, const uint8_t* body)
{
    const size_t at_ = rebootRecord(record, body);
    return at_ == SIZE_MAX ? 0 : static_cast<uint16_t>(u16(body, at_) & ~kRebootConfigured);
}

uint32_t conmon_corventa_interface_get_reboot_ip_address(const uint8_t* record, const uint8_t* body)
{
    return rebootAddress(record, body, 4);
}

uint32_t conmon_corventa_interface_get_reboot_netmask(const uint8_t* record, const uint8_t* body)
{
    return rebootAddress(record, body, 8);
}

uint32_t conmon_corventa_interface_get_reboot_dns_server(const uint8_t* record, const uint8_t* body)
{
    return rebootAddress(record, body, 12);
}

uint32_t conmon_corventa_interface_get_reboot_gateway(const uint8_t* record, const uint8_t* body)
{
    return rebootAddress(record, body, 16);
}

const char* conmon_corventa_interface_status_get_domain_name(const uint8_t* record, const uint8_t* body,
                                                             uint32_t length)
{
    return domainName(record, body, length, 20);
}

const char* conmon_corventa_interface_status_get_reboot_domain_name(const uint8_t* record, const uint8_t* body,
                                                                    uint32_t length)
{
    return domainName(record, body, length, 22);
}

uint8_t* conmon_corventa_init_interface_control(uint8_t* body, uint32_t congestion_delay)
{
    conmon_corventa_message_head_initialise(body, CONMON_CORVENTA_INTERFACE_CONTROL, congestion_delay);
    // Clears the record count, record size, byte 10, the record offset, and the mask and flags at
    // 12 and 14, so a fresh control asks for nothing.
    zero(body, 8, 8);
    return body;
}

void conmon_corventa_interface_control_set_switch_redundancy(uint8_t* body, bool on)
{
    if (version(body) < 0x0602)
        return;
    // The mask bit is set for off as well: on gives mask 1 and flag 1, off gives mask 1 and flag
    // 0, and an untouched control has mask 0. Other bits in both fields are kept.
    putU16(body, 12, static_cast<uint16_t>(u16(body, 12) | 0x0001));
    const uint16_t flags = u16(body, 14);
    putU16(body, 14, static_cast<uint16_t>(on ? flags | 0x0001 : flags & ~0x0001));
}

uint16_t conmon_corventa_interface_control_get_mask(const uint8_t* body)
{
    return version(body) >= 0x0602 ? u16(body, 12) : 0;
}

uint16_t conmon_corventa_interface_control_get_flags(const uint8_t* body)
{
    return version(body) >= 0x0602 ? u16(body, 14) : 0;
}

void conmon_corventa_interface_control_set_link_local_enabled(uint8_t* body, uint16_t interface_index, bool enabled)
{
    // The flag is inverted: 0x0008 stands for disabled, so enabling sends the mask bit with the
    // flag clear.
    oneRecord(body, interface_index, 0x0008, enabled ? 0 : 0x0008);
}

void conmon_corventa_interface_control_set_link_local_delayed(uint8_t* body, uint16_t interface_index, bool delayed)
{
    // Not inverted, unlike the link-local and DHCP switches: the flag is set when the delay is
    // wanted.
    oneRecord(body, interface_index, 0x0010, delayed ? 0x0010 : 0);
}

void conmon_corventa_interface_control_set_dhcp_enabled(uint8_t* body, uint16_t interface_index, bool enabled)
{
    oneRecord(body, interface_index, 0x0020, enabled ? 0 : 0x0020);
}

void conmon_corventa_interface_control_set_interface_address_dynamic(uint8_t* body, uint16_t interface_index)
{
    oneRecord(body, interface_index, 0x0002, 0);
}

void conmon_corventa_interface_control_set_interface_address_static(uint8_t* body, uint16_t interface_index,
                                                                    uint32_t address_, uint32_t netmask,
                                                                    uint32_t dns_server, uint32_t gateway)
{
    // Has to come before the addresses, because it zeroes the record they are written to. Flag
    // 0x0002 marks the address as static and is what the domain name setter looks for.
    oneRecord(body, interface_index, 0x0002, 0x0002);
    putAddress(body, kControlRecordsAt + 4, address_);
    putAddress(body, kControlRecordsAt + 8, netmask);
    putAddress(body, kControlRecordsAt + 12, dns_server);
    putAddress(body, kControlRecordsAt + 16, gateway);
    putU8(body, 10, 0x0F);
}

void conmon_corventa_interface_control_set_interface_domain_name(uint8_t* body, conmon_corventa_message_size_info* info,
                                                                 uint16_t index, const char* text_)
{
    // With the stride of 28, index 0 is the record at 16 and its text offset field is at 40. The
    // info must start behind the record, at 44 for one record, or the text would overwrite it.
    const size_t record = kControlRecordsAt + static_cast<size_t>(index) * u8(body, 9);
    if (version(body) < 0x070B || !text_ || record + kControlRecordSize > kBodySize ||
        !(u16(body, record + 2) & 0x0002))
        return;
    // The bits in byte 10 are added only once the text is placed, so a text that did not fit
    // leaves the control unchanged.
    if (offset_allocate_string(body, info, text_, body + record + 24) == ZUP_ERR_SUCCESS)
        putU8(body, 10, static_cast<uint8_t>(u8(body, 10) | 0x0A));
}

const char* conmon_corventa_interface_control_get_interface_domain_name(const uint8_t* body, uint16_t index,
                                                                        uint32_t length)
{
    if (version(body) < 0x070B)
        return nullptr;
    const char* text_ = nullptr;
    // 40 is 16 + 24, the text offset field of record 0; further records follow at the stride
    // stored in the body.
    const uint16_t offset = u16(body, 40 + static_cast<size_t>(index) * u8(body, 9));
    return offset_to_string(body, length, offset, &text_) == ZUP_ERR_SUCCESS ? text_ : nullptr;
}

uint16_t conmon_corventa_interface_control_get_size(const uint8_t* body)
{
    // The record offset stays 0 until a record is written, so a control that only sets switch
    // redundancy is 16 bytes long. With one record it is 16 + 1 * 28 = 44; an appended text is
    // counted in the size info, not here.
    const uint8_t records = u8(body, 11);
    return records ? static_cast<uint16_t>(records + u8(body, 8) * u8(body, 9)) : 16;
}
