/*
 * Describes the Tarn rack to the shared look-up code: settings for 32 input channels, device
 * status, and events that identify a device or channel. The row number links a parameter to its
 * format, its association count and its place in the reset list. Unlike the other two families it
 * also brings a meter row, kept in an array with numbering of its own.
 */
#include "device/scpfamily/ScpFamilyTables.h"

namespace {

// Row positions are used outside this array: kTarnHpfFreqRow is 3 and must keep pointing at
// InCh/HPFFreq, because the conversion between tenths of a hertz and the table index depends on
// the row. Inserting anything above it means changing that constant too.
const ScpParamRow kParams[] = {
    {"Backup", "InCh/48VOn", 2, 0, "IO:Current/InCh/48VOn", 0, -1, 1, 1},
    {"Backup", "InCh/HPFOn", 2, 1, "IO:Current/InCh/HPFOn", 0, -1, 1, 1},
    {"Backup", "InCh/GainCompOn", 2, 2, "IO:Current/InCh/GainCompOn", 0, -1, 1, 1},
    {"Backup", "InCh/HPFFreq", 2, 3, "IO:Current/InCh/HPFFreq", 0, -1, 1, 1},
    {"Backup", "InCh/HAGain", 2, 4, "IO:Current/InCh/HAGain", 0, -1, 1, 1},
    {"Backup", "InCh/CompGain", 2, 5, "IO:Current/InCh/CompGain", 0, -1, 1, 1},
    {"Current", "Dev/48VMasterOn", 2, 6, "IO:Current/Dev/48VMasterOn", -1, -1, 0, 1},
    {"Current", "Dev/MuteOn", 2, 7, "IO:Current/Dev/MuteOn", -1, -1, 1, 1},
    {"Current", "Dev/CurrIPSelectMode", 2, 8, "IO:Current/Dev/IPSelectMode", -1, -1, 0, 1},
    {"Current", "Dev/CurrIPAddress", 2, 9, "IO:Current/Dev/IPAddress", 1, -1, 0, 1},
    {"Current", "Dev/CurrSubnetMask", 2, 10, "IO:Current/Dev/SubnetMask", 1, -1, 0, 1},
    {"Current", "Dev/CurrDefaultGateway", 2, 11, "IO:Current/Dev/DefaultGateway", 1, -1, 0, 1},
    {"Current", "Dev/NextIPSelectMode", 2, 12, "IO:NextBoot/Dev/IPSelectMode", -1, -1, 0, 1},
    {"Current", "Dev/NextIPAddress", 2, 13, "IO:NextBoot/Dev/IPAddress", 1, -1, 1, 1},
    {"Current", "Dev/NextSubnetMask", 2, 14, "IO:NextBoot/Dev/SubnetMask", 1, -1, 1, 1},
    {"Current", "Dev/NextDefaultGateway", 2, 15, "IO:NextBoot/Dev/DefaultGateway", 1, -1, 1, 1},
    {"Current", "Dev/ExecMode", 2, 16, "IO:Current/Dev/ExecMode", -1, -1, 0, 1},
    {"Current", "Dev/SystemStatus", 2, 17, "IO:Current/Dev/SystemStatus", -1, -1, 0, 1},
    {"Current", "Dev/SyncStatus", 2, 18, "IO:Current/Dev/SyncStatus", -1, -1, 0, 1},
    {"Event", "Dev/Identify", 2, 19, "IO:Event/Dev/Identify", -1, -1, 1, 1},
    {"Event", "InCh/Identify", 2, 20, "IO:Event/InCh/Identify", 0, -1, 1, 1},
    {"Event", "OutCh/Identify", 2, 21, "IO:Event/OutCh/Identify", 0, -1, 1, 1},
};

// Read left to right, then down, this gives the order of kParams: the second entry of the second
// line is row 3, HPFFreq. The channel rows have 32 first indexes with one element each, except
// OutCh/Identify with 24.
const ScpAddrFormatRow kFormats[] = {
    {"/Backup/InCh:%d/48VOn:%d", 32, 1},           {"/Backup/InCh:%d/HPFOn:%d", 32, 1},
    {"/Backup/InCh:%d/GainCompOn:%d", 32, 1},      {"/Backup/InCh:%d/HPFFreq:%d", 32, 1},
    {"/Backup/InCh:%d/HAGain:%d", 32, 1},          {"/Backup/InCh:%d/CompGain:%d", 32, 1},
    {"/Current/Dev:%d/48VMasterOn:%d", 1, 1},      {"/Current/Dev:%d/MuteOn:%d", 1, 1},
    {"/Current/Dev:%d/CurrIPSelectMode:%d", 1, 1}, {"/Current/Dev:%d/CurrIPAddress:%d", 1, 4},
    {"/Current/Dev:%d/CurrSubnetMask:%d", 1, 4},   {"/Current/Dev:%d/CurrDefaultGateway:%d", 1, 4},
    {"/Current/Dev:%d/NextIPSelectMode:%d", 1, 1}, {"/Current/Dev:%d/NextIPAddress:%d", 1, 4},
    {"/Current/Dev:%d/NextSubnetMask:%d", 1, 4},   {"/Current/Dev:%d/NextDefaultGateway:%d", 1, 4},
    {"/Current/Dev:%d/ExecMode:%d", 1, 1},         {"/Current/Dev:%d/SystemStatus:%d", 1, 1},
    {"/Current/Dev:%d/SyncStatus:%d", 1, 1},       {"/Event/Dev:%d/Identify:%d", 1, 1},
    {"/Event/InCh:%d/Identify:%d", 32, 1},         {"/Event/OutCh:%d/Identify:%d", 24, 1},
};

// (parameter row: count) with the count rule of the channel rows.
const ScpAssoRow kAssociation[] = {
    {3, 0, 32, 0, 1}, {3, 1, 32, 0, 1}, {3, 2, 32, 0, 1}, {3, 3, 32, 0, 1}, {3, 4, 32, 0, 1},
    {3, 5, 32, 0, 1}, {3, 6, 1, 0, 0},  {3, 7, 1, 0, 0},  {3, 8, 1, 0, 0},  {3, 9, 4, 0, 0},
    {3, 10, 4, 0, 0}, {3, 11, 4, 0, 0}, {3, 12, 1, 0, 0}, {3, 13, 4, 0, 0}, {3, 14, 4, 0, 0},
    {3, 15, 4, 0, 0}, {3, 16, 1, 0, 0}, {3, 17, 1, 0, 0}, {3, 18, 1, 0, 0},
};

// Exactly the rows in the "Current" scope. The channel settings in rows 0 to 5 are "Backup" values
// and survive the end of a connection, and rows 19 to 21 are events.
const u32 kResetRows[] = {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};

// Numbered from 0 separately from kParams, so meter row 0 and parameter row 0 are different
// things.
const ScpParamRow kMeters[] = {
    {"Meter", "Dev/InputLevel", 2, 0, "IO:Current/Dev/InputLevel", -1, -1, 0, 1},
};

} // namespace

// Field order follows ScpFamilyTable: each array pointer is followed by its count, except that
// params and formats share the one paramCount.
const ScpFamilyTable kTarnTable = {
    kParams,
    kFormats,
    sizeof(kParams) / sizeof(kParams[0]),
    kAssociation,
    sizeof(kAssociation) / sizeof(kAssociation[0]),
    kResetRows,
    sizeof(kResetRows) / sizeof(kResetRows[0]),
    kMeters,
    sizeof(kMeters) / sizeof(kMeters[0]),
};

// That shared count is taken from kParams alone, so this check is what makes it valid for
// kFormats.
static_assert(sizeof(kParams) / sizeof(kParams[0]) == sizeof(kFormats) / sizeof(kFormats[0]),
              "one address format per parameter row");
