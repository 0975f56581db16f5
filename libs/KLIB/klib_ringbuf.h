#pragma once
// A ring of fixed-size elements over caller storage. Positions hold the element index in their
// low 24 bits and a lap count in the top byte, so a full ring differs from an empty one.
// No lock: one writer and one reader sharing a record are synchronised by the owner.
#include "KLIB/klib_status.h"

struct T_KLIB_RINGBUF {
    u16 elementSize; // 1, 2 or 4 bytes
    u32 capacity;    // elements, at most 0x1000000
    void* storage;
    u32 writePosition;
    u32 readPosition;
};

[[nodiscard]] u32 klib_ringBufInit(u32 elementSize, u32 capacity, void* storage, T_KLIB_RINGBUF* ring);
[[nodiscard]] u32 klib_ringBufClear(T_KLIB_RINGBUF* ring);
[[nodiscard]] u32 klib_ringBufFull(T_KLIB_RINGBUF* ring);
// The fill in elements, or KLIB_E_TOO_SMALL for inconsistent positions.
[[nodiscard]] u32 klib_ringBufGetDataSize(const T_KLIB_RINGBUF* ring);
[[nodiscard]] u32 klib_ringBufGetBlankSize(const T_KLIB_RINGBUF* ring);
// Stores min(count, free); KLIB_E_OVERFLOW when not everything fitted.
[[nodiscard]] u32 klib_ringBufSetData(u32 count, const void* src, u32* stored, T_KLIB_RINGBUF* ring);
// Takes min(count, fill); 4 when elements remain, KLIB_E_PARAM when the ring was empty.
[[nodiscard]] u32 klib_ringBufGetData(u32 count, void* dst, u32* taken, T_KLIB_RINGBUF* ring);
