#pragma once
// Heaps and allocation: the heap registry, the block header and KNew/KDelete.
#include "KLIB/kheapmanager.h"
#include "KLIB/kheapblock.h"
#include "KLIB/knew.h"
