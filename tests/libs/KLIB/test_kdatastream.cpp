// KDataStream (the byte ring of the communication layers) and KBuffer (a plain heap buffer).
#include "KLIB/kbuffer.h"
#include "KLIB/kdatastream.h"

#include "char_test_codes.h"
#include "string_test_heap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

typedef KLIB::KDataStream<unsigned char> Stream;

using kstring_test::kOk;
const u32 kNoRoom = kstring_test::kNull;

std::vector<u8> bytesAt(const void* address, size_t count)
{
    const u8* bytes = static_cast<const u8*>(address);
    return std::vector<u8>(bytes, bytes + count);
}

// Drains the stream by asking for four elements more than it holds, so it also checks that a short
// read succeeds and reports the real count. The spare room gives an empty stream a non-null
// destination.
std::string readAll(Stream& stream)
{
    std::string out(stream.size() + 4, '\0');
    u32 taken = 0;
    EXPECT_EQ(stream.read(reinterpret_cast<unsigned char*>(&out[0]), static_cast<u32>(out.size()), &taken), kOk);
    out.resize(taken);
    return out;
}

u32 writeText(Stream& stream, const std::string& text)
{
    return stream.write(reinterpret_cast<const unsigned char*>(text.data()), static_cast<u32>(text.size()));
}

TEST(KDataStream, OwnedStorageIsOneHeadedBlock)
{
    KLIB::HeapId heap = 0;
    kstring_test::RecordingHeap& recording = kstring_test::recordingHeap(&heap);
    {
        Stream stream(2048, heap);
        ASSERT_EQ(recording.allocations.size(), 1u);
        // The request is the capacity plus an eight-byte header: 2048 + 8 = 2056.
        EXPECT_EQ(recording.allocations[0].size, 2056u);
        EXPECT_EQ(recording.allocations[0].tag, "KLIB::KDataStream");
        EXPECT_EQ(stream.capacity(), 2048u);
        EXPECT_EQ(stream.storageKind(), Stream::OwnedStorage);
        EXPECT_EQ(stream.data(), static_cast<u8*>(recording.allocations[0].block) + 8);
        // The first header byte is the heap id, the next three hold the capacity with the high
        // byte first (2048 is 0x000800), and the last four are zero.
        EXPECT_EQ(bytesAt(stream.data() - 8, 8), (std::vector<u8>{heap, 0x00, 0x08, 0x00, 0, 0, 0, 0}));
    }
    // The stream's destructor has run here. It must hand back the start of the block, not data(),
    // which lies eight bytes further on.
    ASSERT_EQ(recording.frees.size(), 1u);
    EXPECT_EQ(recording.frees[0], recording.allocations[0].block);
}

TEST(KDataStream, OnTheGlobalHeapStartsZeroFilled)
{
    Stream stream(2048, 0);
    ASSERT_NE(stream.data(), nullptr);
    EXPECT_EQ(bytesAt(stream.data() - 8, 8), (std::vector<u8>{0x00, 0x00, 0x08, 0x00, 0, 0, 0, 0}));
    EXPECT_EQ(bytesAt(stream.data(), 2048), std::vector<u8>(2048, 0));
    EXPECT_EQ(stream.size(), 0u);
    EXPECT_EQ(stream.freeSpace(), 2048u);
}

TEST(KDataStream, FailedAllocationLeavesNoStorage)
{
    KLIB::HeapId heap = 0;
    kstring_test::RecordingHeap& recording = kstring_test::recordingHeap(&heap);
    recording.refuse = true;
    Stream refused(64, heap);
    // The count field has 24 bits, so 0x1000000 is the first capacity that is refused, whatever
    // the heap could supply.
    Stream tooLarge(0x1000000, 0);
    Stream noManager(64, kstring_test::findFreeHeapId());
    Stream defaulted;
    for (Stream* stream : {&refused, &tooLarge, &noManager, &defaulted}) {
        EXPECT_EQ(stream->capacity(), 0u);
        EXPECT_EQ(stream->storageKind(), Stream::NoStorage);
        EXPECT_EQ(stream->data(), nullptr);
        EXPECT_EQ(stream->write(0x41), kNoRoom);
        EXPECT_EQ(readAll(*stream), "");
    }
}

TEST(KDataStream, AWriteThatDoesNotFitWritesNothing)
{
    Stream stream(8, 0);
    EXPECT_EQ(writeText(stream, "abcdef"), kOk);
    // Six of eight places are taken, so three more do not fit. None of them may be stored, or the
    // next write of two would fail too.
    EXPECT_EQ(writeText(stream, "xyz"), kNoRoom);
    EXPECT_EQ(stream.size(), 6u);
    EXPECT_EQ(writeText(stream, "gh"), kOk);
    EXPECT_EQ(stream.write('!'), kNoRoom);
    // A null source is refused even with count zero, while the empty text below succeeds on the
    // full ring.
    EXPECT_EQ(stream.write(nullptr, 0), kNoRoom);
    EXPECT_EQ(writeText(stream, ""), kOk);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(stream.data()), 8), "abcdefgh");
    EXPECT_EQ(readAll(stream), "abcdefgh");
}

TEST(KDataStream, WrapsAroundAtTheCapacity)
{
    Stream stream(8, 0);
    ASSERT_EQ(writeText(stream, "012345"), kOk);
    unsigned char out[4];
    u32 taken = 0;
    ASSERT_EQ(stream.read(out, 4, &taken), kOk);
    EXPECT_EQ(taken, 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), "0123");
    // The reader stands at 4 and the writer at 6 with two bytes held. Six more fill places 6 and
    // 7, then 0 to 3, so the writer ends at (6 + 6) % 8 = 4. Both indexes are then equal on a full
    // ring, so comparing them cannot tell full from empty.
    EXPECT_EQ(writeText(stream, "6789AB"), kOk);
    EXPECT_EQ(stream.writeIndex(), 4u);
    EXPECT_EQ(stream.size(), 8u);
    EXPECT_EQ(writeText(stream, "C"), kNoRoom);
    EXPECT_EQ(readAll(stream), "456789AB");
    EXPECT_EQ(stream.readIndex(), 4u);
    // taken still holds 4 from the first read, so the zero below shows that a refused read resets
    // it.
    EXPECT_EQ(stream.read(nullptr, 1, &taken), kNoRoom);
    EXPECT_EQ(taken, 0u);
}

// The protocol writers clear, append a line and send the filled bytes from the start.
TEST(KDataStream, ClearStartsAgainAtTheFront)
{
    Stream stream(8, 0);
    writeText(stream, "abc");
    unsigned char out[2];
    stream.read(out, 2, nullptr);
    // Reading two of three bytes leaves the writer at 3. Without the clear, the next line would
    // start there and data() would not point at it.
    stream.clear();
    EXPECT_EQ(stream.size(), 0u);
    EXPECT_EQ(stream.writeIndex(), 0u);
    EXPECT_EQ(stream.readIndex(), 0u);
    EXPECT_EQ(writeText(stream, "set\n"), kOk);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(stream.data()), stream.size()), "set\n");
}

TEST(KBuffer, PlainBlockFromItsHeapFreedAtTheEnd)
{
    KLIB::HeapId heap = 0;
    kstring_test::RecordingHeap& recording = kstring_test::recordingHeap(&heap);
    {
        KLIB::KBuffer<unsigned char> buffer(heap, nullptr, 1024);
        EXPECT_EQ(buffer.size(), 1024u);
        ASSERT_EQ(recording.allocations.size(), 1u);
        // KBuffer adds no header, so the heap is asked for exactly 1024 bytes and data() is the
        // block itself.
        EXPECT_EQ(recording.allocations[0].size, 1024u);
        EXPECT_EQ(static_cast<void*>(buffer.data()), recording.allocations[0].block);
    }
    ASSERT_EQ(recording.frees.size(), 1u);
    EXPECT_EQ(recording.frees[0], recording.allocations[0].block);
}

TEST(KBuffer, FailedAllocationLeavesItEmpty)
{
    KLIB::HeapId heap = 0;
    kstring_test::RecordingHeap& recording = kstring_test::recordingHeap(&heap);
    recording.refuse = true;
    KLIB::KBuffer<unsigned char> refused(heap, "tag", 1024);
    EXPECT_EQ(refused.size(), 0u);
    EXPECT_EQ(refused.data(), nullptr);
    KLIB::KBuffer<unsigned char> noManager(kstring_test::findFreeHeapId(), "tag");
    EXPECT_EQ(noManager.allocate(16), KLIB_E_ARGUMENT);
    EXPECT_EQ(noManager.size(), 0u);
    KLIB::KBuffer<unsigned char> global(0, "tag", 1024);
    EXPECT_EQ(global.size(), 1024u);
    EXPECT_NE(global.data(), nullptr);
}

} // namespace
