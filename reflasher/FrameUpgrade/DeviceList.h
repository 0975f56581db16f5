#pragma once
// The upgrade page's device list, apart from the grid that shows it: which devices the chosen
// firmware file suits (a match against the file, the version-1 rule, the reconfigure warning),
// the texts of each row, which rows a show mode lists with which status, and the column sorts.
// GUI thread only; reads and writes the shared device set.
#include "Shared/UpgradeEnv.h"

#include <string>
#include <vector>

enum dev_lis_show_t : int {
    DEV_LIST_SHOW_ALL = 0,
    DEV_LIST_SHOW_LISTABLE = 1,
    DEV_LIST_SHOW_SELECTED = 2,
};

enum DeviceListColumn : int {
    COL_SELECT = 0,
    COL_NAME = 1,
    COL_MANUFACTURER = 2,
    COL_MODEL = 3,
    COL_VERSION = 4,
    COL_IP = 5,
    COL_STATUS = 6,
    COL_COUNT = 7,
};

// One row record per device record, at the same index.
struct DeviceRow {
    ovk_match_filter filter{};
    ovk_match_result result{}; // its model list is freed at once
    bool supported = false;
    bool reconfigureWarning = false;
    bool identityGap = false;
    bool locked = false;
    std::string name;
    std::string product;
    std::string manufacturer;
    std::string manufacturerCell;
    std::string model;
    std::string modelCell;
    std::string manufacturerAndModel;
};

// A grid row as listed: the device's index in the set, its cells and how it is drawn.
struct ListedRow {
    uint32_t device = 0;
    std::string cells[COL_COUNT];
    bool selectReadOnly = false;
    bool italic = false;
    bool grey = false;
};

// 1 when the device takes the file's version-1 rewrite, else 0.
int CheckForOvkConversion(const device_info_s& device);
// Builds one row per device record (also setting each device's conversion index in update mode);
// reconfigure becomes true when a listed device may have its identity rewritten.
std::vector<DeviceRow> postprocessDevices(UpgradeEnv& env, bool& reconfigure);
// Restore mode, at the start: the chosen file becomes the restore image of the selected devices'
// product, resourceDir + "/Restore/<product>.ovk". One image serves one product: selected devices
// of several products are refused. Empty on success, else the text that says why not.
std::string chooseRestoreFile(UpgradeEnv& env, const std::vector<DeviceRow>& rows, const std::string& resourceDir);
bool isListable(const UpgradeEnv& env, const DeviceRow& row);
// The rows of a show mode, in set order.
std::vector<ListedRow> listDevices(const UpgradeEnv& env, const std::vector<DeviceRow>& rows, dev_lis_show_t show);
// Sorts the used records of the set ascending by a column (1 to 5); other columns leave it.
void sortDevices(device_set_s& set, int column);
// "Upload File: <name> (v<major>.<minor>.<bugfix>) for <target>".
std::string fileTypeText(const UpgradeEnv& env);
