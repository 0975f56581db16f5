// What the engine derives from a checked module firmware file: the device filter of a browse,
// the file information for one manufacturer model, and how the file fits one module.
#include "fwupdate/nfu/src/nfa/nfa_debug.h"
#include "fwupdate/nfu/src/nfa/nfa_module_config.h"
#include "fwupdate/nfu/src/nfa/nfa_ovkchk.h"

#include <cstring>

namespace {

// Eight zero bytes are the wildcard id, in a model entry as well as in an override value, so the
// choices below between one model and any model rest on this test.
bool id_is_zero(const u8* id)
{
    static const u8 zero[8] = {};
    return std::memcmp(id, zero, 8) == 0;
}

bool same_id(const u8* a, const u8* b)
{
    return std::memcmp(a, b, 8) == 0;
}

// Counts entries with a non-zero id, not distinct ids: entries A, zero, A give 2. The second loop
// bound keeps the index inside the models array whatever model_count says.
int count_individual(const OvkFileInfo& info)
{
    int count = 0;
    for (int i = 0; i < info.model_count && i < NFA_OVK_MAX_MODELS; ++i) {
        if (!id_is_zero(info.models[i].manf_model_id)) {
            ++count;
        }
    }
    return count;
}

// Byte equality without the wildcard rule: a file that holds just a wildcard entry does not
// contain model A here, so callers look at count_individual as well.
bool has_exact(const OvkFileInfo& info, const u8* id)
{
    for (int i = 0; i < info.model_count && i < NFA_OVK_MAX_MODELS; ++i) {
        if (same_id(info.models[i].manf_model_id, id)) {
            return true;
        }
    }
    return false;
}

// A wildcard filter is one zero id with a count of 1, which differs from the count of 0 left
// behind when no filter could be made.
void set_single_wildcard(tag_nfa_dev_filter_info_t* filter)
{
    std::memset(filter->manf_model_ids[0], 0, 8);
    filter->model_id_count = 1;
}

// The build number counts too: 0.0.0 with build 7 is a set version, and merge_slot will not
// replace it.
bool version_is_zero(const T_VERSION& version, u32 build)
{
    return version.major == 0 && version.minor == 0 && version.bugfix == 0 && build == 0;
}

// Takes a version slot from an entry when it has none yet.
void merge_slot(T_VERSION& version, u32& build, const T_VERSION& from, u32 fromBuild)
{
    // Version and build move as a pair, so a slot cannot mix two entries. The first entry with a
    // set version wins: after 1.2.0 build 5, a later 1.3.0 is ignored.
    if (version_is_zero(version, build) && !version_is_zero(from, fromBuild)) {
        version = from;
        build = fromBuild;
    }
}

} // namespace

// The wildcard matches from either side, so matching does not carry over: A matches zero and zero
// matches B, yet A does not match B.
int nfa_ovkchk_is_match_id(const u8* ovkId1, const u8* ovkId2)
{
    NFA_ASSERT(ovkId1);
    NFA_ASSERT(ovkId2);
    return id_is_zero(ovkId1) || id_is_zero(ovkId2) || same_id(ovkId1, ovkId2) ? 1 : 0;
}

// Chooses the model ids for a browse. With override flag 1 the result is one wildcard or an error;
// otherwise it is the file's individual ids, or one wildcard when there are none. After
// NFA_ERR_FILTER_COND the module id, manufacturer id and flag are filled in but model_id_count is
// 0.
int nfa_ovkchk_get_filter(const tag_nfa_override_t* lpsOverride, const OvkFileInfo* lpsAllOvkFileInfo,
                          tag_nfa_dev_filter_info_t* lpsFilterInfo)
{
    NFA_ASSERT(lpsOverride);
    NFA_ASSERT(lpsAllOvkFileInfo);
    NFA_ASSERT(lpsFilterInfo);
    // The lock is recursive, so a caller that already holds it around the check can call this
    // without blocking itself.
    auto hold = nfa_ovkchk_hold();
    const OvkFileInfo& info = *lpsAllOvkFileInfo;
    std::memset(lpsFilterInfo, 0, sizeof(*lpsFilterInfo));
    if (info.infoExist != 1) {
        nfa_debug_printf(stdout, "[ovkchk] No valid ovk file is specified.\n");
        return NFA_ERR_OVK_NOT_FOUND;
    }
    std::memcpy(lpsFilterInfo->module_model_id, info.module_model_id, 8);
    std::memcpy(lpsFilterInfo->manf_id, info.manf_id, 8);
    lpsFilterInfo->override_flag = lpsOverride->flag;
    int individual = count_individual(info);
    if (lpsOverride->flag == 1) {
        if (id_is_zero(lpsOverride->value)) {
            // One individual model still leaves a wildcard target with a single meaning; from two
            // on, nothing tells which of them is wanted.
            if (individual >= 2) {
                nfa_debug_printf(stdout,
                                 "[ovkchk] Target manf_model_id is WILDCARD, but %d individual model descriptors are "
                                 "exist.\n",
                                 individual);
                return NFA_ERR_FILTER_COND;
            }
            set_single_wildcard(lpsFilterInfo);
            return 0;
        }
        // The override id is tested against the file but not put in the filter. For a file with
        // models A and B, override A gives the wildcard filter, and override C gives the error
        // below.
        if (individual == 0 || has_exact(info, lpsOverride->value)) {
            set_single_wildcard(lpsFilterInfo);
            return 0;
        }
        nfa_debug_printf(stdout, "[ovkchk] No model descriptors for manf_model_id [%s] is exist.\n",
                         nfa_mc_ovkId_to_str(lpsOverride->value));
        return NFA_ERR_FILTER_COND;
    }
    if (individual == 0) {
        set_single_wildcard(lpsFilterInfo);
        return 0;
    }
    // Wildcard entries are left out and the rest close up: A, zero, B becomes A, B with a count of
    // 2. The separate index keeps gaps out of the list.
    u8 count = 0;
    for (int i = 0; i < info.model_count && i < NFA_OVK_MAX_MODELS; ++i) {
        if (!id_is_zero(info.models[i].manf_model_id)) {
            std::memcpy(lpsFilterInfo->manf_model_ids[count], info.models[i].manf_model_id, 8);
            ++count;
        }
    }
    lpsFilterInfo->model_id_count = count;
    return 0;
}

// Reduces the file information to one model entry, merged from each entry that fits manfModelId.
// The header fields are copied unchanged. A part may come from one entry only, so overlapping
// entries fail instead of one silently winning.
int nfa_ovkchk_grep_fileinfo(const u8* manfModelId, const OvkFileInfo* lpsAllOvkFileInfo,
                             OvkFileInfo* lpsGrepOvkFileInfo)
{
    NFA_ASSERT(manfModelId);
    NFA_ASSERT(lpsAllOvkFileInfo);
    NFA_ASSERT(lpsGrepOvkFileInfo);
    auto hold = nfa_ovkchk_hold();
    const OvkFileInfo& info = *lpsAllOvkFileInfo;
    if (info.infoExist != 1) {
        nfa_debug_printf(stdout, "[ovkchk] No valid information is set to ovkFileInfo.\n");
        return NFA_ERR_OVK_NOT_FOUND;
    }
    // Copied first: the two records may be one.
    OvkFileInfo all = info;
    *lpsGrepOvkFileInfo = all;
    // Stays 0 until the merge has succeeded, so an error return from here on leaves the header
    // fields with no model. This also holds for the input record when both pointers name the same
    // one.
    lpsGrepOvkFileInfo->model_count = 0;
    bool wildcard = id_is_zero(manfModelId);
    int individual = count_individual(all);
    if (wildcard && individual >= 2) {
        nfa_debug_printf(stdout,
                         "[ovkchk] Multiple (%d) individual model descriptors are exist for WILDCARD "
                         "manf_model_id.\n",
                         individual);
        return NFA_ERR_FILTER_COND;
    }
    OvkModelInfo merged{};
    int result = 0;
    for (int i = 0; i < all.model_count && i < NFA_OVK_MAX_MODELS; ++i) {
        const OvkModelInfo& entry = all.models[i];
        // A wildcard entry fits a specific id too. For model A, an entry A with parts 0x04 and a
        // wildcard entry with parts 0x10 merge to 0x14.
        if (!wildcard && nfa_ovkchk_is_match_id(entry.manf_model_id, manfModelId) == 0) {
            continue;
        }
        // Merged parts 0x06 and an entry with 0x04 share 0x04, which is a duplicate. The loop goes
        // on after the error so that further duplicates are logged as well.
        u16 overlap = static_cast<u16>(merged.parts & entry.parts);
        if (overlap != 0) {
            if (wildcard) {
                nfa_debug_printf(stdout, "[ovkchk] Duplicate part bit [%04x] is exist for WILDCARD manf_model_id.\n",
                                 overlap);
            } else {
                nfa_debug_printf(stdout, "[ovkchk] duplicated parts exist. grepInfo.parts:[%04x] md.parts:[%04x]\n",
                                 merged.parts, entry.parts);
            }
            result = NFA_ERR_FILTER_COND;
            continue;
        }
        merged.parts = static_cast<u16>(merged.parts | entry.parts);
        merge_slot(merged.orvik_firmware_version, merged.orvik_firmware_build, entry.orvik_firmware_version,
                   entry.orvik_firmware_build);
        merge_slot(merged.orvik_software_version, merged.orvik_software_build, entry.orvik_software_version,
                   entry.orvik_software_build);
        merge_slot(merged.manf_firmware_version, merged.manf_firmware_build, entry.manf_firmware_version,
                   entry.manf_firmware_build);
        merge_slot(merged.manf_software_version, merged.manf_software_build, entry.manf_software_version,
                   entry.manf_software_build);
    }
    if (result != 0) {
        return result;
    }
    // Reached when no entry fitted, and also when the fitting entries carry no part bits.
    if (merged.parts == 0) {
        nfa_debug_printf(stdout, "[ovkchk] No matched model descriptor is exist for manf_model_id:[%s]\n",
                         nfa_mc_ovkId_to_str(manfModelId));
        return NFA_ERR_FILTER_COND;
    }
    // The id asked for is stored, not the entry's own, so a wildcard request keeps a zero id even
    // when its data came from an individual entry.
    std::memcpy(merged.manf_model_id, manfModelId, 8);
    lpsGrepOvkFileInfo->model_count = 1;
    std::memset(lpsGrepOvkFileInfo->models, 0, sizeof(lpsGrepOvkFileInfo->models));
    lpsGrepOvkFileInfo->models[0] = merged;
    return 0;
}

// Reports the fit through file_fit_flags and returns 0 in each case, so callers must read the
// flags. It takes no lock itself and relies on the caller's nfa_ovkchk_hold.
int nfa_ovkchk_devinfo(const tag_nfa_override_t* lpsOverride, const OvkFileInfo* lpsAllOvkFileInfo,
                       tag_nfa_param_device_info_t* lpsDevinfo)
{
    NFA_ASSERT(lpsOverride);
    NFA_ASSERT(lpsAllOvkFileInfo);
    NFA_ASSERT(lpsDevinfo);
    const OvkFileInfo& info = *lpsAllOvkFileInfo;
    u16 flags = 0;
    // With override flag 1 the override value stands in for the module's own model id in the model
    // tests below; the module model and manufacturer tests still use the module's data.
    const u8* target = lpsOverride->flag == 1 ? lpsOverride->value : lpsDevinfo->manf_model_id;
    if (info.infoExist != 1) {
        lpsDevinfo->file_fit_flags = NFA_OVK_FIT_NO_FILE;
        return 0;
    }
    // Flags add up: a wrong module model and a wrong manufacturer together give 0x0030. A missing
    // file is reported alone, because nothing else can be compared.
    if (!same_id(lpsDevinfo->model_id, info.module_model_id)) {
        flags = NFA_OVK_FIT_MODULE_MODEL;
    }
    if (nfa_ovkchk_is_match_id(info.manf_id, lpsDevinfo->manf_id) == 0) {
        flags = static_cast<u16>(flags | NFA_OVK_FIT_MANUFACTURER);
    }
    int individual = count_individual(info);
    if (id_is_zero(target)) {
        if (individual >= 2) {
            flags = static_cast<u16>(flags | NFA_OVK_FIT_WILDCARD_AMBIGUOUS);
        }
    } else if (individual != 0) {
        if (!has_exact(info, target)) {
            flags = static_cast<u16>(flags | NFA_OVK_FIT_NO_MODEL);
        }
    } else if (info.model_count == 0) {
        // Wildcard entries alone fit a specific target, so without individual models only an empty
        // model list counts as no model.
        flags = static_cast<u16>(flags | NFA_OVK_FIT_NO_MODEL);
    }
    lpsDevinfo->file_fit_flags = flags;
    return 0;
}
