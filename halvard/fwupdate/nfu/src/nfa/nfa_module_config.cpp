/*
 * Finds the sections of a capability part through their offset words and reads the manufacturer's
 * ids, model name and versions from one of them. The analysis wraps the bytes in a view, has
 * mc_buffer_update_ptrs turn the offsets into pointers, and then reads the section through bounded
 * readers. The pointers lead into the caller's block, so a view is usable only as long as that
 * block lives.
 */
#include "fwupdate/nfu/src/nfa/nfa_module_config.h"

#include "KLIB/kbytes.h"
#include "KLIB/klib_printf.h"
#include "fwupdate/nfu/src/nfa/nfa_debug.h"

#include <cstring>

namespace {

// The section whose offset word lies at `at` within `section`, or NULL when absent. A word (or
// a section start) outside the block fails the view.
const u8* section_at(const mc_buffer_view& view, const u8* section, size_t at, bool& inside)
{
    // A missing parent makes its children missing too, without failing the view: sections are
    // optional, bad offsets are not.
    if (section == nullptr) {
        return nullptr;
    }
    size_t base = static_cast<size_t>(section - view.block);
    KLIB::ByteReader reader(view.block, view.size);
    // The word's place counts from its parent section, but its value counts from the start of the
    // block. With application at 0x40, the audio word lies at 0x4C, and a value of 0x0100 there
    // means block + 0x100.
    if (!reader.seek(base) || !reader.skip(at)) {
        inside = false;
        return nullptr;
    }
    u16 offset = reader.readU16BE();
    if (reader.failed()) {
        inside = false;
        return nullptr;
    }
    if (offset == 0) {
        return nullptr;
    }
    // An offset equal to the size is already outside, since the last byte is at size - 1.
    if (offset >= view.size) {
        inside = false;
        return nullptr;
    }
    return view.block + offset;
}

} // namespace

bool mc_buffer_update_ptrs(mc_buffer_view* view)
{
    // Block and size live in the struct that is about to be zeroed, so they are saved and put
    // back.
    const u8* block = view->block;
    size_t size = view->size;
    std::memset(view, 0, sizeof(*view));
    view->block = block;
    view->size = size;
    if (block == nullptr) {
        return false;
    }
    // Shared by all the lookups and only ever cleared, so one bad offset fails the result while
    // the remaining sections are still looked up.
    bool inside = true;
    view->boot_loader = section_at(*view, block, 12, inside);
    view->application = section_at(*view, block, 14, inside);
    // Parents come before children: application must be resolved before this group, and audio
    // before the last three.
    view->audio = section_at(*view, view->application, 12, inside);
    view->clock = section_at(*view, view->application, 14, inside);
    view->rx_labels = section_at(*view, view->application, 16, inside);
    view->tx_labels = section_at(*view, view->application, 18, inside);
    view->hmi = section_at(*view, view->application, 20, inside);
    view->zadu = section_at(*view, view->application, 22, inside);
    view->manf_version = section_at(*view, view->application, 28, inside);
    view->audio_sample_rates = section_at(*view, view->audio, 12, inside);
    view->legacy_encodings = section_at(*view, view->audio, 14, inside);
    view->channel_encodings = section_at(*view, view->audio, 16, inside);
    return inside;
}

int nfa_mc_analyze_cap_part(const u8* bytes, size_t size, nfa_cap_part_info_t* info)
{
    NFA_ASSERT(bytes);
    NFA_ASSERT(info);
    std::memset(info, 0, sizeof(*info));
    mc_buffer_view view{};
    view.block = bytes;
    view.size = size;
    if (!mc_buffer_update_ptrs(&view)) {
        nfa_debug_printf(stdout, "[ovkchk] Section offset outside the capability part (size %u).\n",
                         static_cast<unsigned>(size));
        return NFA_ERR_OVK_FORMAT;
    }
    // No such section is a success: the caller gets 0 and an info record that is all zeros.
    if (view.manf_version == nullptr) {
        nfa_debug_printf(stdout, "[ovkchk] No manufacturer version information are exist.\n");
        return 0;
    }
    size_t start = static_cast<size_t>(view.manf_version - bytes);
    KLIB::ByteReader part(bytes, size);
    // The offset was checked only for its first byte; this makes sure the whole fixed-size section
    // fits.
    if (!part.seek(start) || part.remaining() < NFA_MC_MANF_VERSION_SIZE) {
        nfa_debug_printf(stdout, "[ovkchk] Manufacturer version section outside the capability part.\n");
        return NFA_ERR_OVK_FORMAT;
    }
    KLIB::ByteReader section = part.sub(NFA_MC_MANF_VERSION_SIZE);
    // Filled aside and copied out at the end, so info stays zeroed when a read fails.
    nfa_cap_part_info_t read{};
    // The ids start at bytes 4 and 12 of the section; the seek then jumps to the model name at
    // 148.
    section.skip(4);
    section.readBytes(read.manf_id, 8);
    section.readBytes(read.manf_model_id, 8);
    section.seek(148);
    section.readFixedText(read.model_name, sizeof(read.model_name), 128);
    u8 swMajor = section.readU8();
    u8 swMinor = section.readU8();
    u16 swBugfix = section.readU16BE();
    u32 swBuild = section.readU32BE();
    u8 fwMajor = section.readU8();
    u8 fwMinor = section.readU8();
    u16 fwBugfix = section.readU16BE();
    u32 fwBuild = section.readU32BE();
    if (section.failed()) {
        return NFA_ERR_OVK_FORMAT;
    }
    // Printed in two calls because nfa_mc_ovkId_to_str reuses one buffer; in a single call both
    // ids would show the same text.
    nfa_debug_printf(stdout, "[ovkchk] manf_id=%s,", nfa_mc_ovkId_to_str(read.manf_id));
    nfa_debug_printf(stdout, " model_id=%s, model_name=%s, sw_ver=%u.%u.%u.%u, fw_ver=%u.%u.%u.%u\n",
                     nfa_mc_ovkId_to_str(read.manf_model_id), read.model_name, swMajor, swMinor, swBugfix, swBuild,
                     fwMajor, fwMinor, fwBugfix, fwBuild);
    // Only three parts of each version are kept; the build numbers go to the debug output alone.
    read.manf_firmware_version = T_VERSION{fwMajor, fwMinor, fwBugfix};
    read.manf_software_version = T_VERSION{swMajor, swMinor, swBugfix};
    *info = read;
    return 0;
}

// Returns a static buffer of 16 digits and a terminator, which the next call overwrites; copy the
// text if it must last longer.
const char* nfa_mc_ovkId_to_str(const u8* ovkId)
{
    NFA_ASSERT(ovkId);
    static char text[17];
    (void)klib_snprintf(text, sizeof(text), nullptr, "%02X%02X%02X%02X%02X%02X%02X%02X", ovkId[0], ovkId[1], ovkId[2],
                        ovkId[3], ovkId[4], ovkId[5], ovkId[6], ovkId[7]);
    return text;
}
