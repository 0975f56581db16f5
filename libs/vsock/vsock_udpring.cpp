// The per-socket queue of received datagrams: 2048 words (or the owner's larger array) holding
// entries of a source endpoint (7 words), a length word and the data padded to whole words; every
// part wraps.
#include "vsock/vsock_socket.h"

#include <cstring>

namespace {

const int kEndpointWords = 7; // sizeof(VSOCK_ENDPOINT) / 4
const int kHeaderWords = 8;   // endpoint and length
static_assert(sizeof(VSOCK_ENDPOINT) == kEndpointWords * 4, "endpoint fills whole words");

u32* wordsOf(T_VSOCK_UDP_RING* ring)
{
    return ring->ownerWords != nullptr ? ring->ownerWords : ring->words;
}

int sizeOf(const T_VSOCK_UDP_RING* ring)
{
    return ring->ownerWords != nullptr ? ring->ownerWordCount : VSOCK_UDP_RING_WORDS;
}

// The mask acts as a modulo only because the size is a power of two, which
// vsock_rxUdpConditionSetStorage demands of an owner's array. It also folds negative differences:
// with 2048 words, read index 10 and write index 2040, 10 - 2040 - 1 = -2031 becomes 17 free
// words.
int wrapIndex(const T_VSOCK_UDP_RING* ring, int index)
{
    return index & (sizeOf(ring) - 1);
}

// A 5-byte datagram takes (5 + 3) / 4 = 2 data words plus the 8 header words, so 10; an empty one
// still takes 8.
int entryWords(u32 length)
{
    return static_cast<int>((length + 3) / 4) + kHeaderWords;
}

// Copies bytes into the ring from word `at` on, wrapping after the last word.
void copyIn(T_VSOCK_UDP_RING* ring, int at, const void* data, u32 length)
{
    const u8* source = static_cast<const u8*>(data);
    u8* words = reinterpret_cast<u8*>(wordsOf(ring));
    const u32 ringBytes = static_cast<u32>(sizeOf(ring)) * 4;
    u32 offset = static_cast<u32>(wrapIndex(ring, at)) * 4;
    while (length > 0) {
        // An endpoint written at word 2045 of 2048 finds 12 bytes before the end: 12 go there, the
        // other 16 to the start.
        const u32 chunk = length < ringBytes - offset ? length : ringBytes - offset;
        std::memcpy(words + offset, source, chunk);
        source += chunk;
        length -= chunk;
        offset = 0;
    }
}

void copyOut(T_VSOCK_UDP_RING* ring, int at, void* data, u32 length)
{
    u8* target = static_cast<u8*>(data);
    const u8* words = reinterpret_cast<const u8*>(wordsOf(ring));
    const u32 ringBytes = static_cast<u32>(sizeOf(ring)) * 4;
    u32 offset = static_cast<u32>(wrapIndex(ring, at)) * 4;
    while (length > 0) {
        const u32 chunk = length < ringBytes - offset ? length : ringBytes - offset;
        std::memcpy(target, words + offset, chunk);
        target += chunk;
        length -= chunk;
        offset = 0;
    }
}

} // namespace

// Neither this nor the other ring functions take a lock, so callers must not let two of them run
// on one ring at once.
s32 vsock_rxUdpConditionSetRxPacket(T_VSOCK_UDP_RING* ring, const void* data, int length, const VSOCK_ENDPOINT* from)
{
    if (ring == nullptr || from == nullptr || length < 0 || (data == nullptr && length > 0))
        return VSOCK_E_PARAM;
    const int needed = entryWords(static_cast<u32>(length));
    // One word stays unused, because equal indexes mean an empty ring. An empty ring of 2048 words
    // has 2047 free, enough for 8156 data bytes.
    const int free = wrapIndex(ring, ring->readIndex - ring->writeIndex - 1);
    if (free < needed)
        return VSOCK_E_NORES;
    const int at = ring->writeIndex;
    copyIn(ring, at, from, sizeof(*from));
    const u32 lengthWord = static_cast<u32>(length);
    copyIn(ring, at + kEndpointWords, &lengthWord, 4);
    if (length > 0)
        copyIn(ring, at + kHeaderWords, data, static_cast<u32>(length));
    ring->writeIndex = wrapIndex(ring, at + needed);
    return VSOCK_OK;
}

s32 vsock_rxUdpConditionGetRxPacket(T_VSOCK_UDP_RING* ring, void* buffer, u32 capacity, VSOCK_ENDPOINT* from)
{
    if (ring == nullptr)
        return VSOCK_E_PARAM;
    if (ring->readIndex == ring->writeIndex)
        return VSOCK_E_NODATA;
    const int at = ring->readIndex;
    u32 length = wordsOf(ring)[wrapIndex(ring, at + kEndpointWords)];
    // The read index has not moved yet, so a refused datagram stays queued and can be fetched
    // again with a larger buffer.
    if (capacity < length)
        return VSOCK_E_BUFSIZE;
    if (buffer == nullptr && length > 0)
        return VSOCK_E_PARAM;
    if (length > 0)
        copyOut(ring, at + kHeaderWords, buffer, length);
    if (from != nullptr)
        copyOut(ring, at, from, sizeof(*from));
    ring->readIndex = wrapIndex(ring, at + entryWords(length));
    // 0 is a real, empty datagram, now consumed; an empty queue gives the negative VSOCK_E_NODATA
    // instead.
    return static_cast<s32>(length);
}

// The ring keeps the pointer, not a copy, so the array must outlive its use here.
s32 vsock_rxUdpConditionSetStorage(T_VSOCK_UDP_RING* ring, u32* words, u32 wordCount)
{
    if (ring == nullptr || words == nullptr || wordCount < static_cast<u32>(VSOCK_UDP_RING_WORDS) ||
        wordCount > 0x40000000u || (wordCount & (wordCount - 1)) != 0)
        return VSOCK_E_PARAM;
    // The queued words, oldest first, to the start of the new array.
    const int used = wrapIndex(ring, ring->writeIndex - ring->readIndex);
    // Going from 4096 to 2048 words fails while 3000 are queued. Exactly wordCount is refused too,
    // since the write index would wrap onto the read index and look empty.
    if (static_cast<u32>(used) >= wordCount)
        return VSOCK_E_NORES;
    // Storage and size fields change only after the copy, because wrapIndex still has to wrap by
    // the old size.
    const u32* old = wordsOf(ring);
    for (int i = 0; i < used; ++i)
        words[i] = old[wrapIndex(ring, ring->readIndex + i)];
    ring->ownerWords = words;
    ring->ownerWordCount = static_cast<s32>(wordCount);
    ring->readIndex = 0;
    ring->writeIndex = used;
    return VSOCK_OK;
}
