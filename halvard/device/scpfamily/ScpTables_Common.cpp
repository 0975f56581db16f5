/*
 * Lists the thirteen device-information entries shared by the rack families, pairing each short
 * key with the full path it is read under.
 */
#include "device/scpfamily/ScpFamilyTables.h"

// The header fixes the size at 13: a fourteenth row would not compile, while a missing one would
// leave a zeroed entry with null strings at the end.
const ScpDevInfoRow kDevInfoRows[kDevInfoRowCount] = {
    {"runmode", "DevInfo", "/DevInfo/devstatus:0/runmode:0", 2},
    {"error", "DevInfo", "/DevInfo/devstatus:0/error:0", 2},
    {"keepalive", "DevInfo", "/DevInfo/scpmode:0/keepalive:0", 2},
    {"protocolver", "DevInfo", "/DevInfo/devinfo:0/protocolver:0", 2},
    {"paramsetver", "DevInfo", "/DevInfo/devinfo:0/paramsetver:0", 2},
    {"version", "DevInfo", "/DevInfo/devinfo:0/version:0", 2},
    {"productname", "DevInfo", "/DevInfo/devinfo:0/productname:0", 2},
    {"manufacturer", "DevInfo", "/DevInfo/devinfo:0/manufacturer:0", 2},
    {"category", "DevInfo", "/DevInfo/devinfo:0/category:0", 2},
    {"deviceid", "DevInfo", "/DevInfo/devinfo:0/deviceid:0", 2},
    {"devicename", "DevInfo", "/DevInfo/devinfo:0/devicename:0", 2},
    {"inputport", "DevInfo", "/DevInfo/devinfo:0/inputport:0", 2},
    {"outputport", "DevInfo", "/DevInfo/devinfo:0/outputport:0", 2},
};
