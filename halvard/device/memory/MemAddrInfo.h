#pragma once
// A parsed memory address: "/Backup/InCh:3/HAGain:0" is function "Backup", path "InCh/HAGain"
// and indices 3, 0 (one per node, in path order).
#include "KLIB/ktypes.h"

#include <string>
#include <vector>

struct MemAddrInfo {
    std::string function; // the memory root, UTF-8
    std::string path;     // node names joined by "/", UTF-8
    std::vector<u32> indices;
};
