// Sample-rate control and status, versions status and manufacturer versions status.
#include "corventa/conmon_corventa_upgrade.h"

#include "corventa/conmon_corventa_private.h"

using namespace conmon_corventa_detail;

// All eight bytes count when a model is matched, including the zero padding. That is what
// separates "Slky" from "Slky2": they first differ in the fifth byte, 0 against '2'.
const uint8_t CONMON_CORVENTA_MODEL_ID_QRT6[8] = {'Q', 'R', 'T', '6', 0, 0, 0, 0};
const uint8_t CONMON_CORVENTA_MODEL_ID_SELKIE2[8] = {'S', 'l', 'k', 'y', 0, 0, 0, 0};
const uint8_t CONMON_CORVENTA_MODEL_ID_SELKIE[8] = {'S', 'l', 'k', 'y', '2', 0, 0, 0};
const uint8_t CONMON_CORVENTA_MODEL_ID_PCIE[8] = {'P', 'C', 'I', 'e', 0, 0, 0, 0};
const uint8_t CONMON_CORVENTA_MODEL_ID_KCard[8] = {'K', 'C', 'a', 'r', 'd', 0, 0, 0};
const uint8_t CONMON_CORVENTA_MODEL_ID_QLM[8] = {'Q', 'L', 'M', 0, 0, 0, 0, 0};

namespace {

constexpr size_t kSrateControlSize = 16;
// The list starts after the current rate at 12, the rate after reboot at 16 and the mode at 20.
constexpr uint16_t kRatesAt = 24;
// The last field, the model version string, starts at 312 and takes 32 bytes: 312 + 32 = 344. The
// two names before it fill 52 to 179 and 180 to 307, with the model version word at 308, so no
// name can grow without moving what follows.
constexpr size_t kManfSize = 344;

struct AudioModel {
    // Not owned; points to one of the 8-byte id arrays above, which last for the whole program.
    const uint8_t* model_id;
    uint16_t from_version;
};

// Modules with an audio interface, and the format version from which such a device reports it
// without the capability flag.
const AudioModel kAudioModels[] = {
    {CONMON_CORVENTA_MODEL_ID_QRT6, 0x0604},   {CONMON_CORVENTA_MODEL_ID_SELKIE2, 0x0605},
    {CONMON_CORVENTA_MODEL_ID_SELKIE, 0x0609}, {CONMON_CORVENTA_MODEL_ID_PCIE, 0x0605},
    {CONMON_CORVENTA_MODEL_ID_KCard, 0x0704},  {CONMON_CORVENTA_MODEL_ID_QLM, 0x0704},
};

// Reads a 32-bit field only if the body's format version is at least the one that introduced it.
// In an older message those bytes do not hold the field, so the offset is not touched: with
// version 0x0706, gated(body, 52, 0x0707, 1) returns 1. It checks the version, not the message
// length, which remains the caller's duty.
uint32_t gated(const uint8_t* body, size_t offset, uint16_t from, uint32_t fallback = 0)
{
    return version(body) >= from ? u32(body, offset) : fallback;
}

// Shared by the Orvik and manufacturer getters, which differ just in their offsets. The packed
// version is read whatever the format, while the build needs 0x0701 and otherwise comes back as 0.
void versionBuild(const uint8_t* body, size_t packed_at, size_t build_at, orvik_version* version_, uint32_t* build)
{
    orvik_version_from_uint32_8_8_16(version_, u32(body, packed_at));
    if (build)
        *build = gated(body, build_at, 0x0701);
}

// A null id clears the field, so an id set earlier does not linger. Otherwise exactly 8 bytes are
// read from it, even if the text in it is shorter.
void setId(uint8_t* body, size_t offset, const uint8_t* id)
{
    if (id)
        std::memcpy(body + offset, id, 8);
    else
        zero(body, offset, 8);
}

// Counterpart of versionBuild for writing. Either pointer may be null, and its word is then
// written as 0. Both words are written each time, so an old build cannot stay behind next to a new
// version.
void setVersionBuild(uint8_t* body, size_t packed_at, size_t build_at, const orvik_version* version_,
                     const uint32_t* build)
{
    putU32(body, packed_at, version_ ? orvik_version_to_uint32_8_8_16(version_) : 0);
    putU32(body, build_at, build ? *build : 0);
}

} // namespace

uint8_t* conmon_corventa_init_srate_control(uint8_t* body, uint32_t congestion_delay)
{
    conmon_corventa_message_head_initialise(body, CONMON_CORVENTA_SRATE_CONTROL, congestion_delay);
    // The buffer may hold old data, and the setter ORs into this word, so it has to start at 0.
    // Until a rate is set, the message carries no valid bit and requests nothing.
    putU32(body, 8, 0);
    putU32(body, 12, 0);
    return body;
}

void conmon_corventa_srate_control_set_rate(uint8_t* body, uint32_t rate)
{
    // A rate of 0 changes nothing: a rate set earlier stays in place along with its valid bit.
    if (rate == 0)
        return;
    putU32(body, 12, rate);
    // Bit 0 marks the rate at offset 12 as present. After init, setting 48000 leaves 1 here and
    // 48000 there. The OR keeps any other bits already set in the word.
    putU32(body, 8, u32(body, 8) | 0x1);
}

uint16_t conmon_corventa_srate_control_get_size(const uint8_t*)
{
    return kSrateControlSize;
}

uint16_t conmon_corventa_init_srate_status(uint8_t* body, uint16_t mode, uint32_t current, uint32_t after_reboot,
                                           uint16_t count, const uint32_t* rates)
{
    // The helper returns how many entries fit, which can be fewer than count. The loop must use
    // that number, since count could run past the buffer. The rates array needs at least that many
    // elements and is not read when the result is 0.
    const uint16_t written =
        initListStatus(body, CONMON_CORVENTA_SRATE_STATUS, kRatesAt, mode, current, after_reboot, count);
    for (uint16_t i = 0; i < written; ++i)
        putU32(body, kRatesAt + 4 * i, rates[i]);
    return written;
}

uint16_t conmon_corventa_srate_status_get_size(const uint8_t* body)
{
    return listStatusSize(body);
}

uint16_t conmon_corventa_srate_get_mode(const uint8_t* body)
{
    // Formats before 0x0501 have no mode field, so they are reported as mode 1 without reading
    // offset 20.
    return version(body) >= 0x0501 ? u16(body, 20) : 1;
}

uint32_t conmon_corventa_srate_get_current(const uint8_t* body)
{
    return u32(body, 12);
}

uint32_t conmon_corventa_srate_get_new(const uint8_t* body)
{
    return u32(body, 16);
}

uint16_t conmon_corventa_srate_get_available_count(const uint8_t* body)
{
    return listStatusAvailableCount(body);
}

uint32_t conmon_corventa_srate_get_available(const uint8_t* body, uint16_t index)
{
    return listStatusAvailable(body, index);
}

uint32_t conmon_corventa_versions_status_get_orvik_software_version(const uint8_t* body)
{
    return u32(body, 8);
}

uint32_t conmon_corventa_versions_status_get_orvik_firmware_version(const uint8_t* body)
{
    return u32(body, 12);
}

void conmon_corventa_versions_status_get_orvik_software_version_build(const uint8_t* body, orvik_version* version_,
                                                                      uint32_t* build)
{
    // The version word at 8 and the build at 40 are not adjacent; the firmware pair below is 12
    // and 44. Each pair has to stay matched.
    versionBuild(body, 8, 40, version_, build);
}

void conmon_corventa_versions_status_get_orvik_firmware_version_build(const uint8_t* body, orvik_version* version_,
                                                                      uint32_t* build)
{
    versionBuild(body, 12, 44, version_, build);
}

uint32_t conmon_corventa_versions_status_get_orvik_api_version(const uint8_t* body)
{
    return u32(body, 16);
}

uint32_t conmon_corventa_versions_status_get_uboot_version(const uint8_t* body)
{
    return gated(body, 48, 0x0704);
}

uint16_t conmon_corventa_versions_status_get_upgrade_version(const uint8_t* body)
{
    // Not done through gated, because this field is 16 bits wide and gated reads 32.
    return version(body) >= 0x0709 ? u16(body, 58) : 0;
}

const uint8_t* conmon_corventa_versions_status_get_orvik_model_id(const uint8_t* body)
{
    // Points into the body instead of copying, so it is valid just as long as the buffer. The
    // audio interface check compares the same 8 bytes.
    return body + 20;
}

const char* conmon_corventa_versions_status_get_orvik_model_name(const uint8_t* body)
{
    return version(body) >= 0x070C ? text(body, 64, 128, true) : nullptr;
}

void conmon_corventa_versions_status_set_orvik_model_name(uint8_t* body, const char* name)
{
    // The version is taken from the body, so the head must already be filled in. With an older
    // format or a null name the call does nothing and leaves the present name as it was.
    if (version(body) >= 0x070C && name)
        putText(body, 64, 128, name);
}

uint32_t conmon_corventa_versions_status_get_capability_flags(const uint8_t* body)
{
    return gated(body, 28, 0x0200);
}

int conmon_corventa_versions_status_has_audio_interface(const uint8_t* body)
{
    const uint16_t v = version(body);
    // From 0x0707 on the flag alone decides, and a listed model with the flag clear gives 0. Below
    // that the table decides: a QRT6 gives 1 at 0x0604 and 0 at 0x0603, whatever its flags say.
    if (v >= 0x0707)
        return (conmon_corventa_versions_status_get_capability_flags(body) &
                CONMON_CORVENTA_CAPABILITY_AUDIO_INTERFACE) != 0;
    for (const AudioModel& model : kAudioModels) {
        // The first match settles the answer, so a second entry for the same id would never be
        // reached. A model that is not listed ends in the 0 below.
        if (std::memcmp(body + 20, model.model_id, 8) == 0)
            return v >= model.from_version;
    }
    return 0;
}

uint32_t conmon_corventa_versions_status_infer_all_capability_flags(const uint8_t* body)
{
    // Inference can add the audio bit but never removes one. A KCard at 0x0705 with flags 0 yields
    // 0x00080000; from 0x0707 on the result equals the raw flags.
    const uint32_t flags = conmon_corventa_versions_status_get_capability_flags(body);
    return conmon_corventa_versions_status_has_audio_interface(body)
               ? flags | CONMON_CORVENTA_CAPABILITY_AUDIO_INTERFACE
               : flags;
}

uint32_t conmon_corventa_versions_status_get_readonly_capability_flags(const uint8_t* body)
{
    return gated(body, 60, 0x070A);
}

uint32_t conmon_corventa_versions_status_get_preferred_link_speed(const uint8_t* body)
{
    return gated(body, 32, 0x0200);
}

uint32_t conmon_corventa_versions_status_get_device_status(const uint8_t* body)
{
    return gated(body, 36, 0x0704);
}

uint32_t conmon_corventa_versions_status_get_clock_protocols(const uint8_t* body)
{
    return gated(body, 52, 0x0707, 1);
}

uint32_t conmon_corventa_versions_status_get_sprat_monitoring_flags(const uint8_t* body)
{
    // The model name takes 64 to 191, so this word follows it directly.
    return gated(body, 192, 0x0717);
}

#if ZUP_REFLASHER_BUILD
uint32_t conmon_corventa_versions_status_get_capability1_flags(const uint8_t* body)
{
    return gated(body, 196, 0x071E);
}
#endif

const uint8_t* conmon_corventa_manf_versions_status_get_manufacturer(const uint8_t* body)
{
    return body + 8;
}

const uint8_t* conmon_corventa_manf_versions_status_get_model_id(const uint8_t* body)
{
    return body + 16;
}

const uint8_t* conmon_corventa_manf_versions_status_get_serial_id(const uint8_t* body)
{
    return body + 24;
}

const char* conmon_corventa_manf_versions_status_get_manufacturer_name(const uint8_t* body)
{
    return version(body) >= 0x0701 ? text(body, 52, 128, true) : nullptr;
}

const char* conmon_corventa_manf_versions_status_get_model_name(const uint8_t* body)
{
    return version(body) >= 0x0701 ? text(body, 180, 128, true) : nullptr;
}

const char* conmon_corventa_manf_versions_status_get_model_version_string(const uint8_t* body)
{
    return version(body) >= 0x0712 ? text(body, 312, 32, false) : nullptr;
}

uint32_t conmon_corventa_manf_versions_status_get_software_version(const uint8_t* body)
{
    return u32(body, 32);
}

uint32_t conmon_corventa_manf_versions_status_get_firmware_version(const uint8_t* body)
{
    return u32(body, 36);
}

void conmon_corventa_manf_versions_status_get_software_version_build(const uint8_t* body, orvik_version* version_,
                                                                     uint32_t* build)
{
    versionBuild(body, 32, 44, version_, build);
}

void conmon_corventa_manf_versions_status_get_firmware_version_build(const uint8_t* body, orvik_version* version_,
                                                                     uint32_t* build)
{
    versionBuild(body, 36, 48, version_, build);
}

uint32_t conmon_corventa_manf_versions_status_get_model_version(const uint8_t* body)
{
    return gated(body, 308, 0x0704);
}

uint32_t conmon_corventa_manf_versions_status_get_capabilities(const uint8_t* body)
{
    return gated(body, 40, 0x0606);
}

void conmon_corventa_manf_versions_status_init(uint8_t* body)
{
    // Clearing has to come before the head is written, or it would erase it. It also means that a
    // field the caller never sets goes out as zeros and not as old buffer contents.
    zero(body, 0, kManfSize);
    conmon_corventa_message_head_initialise(body, CONMON_CORVENTA_MANF_VERSIONS_STATUS, 0);
}

void conmon_corventa_manf_versions_status_set_manufacturer(uint8_t* body, const uint8_t* id)
{
    setId(body, 8, id);
}

void conmon_corventa_manf_versions_status_set_model_id(uint8_t* body, const uint8_t* id)
{
    setId(body, 16, id);
}

void conmon_corventa_manf_versions_status_set_serial_id(uint8_t* body, const uint8_t* id)
{
    setId(body, 24, id);
}

void conmon_corventa_manf_versions_status_set_manufacturer_name(uint8_t* body, const char* name)
{
    // Unlike the Orvik name setter, this has no version test: the message was built by init here,
    // not received in an older format.
    putText(body, 52, 128, name);
}

void conmon_corventa_manf_versions_status_set_model_name(uint8_t* body, const char* name)
{
    putText(body, 180, 128, name);
}

void conmon_corventa_manf_versions_status_set_model_version_string(uint8_t* body, const char* text_)
{
    putText(body, 312, 32, text_);
}

void conmon_corventa_manf_versions_status_set_software_version(uint8_t* body, uint32_t packed)
{
    putU32(body, 32, packed);
    // This form carries no build, so one written earlier is cleared. Without this, a build of 7
    // set for the previous version would be reported with the new one. The firmware setter does
    // the same at 48.
    putU32(body, 44, 0);
}

void conmon_corventa_manf_versions_status_set_firmware_version(uint8_t* body, uint32_t packed)
{
    putU32(body, 36, packed);
    putU32(body, 48, 0);
}

void conmon_corventa_manf_versions_status_set_software_version_build(uint8_t* body, const orvik_version* version_,
                                                                     const uint32_t* build)
{
    // Uses the offsets 32 and 44 that the getter reads. A change to one side must be made to the
    // other, and to the plain setter above.
    setVersionBuild(body, 32, 44, version_, build);
}

void conmon_corventa_manf_versions_status_set_firmware_version_build(uint8_t* body, const orvik_version* version_,
                                                                     const uint32_t* build)
{
    setVersionBuild(body, 36, 48, version_, build);
}

void conmon_corventa_manf_versions_status_set_model_version(uint8_t* body, uint32_t value)
{
    putU32(body, 308, value);
}

void conmon_corventa_manf_versions_status_set_capabilities(uint8_t* body, uint32_t value)
{
    putU32(body, 40, value);
}

uint16_t conmon_corventa_manf_versions_status_get_size(const uint8_t*)
{
    // The full size is returned even when few fields were set. The value 344 fits the 16-bit
    // result.
    return kManfSize;
}
