/*
 * Matches each found device against the loaded firmware file and turns the outcome into texts and
 * flags for a grid. postprocessDevices fills one row per device record; listDevices then reads
 * rows and records side by side to pick and word the lines to show, and chooseRestoreFile reads
 * them to name a restore image. Rows and records are paired by index alone, so after the set is
 * sorted or refilled the old rows describe the wrong devices until postprocessDevices runs again.
 */
#include "FrameUpgrade/DeviceList.h"

#include "Shared/NarrowPath.h"
#include "Shared/WizardLog.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {

const uint16_t kVersion3Upgrade = 0x300;

struct ConversionRule {
    uint32_t deviceCode;
    uint32_t minimumSoftware;
};

// Devices below these software versions only read version-1 files.
const ConversionRule kConversionRules[] = {
    {2, 0x3030006}, {3, 0x3040016}, {4, 0x3030008}, {6, 0x3040016}, {7, 0x3050000}, {9, 0x3050000},
};

bool known(const device_info_s& device, uint32_t flag)
{
    return (device.identity_flags & flag) != 0;
}

bool isZero(const uint8_t* id)
{
    static const uint8_t kZero[RFL_DEVICE_ID_SIZE] = {};
    return std::memcmp(id, kZero, RFL_DEVICE_ID_SIZE) == 0;
}

// The file cannot go to this device: a format-3 file and a device below upgrade version 0x300.
bool fileRefused(const UpgradeEnv& env, const device_info_s& device)
{
    return env.m_ovk != nullptr && ovk_get_version(env.m_ovk) >= 3 && device.upgrade_version < kVersion3Upgrade;
}

// A device that answers with an all-zero id and no name has no identity to show either.
bool shown(const device_info_s& device, uint32_t flag, const char* name, const uint8_t* id)
{
    return known(device, flag) && (name[0] != '\0' || !isZero(id));
}

// Fills the display texts, with the product name standing in for a missing model. A device with a
// manufacturer but no model gets "<manufacturer>: <product>" as its combined text; with neither,
// the combined text is the product alone.
void buildTexts(const device_info_s& device, uint32_t code, DeviceRow& row)
{
    row.name = device.name;
    row.product = ovk_devcode_to_friendly_name(code);
    row.locked = device.lock != 0;
    if (shown(device, RFL_IDENTITY_MANUFACTURER_KNOWN, device.manufacturer_name, device.manufacturer_id)) {
        row.manufacturer = UpgradeEnv::render_id_string(device.manufacturer_name, device.manufacturer_id);
        row.manufacturerCell = row.manufacturer;
        row.manufacturerAndModel = row.manufacturer + ": ";
    }
    // An unknown manufacturer leaves its cell empty.
    if (shown(device, RFL_IDENTITY_MODEL_KNOWN, device.model_name, device.manufacturer_model_id)) {
        row.model = UpgradeEnv::render_id_string(device.model_name, device.manufacturer_model_id);
        row.modelCell = row.model;
    } else {
        row.modelCell = row.product;
    }
    row.manufacturerAndModel += row.modelCell;
}

// Update mode, with a parsed file: supported, identity gap and reconfigure warning.
void judge(UpgradeEnv& env, const device_info_s& device, uint32_t code, DeviceRow& row, bool& reconfigure)
{
    const bool matched = ovk_match(env.m_ovk, &row.filter, &row.result) == ZUP_ERR_SUCCESS;
    ovk_match_result_free_models(&row.result);
    // Any difference between the two values is a gap: present 7 with matched 3 sets it, 7 with 7
    // does not. A failed match is never a gap, so the result is not consulted then.
    const bool gap = matched && row.result.present != row.result.matched;
    const uint32_t fileCode = ovk_get_device_code(env.m_ovk);
    if (fileRefused(env, device)) {
        // The device code alone decides support here, whether or not the match succeeded, so that
        // a device of the file's own product can still be listed with the text from refusedText.
        if (code == fileCode) {
            row.supported = true;
            row.reconfigureWarning = true;
        }
        row.identityGap = gap;
        reconfigure = true;
        return;
    }
    if (matched) {
        row.supported = true;
        row.identityGap = gap;
        const uint8_t* fileManufacturer = ovk_get_mfgc_id(env.m_ovk);
        // With both a manufacturer id in the file and an override model id, the warning is left
        // out only when the device reported both identities and both equal these ids byte for
        // byte. If either id is all zero there is nothing to compare with, so an identity gap or
        // an unknown manufacturer or model raises the warning instead.
        if (!isZero(fileManufacturer) && !isZero(env.m_overrideModelId)) {
            const bool same = known(device, RFL_IDENTITY_MANUFACTURER_KNOWN) &&
                              known(device, RFL_IDENTITY_MODEL_KNOWN) &&
                              std::memcmp(device.manufacturer_id, fileManufacturer, RFL_DEVICE_ID_SIZE) == 0 &&
                              std::memcmp(device.manufacturer_model_id, env.m_overrideModelId, RFL_DEVICE_ID_SIZE) == 0;
            row.reconfigureWarning = !same;
        } else {
            row.reconfigureWarning = row.identityGap || !known(device, RFL_IDENTITY_MANUFACTURER_KNOWN) ||
                                     !known(device, RFL_IDENTITY_MODEL_KNOWN);
        }
        reconfigure = reconfigure || row.reconfigureWarning;
        return;
    }
    // Reached when the match failed. The override accepts the device on its product code alone, at
    // the price of a warning; without it, or with another product code, the row keeps its
    // unsupported default.
    if (env.m_override && code == fileCode) {
        row.supported = true;
        row.reconfigureWarning = true;
        row.identityGap = false;
        reconfigure = true;
    }
}

// An empty result means there is no advice for this product, and the status cell then stays blank.
// Codes 10 and 12 give a text only when bit 8 of the device status is set.
std::string refusedText(const device_info_s& device, uint32_t code)
{
    switch (code) {
    case 4:
        return "Please upgrade device to 3.4.x before continuing with this upgrade";
    case 6:
    case 9:
        return "Please upgrade device to 3.6.x before continuing with this upgrade";
    case 10:
    case 12:
        if ((device.device_status & 8) != 0)
            return "RFL is not able to restore this device. Please consult the manufacturer's RMA procedures";
        return "";
    default:
        return "";
    }
}

// Ignores case but compares character by character, also for versions and addresses: "3.10" sorts
// before "3.9", because '1' comes before '9'.
int compareText(const std::string& a, const std::string& b)
{
    return strcasecmp(a.c_str(), b.c_str());
}

// The "-" groups devices of unknown manufacturer ahead of names that start with a letter or digit,
// although their grid cell is empty.
std::string manufacturerKey(const device_info_s& device)
{
    if (!known(device, RFL_IDENTITY_MANUFACTURER_KNOWN))
        return "-";
    return UpgradeEnv::render_id_string(device.manufacturer_name, device.manufacturer_id);
}

// An unknown model falls back to the product name, as the model cell does, so such devices sort by
// the text the user sees.
std::string modelKey(const device_info_s& device)
{
    if (!known(device, RFL_IDENTITY_MODEL_KNOWN))
        return ovk_devcode_to_friendly_name(ovk_dev_id_to_devcode(device.model_id));
    return UpgradeEnv::render_id_string(device.model_name, device.manufacturer_model_id);
}

bool compare_elements_by_name(const device_info_s& a, const device_info_s& b)
{
    return compareText(a.name, b.name) < 0;
}

bool compare_elements_by_manufacturer(const device_info_s& a, const device_info_s& b)
{
    return compareText(manufacturerKey(a), manufacturerKey(b)) < 0;
}

bool compare_elements_by_model(const device_info_s& a, const device_info_s& b)
{
    return compareText(modelKey(a), modelKey(b)) < 0;
}

bool compare_elements_by_version(const device_info_s& a, const device_info_s& b)
{
    return compareText(a.version_text, b.version_text) < 0;
}

bool compare_elements_by_ip(const device_info_s& a, const device_info_s& b)
{
    return compareText(a.ip_text, b.ip_text) < 0;
}

} // namespace

// The limit itself no longer needs the rewrite: for device code 2, software 0x3030005 gives 1 and
// 0x3030006 gives 0. Codes without a rule give 0.
int CheckForOvkConversion(const device_info_s& device)
{
    const uint32_t code = ovk_dev_id_to_devcode(device.model_id);
    for (const ConversionRule& rule : kConversionRules) {
        if (rule.deviceCode == code && device.software_version < rule.minimumSoftware)
            return 1;
    }
    return 0;
}

std::vector<DeviceRow> postprocessDevices(UpgradeEnv& env, bool& reconfigure)
{
    device_set_s& set = env.m_devices;
    const uint32_t count = std::min<uint32_t>(set.count, RFL_MAX_DEVICES);
    std::vector<DeviceRow> rows(count);
    log_printf("%s: starting\n", "postprocessDevices");
    reconfigure = false;
    for (uint32_t i = 0; i < count; ++i) {
        device_info_s& device = set.devices[i];
        DeviceRow& row = rows[i];
        log_printf("%s: next=%s\n", "postprocessDevices", device.name);
        const uint32_t code = ovk_dev_id_to_devcode(device.model_id);
        // An unrecognised product keeps its default row, so the indexes still line up with the
        // set. Its empty name makes listDevices skip it in every show mode.
        if (code == 0)
            continue;
        row.filter.flags = OVK_MATCH_DEVICE_CODE;
        row.filter.device_code = code;
        buildTexts(device, code, row);
        // Restore mode: every device is listed; its image is chosen at the start, by product.
        if (env.m_browseMode == BROWSE_MODE_SAFE) {
            // Leaves before the filter ids and the match, so a loaded file has no say in this mode
            // and the device's conversion index is not touched.
            row.supported = true;
            row.identityGap = false;
            continue;
        }
        device.conversion_index = CheckForOvkConversion(device);
        // An id joins the filter only when the device reported it; otherwise its flag stays off
        // and the match is not asked to compare bytes that mean nothing.
        if (known(device, RFL_IDENTITY_MANUFACTURER_KNOWN)) {
            row.filter.flags |= OVK_MATCH_MFGC_ID;
            std::memcpy(row.filter.mfgc_id, device.manufacturer_id, RFL_DEVICE_ID_SIZE);
        }
        if (known(device, RFL_IDENTITY_MODEL_KNOWN)) {
            row.filter.flags |= OVK_MATCH_MODEL_ID;
            std::memcpy(row.filter.model_id, device.manufacturer_model_id, RFL_DEVICE_ID_SIZE);
        }
        // Without a parsed file the row stays unsupported, so the listable mode shows nothing for
        // it.
        if (env.m_ovk != nullptr)
            judge(env, device, code, row, reconfigure);
    }
    return rows;
}

std::string chooseRestoreFile(UpgradeEnv& env, const std::vector<DeviceRow>& rows, const std::string& resourceDir)
{
    std::vector<std::string> products;
    const device_set_s& set = env.m_devices;
    for (uint32_t i = 0; i < rows.size() && i < set.count && i < RFL_MAX_DEVICES; ++i) {
        if (set.devices[i].selected == 0 || rows[i].product.empty())
            continue;
        // Each product is kept once: selected devices of products A, A and B give "A, B" and are
        // refused, while A and A alone pass. The firmware path in env changes only on success.
        if (std::find(products.begin(), products.end(), rows[i].product) == products.end())
            products.push_back(rows[i].product);
    }
    if (products.empty())
        return "No device selected for upgrade.";
    if (products.size() > 1) {
        std::string names;
        for (const std::string& product : products)
            names += (names.empty() ? "" : ", ") + product;
        return "The selected devices need different restore images (" + names +
               "). Please restore the devices of one product at a time.";
    }
    const std::string path = resourceDir + "/Restore/" + products.front() + ".ovk";
    env.m_firmwareFile = wxFileName(wxString::FromUTF8(path));
    return "";
}

// A device that matched with an identity gap stays off the listable rows until the override is on.
bool isListable(const UpgradeEnv& env, const DeviceRow& row)
{
    return row.supported && (!row.identityGap || env.m_override != 0);
}

std::vector<ListedRow> listDevices(const UpgradeEnv& env, const std::vector<DeviceRow>& rows, dev_lis_show_t show)
{
    std::vector<ListedRow> listed;
    const device_set_s& set = env.m_devices;
    for (uint32_t i = 0; i < rows.size() && i < set.count; ++i) {
        const device_info_s& device = set.devices[i];
        const DeviceRow& row = rows[i];
        const bool listable = isListable(env, row);
        // The selected mode does not ask for listable, so a selected device that does not suit the
        // file still appears, in grey as "Not supported".
        const bool taken = show == DEV_LIST_SHOW_ALL || (show == DEV_LIST_SHOW_LISTABLE && listable) ||
                           (show == DEV_LIST_SHOW_SELECTED && device.selected != 0);
        if (!taken || std::strcmp(device.ip_text, "Unknown") == 0 || row.name.empty())
            continue;
        ListedRow out;
        // Skipped records make grid lines and set indexes drift apart: if device 1 is left out,
        // the second line holds device 2. Code that acts on a line must go through this index.
        out.device = i;
        out.cells[COL_SELECT] = device.selected != 0 ? "1" : "0";
        out.cells[COL_NAME] = row.name;
        out.cells[COL_MANUFACTURER] = row.manufacturerCell;
        out.cells[COL_MODEL] = row.modelCell;
        out.cells[COL_VERSION] = device.version_text;
        out.cells[COL_IP] = device.ip_text;
        // The refusal is tested before the lock, so a locked device that cannot take the file
        // shows the refusal. Its cleared cell draws neither a check box nor the lock icon, which
        // "-1" selects in the next branch.
        if (listable && fileRefused(env, device)) {
            out.cells[COL_SELECT].clear();
            out.italic = true;
            out.selectReadOnly = true;
            out.cells[COL_STATUS] = refusedText(device, ovk_dev_id_to_devcode(device.model_id));
        } else if (listable && row.locked) {
            out.cells[COL_SELECT] = "-1";
            out.cells[COL_STATUS] = "Locked";
            out.selectReadOnly = true;
        } else if (listable) {
            out.cells[COL_STATUS] = "Ready";
        } else {
            out.cells[COL_STATUS] = "Not supported";
            out.grey = true;
        }
        listed.push_back(out);
    }
    return listed;
}

// Moves the records themselves, so rows built earlier must be rebuilt afterwards. The sort is
// stable: sorting by name and then by manufacturer keeps the names in order within each
// manufacturer.
void sortDevices(device_set_s& set, int column)
{
    bool (*less)(const device_info_s&, const device_info_s&) = nullptr;
    switch (column) {
    case COL_NAME:
        less = compare_elements_by_name;
        break;
    case COL_MANUFACTURER:
        less = compare_elements_by_manufacturer;
        break;
    case COL_MODEL:
        less = compare_elements_by_model;
        break;
    case COL_VERSION:
        less = compare_elements_by_version;
        break;
    case COL_IP:
        less = compare_elements_by_ip;
        break;
    default:
        return;
    }
    const uint32_t count = std::min<uint32_t>(set.count, RFL_MAX_DEVICES);
    std::stable_sort(set.devices, set.devices + count, less);
}

std::string fileTypeText(const UpgradeEnv& env)
{
    // The cut at 255 bytes keeps the text within its buffer: 13 for the prefix, 255 for the name,
    // at most 33 for three 32-bit numbers and 6 for the punctuation make 307 of 512. The label has
    // no such limit and is therefore appended outside the buffer.
    const std::string name = std::string(env.m_firmwareFile.GetName().utf8_str()).substr(0, 255);
    char text[512];
    std::snprintf(text, sizeof(text), "Upload File: %s (v%d.%d.%d)", name.c_str(), env.m_versionMajor,
                  env.m_versionMinor, env.m_versionBuild);
    return std::string(text) + " for " + std::string(env.m_deviceLabel.utf8_str());
}
