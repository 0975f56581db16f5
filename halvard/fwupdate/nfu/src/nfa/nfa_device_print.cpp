// The developers' report of one device record.
#include "fwupdate/nfu/src/nfa/nfa_device.h"

#include "corventa/conmon_corventa.h"

#include <cstring>

namespace {

// A name's position is its bit number: entry 0 stands for 0x00000001 and the last, entry 21, for
// 0x00200000. A name put in the middle would shift every later one to the wrong bit. Bits 22 and
// up have no entry and show only in the raw value printed ahead of the list.
const char* const kCapabilityNames[] = {
    "CAN_IDENTIFY",           "CAN_SYS_RESET",          "HAS_WEBSERVER",
    "CAN_SET_SRATE",          "CAN_SET_ENCODING",       "HAS_EDK_BOARD",
    "HAS_TFTPCLIENT",         "HAS_NO_EXT_WORD_CLOCK",  "HAS_LEDS",
    "CAN_SET_PULLUPS",        "HAS_SERIAL_PORTS",       "HAS_UNICAST_CLOCKING",
    "HAS_MANF_VERSIONS",      "HAS_SWITCH_REDUNDANCY",  "HAS_STATIC_IP",
    "HAS_METERING",           "CAN_DISABLE_LINK_LOCAL", "HAS_HAREMOTE",
    "HAS_SWITCH_VLAN_CONFIG", "HAS_AUDIO_INTERFACE",    "CAN_ENABLE_PTP_LOGGING",
    "CAN_DELAY_LINK_LOCAL",
};
const char* const kStatusNames[] = {"CAPABILITY_PARTITION_ERROR,", "USER_PARTITION_ERROR"};
const char* const kManfCapabilityNames[] = {"VKR_HAREMOTE", "VKR_HAREMOTE_ACT", "VKR_HAREMOTE_RST", "VKR_SPIETHER_ACT"};
// Used for both the received and the unsupported word, so the two must keep the same bit order.
const char* const kReceivedNames[] = {"CONMON_VERSION", "CONMON_INTERFACE", "CONMON_MANUFACTURER"};

// One line per named bit that is set, the mask in 4 or 8 hexadecimal digits.
template <size_t N>
void print_bits(FILE* out, u32 value, const char* const (&names)[N], bool wide)
{
    // N comes from the table itself, so a longer table needs no change here. It must stay at 32 or
    // less, because shifting 1u by 32 or more is undefined.
    for (size_t bit = 0; bit < N; ++bit) {
        u32 mask = 1u << bit;
        if ((value & mask) == 0) {
            continue;
        }
        // The width only pads: a mask above 0xFFFF would still print in full in the narrow form.
        if (wide) {
            std::fprintf(out, "                : 0x%08X %s\n", mask, names[bit]);
        } else {
            std::fprintf(out, "                : 0x%04X %s\n", mask, names[bit]);
        }
    }
}

// An 8-byte id as text, for the ids that hold readable names.
struct IdText {
    // Eight id bytes and the terminator added below. The ids have no terminator of their own, so
    // passing one straight to %s could read on into the next field.
    char text[9];
    explicit IdText(const u8 (&id)[8])
    {
        std::memcpy(text, id, 8);
        text[8] = '\0';
    }
};

// The same for character fields of any fixed size: a field filled to its last character has no
// terminator, so the copy is one longer. A 32-character field gives a 33-byte text; a shorter name
// still ends at its own zero when printed.
template <size_t N>
struct FieldText {
    char text[N + 1];
    explicit FieldText(const char (&field)[N])
    {
        std::memcpy(text, field, N);
        text[N] = '\0';
    }
};

// Bytes go out in array order with no swap, so address[0] is the leftmost number. The array
// reference makes the compiler reject anything that is not exactly four bytes.
void print_address(FILE* out, const char* label, const u8 (&address)[4])
{
    std::fprintf(out, "%s: %d.%d.%d.%d\n", label, address[0], address[1], address[2], address[3]);
}

void print_version(FILE* out, const char* label, const nfa_device_version_t& version)
{
    std::fprintf(out, "%s: %u.%u.%u.%u\n", label, version.version.major, version.version.minor, version.version.bugfix,
                 version.build);
}

// The hexadecimal form shows all eight bytes, while the quoted text stops at the first zero byte.
// Pass false for with_text when the id is not meant to be read as characters, as for the serial
// id.
void print_id_hex(FILE* out, const char* label, const u8 (&id)[8], bool with_text)
{
    std::fprintf(out, "%s: 0x%02X%02X%02X%02X%02X%02X%02X%02X", label, id[0], id[1], id[2], id[3], id[4], id[5], id[6],
                 id[7]);
    if (with_text) {
        std::fprintf(out, " \"%s\"", IdText(id).text);
    }
    // The line ends here and not in the first format, because the quoted text may still follow on
    // the same line.
    std::fprintf(out, "\n");
}

// Prints the current settings first, then the set marked for the next reboot, so a pending change
// shows up as a difference between the two groups.
void print_interface(FILE* out, int index, const nfa_device_interface_t& item)
{
    std::fprintf(out, "  index            : %d\n", index);
    print_address(out, "  - address(cur)   ", item.address);
    print_address(out, "  - netmask(cur)   ", item.netmask);
    print_address(out, "  - dns_srv(cur)   ", item.dns_server);
    print_address(out, "  - gateway(cur)   ", item.gateway);
    std::fprintf(out, "  - flags(cur)     : 0x%04X\n", item.flags);
    print_address(out, "  - address(reboot)", item.reboot_address);
    print_address(out, "  - netmask(reboot)", item.reboot_netmask);
    print_address(out, "  - dns_srv(reboot)", item.reboot_dns_server);
    print_address(out, "  - gateway(reboot)", item.reboot_gateway);
    std::fprintf(out, "  - flags(reboot)  : 0x%04X\n", item.reboot_flags);
    std::fprintf(out, "  - link_speed     : %d\n", item.link_speed);
    std::fprintf(out, "  - mac_address    : %02X %02X %02X %02X %02X %02X\n", item.mac[0], item.mac[1], item.mac[2],
                 item.mac[3], item.mac[4], item.mac[5]);
    std::fprintf(out, "  - port_state     : %s\n", conmon_corventa_port_state_string(item.port_state));
}

} // namespace

// Only a null stream gives an error code. An index without a record writes a message and still
// returns 0, so the result does not tell the caller whether a record was printed.
u32 nfa_device_print_info(FILE* out, u32 index)
{
    if (out == nullptr) {
        return 0x8FFF;
    }
    const nfa_device_t* record = nfa_device_at(index);
    if (record == nullptr) {
        std::fprintf(out, "invalid index\n");
        return 0;
    }
    std::fprintf(out, "Device %02d\n", static_cast<int>(index));
    // The temporary FieldText lives until the end of this statement, which is long enough for
    // fprintf. Keeping its text pointer for a later statement would leave it dangling.
    std::fprintf(out, "- Name          : %s\n", FieldText<NFA_DEVICE_NAME_SIZE>(record->name).text);
    const u8* model = record->model_id;
    // With %c all eight characters are written, even those after a zero byte, where %s would have
    // stopped.
    std::fprintf(out, "- ModelId       : %c%c%c%c%c%c%c%c\n", model[0], model[1], model[2], model[3], model[4],
                 model[5], model[6], model[7]);
    print_version(out, "- firmware ver  ", record->orvik_firmware);
    print_version(out, "- software ver  ", record->orvik_software);
    std::fprintf(out, "- conmon status : 0x%04X\n", record->status);
    std::fprintf(out, "- upgrade_ver   : 0x%04X\n", record->upgrade_version);
    std::fprintf(out, "- conmon msg ver: 0x%04X\n", record->conmon_message_version);
    std::fprintf(out, "- status        : 0x%04X\n", record->status);
    print_bits(out, record->status, kStatusNames, false);
    std::fprintf(out, "- capability    : 0x%08X\n", record->capability_flags);
    print_bits(out, record->capability_flags, kCapabilityNames, true);
    std::fprintf(out, "- Manufacturer\n");
    print_id_hex(out, "  - manf id     ", record->manf_id, true);
    std::fprintf(out, "  - manf name   :\"%s\"\n", FieldText<32>(record->manf_name).text);
    print_id_hex(out, "  - model id    ", record->manf_model_id, true);
    std::fprintf(out, "  - model name  :\"%s\"\n", FieldText<32>(record->model_name).text);
    u32 modelVersion = record->model_version;
    // Splits the word into 8, 8 and 16 bits: 0x01020003 prints as 1.2.3.
    std::fprintf(out, "  - model ver   : 0x%08X         (%u.%u.%u)\n", modelVersion, modelVersion >> 24,
                 (modelVersion >> 16) & 0xFFu, modelVersion & 0xFFFFu);
    print_version(out, "  - soft ver    ", record->manf_software);
    print_version(out, "  - firm ver    ", record->manf_firmware);
    std::fprintf(out, "  - capability  : 0x%08X\n", record->manf_capability_flags);
    print_bits(out, record->manf_capability_flags, kManfCapabilityNames, true);
    print_id_hex(out, "  - serial_id   ", record->serial_id, false);
    std::fprintf(out, "- Interface Num : %d\n", record->interface_count);
    // The count is printed as the record holds it, but at most two entries are read: a count of 5
    // prints 5 and then two interfaces.
    for (int i = 0; i < record->interface_count && i < 2; ++i) {
        print_interface(out, i, record->interfaces[i]);
    }
    std::fprintf(out, "- Interfaces flags : 0x%08X\n", record->interface_flags);
    // These two bits are written as ON or OFF, so a cleared bit is visible too; print_bits would
    // leave it out.
    bool redundancy = (record->interface_flags & NFA_DEVICE_IF_SWITCH_REDUNDANCY) != 0;
    bool redundancyReboot = (record->interface_flags & NFA_DEVICE_IF_SWITCH_REDUNDANCY_REBOOT) != 0;
    std::fprintf(out, "  - SWITCH_REDUNDANCY         : %s\n", redundancy ? "ON" : "OFF");
    std::fprintf(out, "  - SWITCH_REDUNDANCY_REBOOT  : %s\n", redundancyReboot ? "ON" : "OFF");
    std::fprintf(out, "- init flag     : 0x%04X\n", record->received);
    print_bits(out, record->received, kReceivedNames, false);
    std::fprintf(out, "- unsupported   : 0x%04X\n", record->unsupported);
    print_bits(out, record->unsupported, kReceivedNames, false);
    return 0;
}
