/*
 * Lays out the Kovar rack's SCP parameters as constant data. The position in the parameter array
 * is the key that ties everything together: the format at the same position gives the memory
 * address, while the association and reset lists name the row by that number. The table at the end
 * bundles the arrays with counts taken by sizeof, so code reading it needs no sizes of its own.
 * Inserting or moving a row therefore means changing the formats and every later row number in the
 * two lists as well.
 */
#include "device/scpfamily/ScpFamilyTables.h"

namespace {

// The fourth value repeats the row's own position and has to stay in step with it. The value after
// the IO path follows the cell counts of the matching format: 1 for the IP rows, which have four
// cells along the second index, and -1 for rows with a single cell. The "Curr" and "Next" names on
// the SCP side map to the same IO names under "IO:Current" and "IO:NextBoot".
const ScpParamRow kParams[] = {
    {"Current", "SRC/On", 2, 0, "IO:Current/SRC/On", -1, -1, 1, 1},
    {"Current", "Dev/ExtCtrl/On", 2, 1, "IO:Current/Dev/ExtCtrl/On", -1, -1, 0, 1},
    {"Current", "SRCClock_MADI/LockUnlock", 2, 2, "IO:Current/SRCClock_MADI/LockUnlock", -1, -1, 0, 1},
    {"Current", "InputRate/Fs", 2, 3, "IO:Current/InputRate/Fs", -1, -1, 0, 1},
    {"Current", "InputRate/FsRate", 2, 4, "IO:Current/InputRate/FsRate", -1, -1, 1, 1},
    {"Current", "SRCInputClock/Source", 2, 5, "IO:Current/SRCInputClock/Source", -1, -1, 1, 1},
    {"Current", "SRCClock_WCLKIN/LockUnlock", 2, 6, "IO:Current/SRCClock_WCLKIN/LockUnlock", -1, -1, 0, 1},
    {"Current", "InStatus/Frame", 2, 7, "IO:Current/InStatus/Frame", -1, -1, 0, 1},
    {"Current", "InStatus/Channel", 2, 8, "IO:Current/InStatus/Channel", -1, -1, 0, 1},
    {"Current", "OutStatus/Frame", 2, 9, "IO:Current/OutStatus/Frame", -1, -1, 0, 1},
    {"Current", "OutStatus/Channel", 2, 10, "IO:Current/OutStatus/Channel", -1, -1, 0, 1},
    {"Current", "Dev/SystemStatus", 2, 11, "IO:Current/Dev/SystemStatus", -1, -1, 0, 1},
    {"Current", "Dev/SyncStatus", 2, 12, "IO:Current/Dev/SyncStatus", -1, -1, 0, 1},
    {"Current", "Dev/MasterWCLK/Sel", 2, 13, "IO:Current/Dev/MasterWCLK/Sel", -1, -1, 1, 1},
    {"Current", "Dev/MasterWCLK_WCLKIN/LockUnlock", 2, 14, "IO:Current/Dev/MasterWCLK_WCLKIN/LockUnlock", -1, -1, 0, 1},
    {"Current", "Dev/MasterWCLK_MADI/LockUnlock", 2, 15, "IO:Current/Dev/MasterWCLK_MADI/LockUnlock", -1, -1, 0, 1},
    {"Current", "Dev/MasterWCLK_Orvik/LockUnlock", 2, 16, "IO:Current/Dev/MasterWCLK_Orvik/LockUnlock", -1, -1, 0, 1},
    {"Current", "Dev/MasterWCLK_Orvik/Fs", 2, 17, "IO:Current/Dev/MasterWCLK_Orvik/Fs", -1, -1, 0, 1},
    {"Current", "Dev/MasterWCLK/Fs", 2, 18, "IO:Current/Dev/MasterWCLK/Fs", -1, -1, 0, 1},
    {"Event", "Dev/Identify", 2, 19, "IO:Event/Dev/Identify", -1, -1, 1, 1},
    {"Current", "Dev/CurrIPSelectMode", 2, 20, "IO:Current/Dev/IPSelectMode", -1, -1, 0, 1},
    {"Current", "Dev/CurrIPAddress", 2, 21, "IO:Current/Dev/IPAddress", 1, -1, 0, 1},
    {"Current", "Dev/CurrSubnetMask", 2, 22, "IO:Current/Dev/SubnetMask", 1, -1, 0, 1},
    {"Current", "Dev/CurrDefaultGateway", 2, 23, "IO:Current/Dev/DefaultGateway", 1, -1, 0, 1},
    {"Current", "Dev/NextIPSelectMode", 2, 24, "IO:NextBoot/Dev/IPSelectMode", -1, -1, 1, 1},
    {"Current", "Dev/NextIPAddress", 2, 25, "IO:NextBoot/Dev/IPAddress", 1, -1, 1, 1},
    {"Current", "Dev/NextSubnetMask", 2, 26, "IO:NextBoot/Dev/SubnetMask", 1, -1, 1, 1},
    {"Current", "Dev/NextDefaultGateway", 2, 27, "IO:NextBoot/Dev/DefaultGateway", 1, -1, 1, 1},
};

// The two numbers are the cell counts of a row, and their product is the count in the association
// row: 1 and 4 for CurrIPAddress give the 4 of row 21. Some formats here, such as that of
// MasterWCLK/Sel, hold three placeholders instead of two, so code that fills or parses them cannot
// assume two indexes.
const ScpAddrFormatRow kFormats[] = {
    {"/Current/SRC:%d/On:%d", 1, 1},
    {"/Current/Dev:%d/ExtCtrl:%d/On:%d", 1, 1},
    {"/Current/SRCClock_MADI:%d/LockUnlock:%d", 1, 1},
    {"/Current/InputRate:%d/Fs:%d", 1, 1},
    {"/Current/InputRate:%d/FsRate:%d", 1, 1},
    {"/Current/SRCInputClock:%d/Source:%d", 1, 1},
    {"/Current/SRCClock_WCLKIN:%d/LockUnlock:%d", 1, 1},
    {"/Current/InStatus:%d/Frame:%d", 1, 1},
    {"/Current/InStatus:%d/Channel:%d", 1, 1},
    {"/Current/OutStatus:%d/Frame:%d", 1, 1},
    {"/Current/OutStatus:%d/Channel:%d", 1, 1},
    {"/Current/Dev:%d/SystemStatus:%d", 1, 1},
    {"/Current/Dev:%d/SyncStatus:%d", 1, 1},
    {"/Current/Dev:%d/MasterWCLK:%d/Sel:%d", 1, 1},
    {"/Current/Dev:%d/MasterWCLK_WCLKIN:%d/LockUnlock:%d", 1, 1},
    {"/Current/Dev:%d/MasterWCLK_MADI:%d/LockUnlock:%d", 1, 1},
    {"/Current/Dev:%d/MasterWCLK_Orvik:%d/LockUnlock:%d", 1, 1},
    {"/Current/Dev:%d/MasterWCLK_Orvik:%d/Fs:%d", 1, 1},
    {"/Current/Dev:%d/MasterWCLK:%d/Fs:%d", 1, 1},
    {"/Event/Dev:%d/Identify:%d", 1, 1},
    {"/Current/Dev:%d/CurrIPSelectMode:%d", 1, 1},
    {"/Current/Dev:%d/CurrIPAddress:%d", 1, 4},
    {"/Current/Dev:%d/CurrSubnetMask:%d", 1, 4},
    {"/Current/Dev:%d/CurrDefaultGateway:%d", 1, 4},
    {"/Current/Dev:%d/NextIPSelectMode:%d", 1, 1},
    {"/Current/Dev:%d/NextIPAddress:%d", 1, 4},
    {"/Current/Dev:%d/NextSubnetMask:%d", 1, 4},
    {"/Current/Dev:%d/NextDefaultGateway:%d", 1, 4},
};

// (parameter row: count).
const ScpAssoRow kAssociation[] = {
    {3, 0, 1, 0, 0},  {3, 1, 1, 0, 0},  {3, 2, 1, 0, 0},  {3, 3, 1, 0, 0},  {3, 4, 1, 0, 0},  {3, 5, 1, 0, 0},
    {3, 6, 1, 0, 0},  {3, 7, 1, 0, 0},  {3, 8, 1, 0, 0},  {3, 9, 1, 0, 0},  {3, 10, 1, 0, 0}, {3, 11, 1, 0, 0},
    {3, 12, 1, 0, 0}, {3, 13, 1, 0, 0}, {3, 14, 1, 0, 0}, {3, 15, 1, 0, 0}, {3, 16, 1, 0, 0}, {3, 17, 1, 0, 0},
    {3, 18, 1, 0, 0}, {3, 19, 1, 0, 0}, {3, 20, 1, 0, 0}, {3, 21, 4, 0, 0}, {3, 22, 4, 0, 0}, {3, 23, 4, 0, 0},
    {3, 24, 1, 0, 0}, {3, 25, 4, 0, 0}, {3, 26, 4, 0, 0}, {3, 27, 4, 0, 0},
};

// Rows 0 to 27 without 19, the Identify event, which is the one row here that is not in the
// "Current" scope. A new status row is only reset when a connection ends if its number is added
// here.
const u32 kResetRows[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                          14, 15, 16, 17, 18, 20, 21, 22, 23, 24, 25, 26, 27};

} // namespace

// Only pointers to the arrays above are stored, which works because they live as long as the
// program. This family has no meter rows, so the pointer is null and a loop over meters must go by
// the count of 0.
const ScpFamilyTable kKovarTable = {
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

// Catches a row added to just one of the two arrays. It compares lengths only, so two formats in
// swapped order would still compile and give their parameters each other's addresses.
static_assert(sizeof(kParams) / sizeof(kParams[0]) == sizeof(kFormats) / sizeof(kFormats[0]),
              "one address format per parameter row");
