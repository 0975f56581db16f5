// Command codes and the lookup of handlers by group, command number and category.
#include "vsockremote/vsock_remote_manage.h"

// A row is picked by the command constant and copied whole into a new buffer's code, so the order
// of the rows must follow the constants.
const u8 gl_cmdCodeArray[VSOCK_CMD_COUNT][4] = {
    {1, 0, 0, 0},  {1, 0, 1, 0},  {1, 0, 2, 0},  {1, 0, 3, 0},  {1, 0, 4, 0},  {2, 0, 5, 0},  {1, 0, 5, 0},
    {2, 0, 6, 0},  {1, 0, 7, 0},  {1, 0, 8, 0},  {1, 0, 9, 0},  {1, 0, 10, 0}, {2, 0, 11, 0}, {1, 0, 11, 0},
    {2, 0, 12, 0}, {4, 0, 12, 0}, {2, 0, 13, 0}, {1, 0, 12, 0}, {2, 0, 14, 0}, {1, 0, 14, 0}, {2, 0, 15, 0},
    {1, 0, 15, 0}, {2, 0, 16, 0}, {1, 0, 16, 0}, {1, 0, 17, 0}, {1, 0, 18, 0}, {2, 0, 19, 0},
};

// Each index is checked against its count before use. Null means no such handler, and a table
// entry may itself be null, so callers must test the result.
const T_VSOCK_REMOTE_FUNCSET* vsock_remoteFindFuncSet(const T_VSOCK_REMOTE_MANAGE* manage, u8 group, u8 command,
                                                      u8 category)
{
    if (manage == nullptr || manage->catTable == nullptr || group >= manage->groupCount)
        return nullptr;
    const T_VSOCK_REMOTE_CATTABLE& cat = manage->catTable[group];
    if (cat.table == nullptr || command >= cat.count)
        return nullptr;
    // Categories are single bits, not positions: 1, 2 and 4 give columns 0, 1 and 2, while 3 gives
    // null.
    int column = -1;
    if (category == 1)
        column = 0;
    else if (category == 2)
        column = 1;
    else if (category == 4)
        column = 2;
    if (column < 0)
        return nullptr;
    return cat.table[command].sets[column];
}
