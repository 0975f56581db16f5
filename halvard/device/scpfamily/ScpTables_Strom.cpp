/*
 * Holds the Strom rack's 25 parameter rows and everything that is looked up by their row number.
 * Besides single device values it covers a patch of 128 entries and values kept once for each of
 * four slots. Parameters and formats run in parallel, while the association and reset lists pick
 * rows by number and leave some out. The closing table hands all of it over as pointers and
 * counts.
 */
#include "device/scpfamily/ScpFamilyTables.h"

namespace {

// SCP names and IO names are separate here and may differ: row 0 is Dev/WordClockSelect towards
// SCP but Dev/MasterWCLK/Sel on the IO side. The value after the IO path is 0 when the first index
// has several cells, as for the patch and slot rows, 1 when the second has, as for PowerOn and the
// IP rows, and -1 when there is one cell.
const ScpParamRow kParams[] = {
    {"Current", "Dev/WordClockSelect", 2, 0, "IO:Current/Dev/MasterWCLK/Sel", -1, -1, 1, 1},
    {"Current", "Dev/MasterWCLKLockStatus", 2, 1, "IO:Current/Dev/MasterWCLKLockStatus", -1, -1, 0, 1},
    {"Current", "Dev/RoutingPattern", 2, 2, "IO:Current/Dev/RoutingPattern", -1, -1, 0, 1},
    {"Current", "Dev/PowerOn", 2, 3, "IO:Current/Dev/PowerOn", 1, -1, 0, 1},
    {"Current", "Dev/PanelLock", 2, 4, "IO:Current/Dev/PanelLock", -1, -1, 0, 1},
    {"Backup", "Patch/UserPatchSrc", 2, 5, "IO:Current/Dev/UserPatch", 0, -1, 1, 1},
    {"Current", "Dev/CurrIPSelectMode", 2, 6, "IO:Current/Dev/IPSelectMode", -1, -1, 0, 1},
    {"Current", "Dev/CurrIPAddress", 2, 7, "IO:Current/Dev/IPAddress", 1, -1, 0, 1},
    {"Current", "Dev/CurrSubnetMask", 2, 8, "IO:Current/Dev/SubnetMask", 1, -1, 0, 1},
    {"Current", "Dev/CurrDefaultGateway", 2, 9, "IO:Current/Dev/DefaultGateway", 1, -1, 0, 1},
    {"Current", "Dev/NextIPSelectMode", 2, 10, "IO:NextBoot/Dev/IPSelectMode", -1, -1, 0, 1},
    {"Current", "Dev/NextIPAddress", 2, 11, "IO:NextBoot/Dev/IPAddress", 1, -1, 1, 1},
    {"Current", "Dev/NextSubnetMask", 2, 12, "IO:NextBoot/Dev/SubnetMask", 1, -1, 1, 1},
    {"Current", "Dev/NextDefaultGateway", 2, 13, "IO:NextBoot/Dev/DefaultGateway", 1, -1, 1, 1},
    {"Current", "Dev/SystemStatus", 2, 14, "IO:Current/Dev/SystemStatus", -1, -1, 0, 1},
    {"Current", "Dev/SyncStatus", 2, 15, "IO:Current/Dev/SyncStatus", -1, -1, 0, 1},
    {"Current", "Slot/SRCOn", 2, 16, "IO:Current/Dev/SRCOn", 0, -1, 1, 1},
    {"Current", "Slot/SRCSource", 2, 17, "IO:Current/Dev/SRCSource", 0, -1, 0, 1},
    {"Current", "Slot/SRCLockStatus", 2, 18, "IO:Current/Dev/SRCLockStatus", 0, -1, 0, 1},
    {"Current", "Slot/SLOTLockStatus", 2, 19, "IO:Current/Dev/SLOTLockStatus", 0, -1, 0, 1},
    {"Current", "Slot/CardSRCEnable", 2, 20, "IO:Current/Dev/Slot/CardSRCEnable", 0, -1, 0, 1},
    {"Current", "Slot/CardName", 2, 21, "IO:Current/Dev/CardName", 0, -1, 0, 1},
    {"Current", "Slot/InputPortNum", 2, 22, "IO:Current/Dev/SLOTInputPortNum", 0, -1, 0, 1},
    {"Current", "Slot/OutputPortNum", 2, 23, "IO:Current/Dev/SLOTOutputPortNum", 0, -1, 0, 1},
    {"Event", "Dev/Identify", 2, 24, "IO:Event/Dev/Identify", -1, -1, 1, 1},
};

// Has to keep the order of kParams, since a row's format is found by position alone. The numbers
// count the cells along the first and second index: UserPatchSrc runs over 128 first indexes with
// one element each, PowerOn over two elements of a single Dev, and the slot rows over four slots.
const ScpAddrFormatRow kFormats[] = {
    {"/Current/Dev:%d/WordClockSelect:%d", 1, 1},
    {"/Current/Dev:%d/MasterWCLKLockStatus:%d", 1, 1},
    {"/Current/Dev:%d/RoutingPattern:%d", 1, 1},
    {"/Current/Dev:%d/PowerOn:%d", 1, 2},
    {"/Current/Dev:%d/PanelLock:%d", 1, 1},
    {"/Backup/Patch:%d/UserPatchSrc:%d", 128, 1},
    {"/Current/Dev:%d/CurrIPSelectMode:%d", 1, 1},
    {"/Current/Dev:%d/CurrIPAddress:%d", 1, 4},
    {"/Current/Dev:%d/CurrSubnetMask:%d", 1, 4},
    {"/Current/Dev:%d/CurrDefaultGateway:%d", 1, 4},
    {"/Current/Dev:%d/NextIPSelectMode:%d", 1, 1},
    {"/Current/Dev:%d/NextIPAddress:%d", 1, 4},
    {"/Current/Dev:%d/NextSubnetMask:%d", 1, 4},
    {"/Current/Dev:%d/NextDefaultGateway:%d", 1, 4},
    {"/Current/Dev:%d/SystemStatus:%d", 1, 1},
    {"/Current/Dev:%d/SyncStatus:%d", 1, 1},
    {"/Current/Slot:%d/SRCOn:%d", 4, 1},
    {"/Current/Slot:%d/SRCSource:%d", 4, 1},
    {"/Current/Slot:%d/SRCLockStatus:%d", 4, 1},
    {"/Current/Slot:%d/SLOTLockStatus:%d", 4, 1},
    {"/Current/Slot:%d/CardSRCEnable:%d", 4, 1},
    {"/Current/Slot:%d/CardName:%d", 4, 1},
    {"/Current/Slot:%d/SLOTInputPortNum:%d", 4, 1},
    {"/Current/Slot:%d/SLOTOutputPortNum:%d", 4, 1},
    {"/Event/Dev:%d/Identify:%d", 1, 1},
};

// (parameter row: count).
const ScpAssoRow kAssociation[] = {
    {3, 0, 1, 0, 0},  {3, 1, 1, 0, 0},  {3, 2, 1, 0, 0},  {3, 3, 2, 0, 0},  {3, 5, 128, 0, 0}, {3, 6, 1, 0, 0},
    {3, 7, 4, 0, 0},  {3, 8, 4, 0, 0},  {3, 9, 4, 0, 0},  {3, 10, 1, 0, 0}, {3, 11, 4, 0, 0},  {3, 12, 4, 0, 0},
    {3, 13, 4, 0, 0}, {3, 14, 1, 0, 0}, {3, 15, 1, 0, 0}, {3, 16, 4, 0, 0}, {3, 17, 4, 0, 0},  {3, 19, 4, 0, 0},
    {3, 20, 4, 0, 0}, {3, 21, 4, 0, 0}, {3, 22, 4, 0, 0}, {3, 23, 4, 0, 0}, {3, 18, 4, 0, 0},
};

// Row 3 and rows 6 to 23, which makes 19 of the 25. The user patch in row 5 is in the "Backup"
// scope and the Identify event in row 24 is no status, so both keep out of the reset; rows 0, 1, 2
// and 4 are left as they are too.
const u32 kResetRows[] = {3, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};

} // namespace

// The counts come from the arrays themselves, so adding a row needs no edit here. The null meter
// pointer goes with a count of 0.
const ScpFamilyTable kStromTable = {
    kParams,
    kFormats,
    sizeof(kParams) / sizeof(kParams[0]),
    kAssociation,
    sizeof(kAssociation) / sizeof(kAssociation[0]),
    kResetRows,
    sizeof(kResetRows) / sizeof(kResetRows[0]),
    nullptr,
    0,
};

// Without this, a shorter format array would let a valid parameter row number read past its end.
static_assert(sizeof(kParams) / sizeof(kParams[0]) == sizeof(kFormats) / sizeof(kFormats[0]),
              "one address format per parameter row");
