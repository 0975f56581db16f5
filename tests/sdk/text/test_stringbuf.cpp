/*
 * Tests a string buffer that keeps its text in a list of segments. Small segment sizes make short
 * texts fill, split and span segments, and the helper whole() joins them again for comparison.
 * Some tests also look at the segment list itself, to see when text is moved or merged. Buffer
 * frees each string buffer at the end of its test.
 */
#include "text/nt_stringbuf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

struct FreeBuffer {
    void operator()(nt_stringbuf* buffer) const { nt_stringbuf_free(buffer); }
};
using Buffer = std::unique_ptr<nt_stringbuf, FreeBuffer>;

Buffer make(uint32_t segment_size)
{
    nt_stringbuf* buffer = nullptr;
    // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
    EXPECT_EQ(nt_stringbuf_new(&buffer, segment_size), ZUP_ERR_SUCCESS);
    return Buffer(buffer);
}

std::string whole(const nt_stringbuf* buffer)
{
    // The copy belongs to the caller and comes from malloc, so it is moved into a std::string and
    // then freed.
    char* copy = nt_stringbuf_strdup(buffer);
    std::string text = copy;
    std::free(copy);
    return text;
}

TEST(NtStringbuf, InsertIntoAFullSegmentSplitsIt)
{
    Buffer buffer = make(4);
    ASSERT_EQ(nt_stringbuf_append_str(buffer.get(), "abcd"), ZUP_ERR_SUCCESS);
    // The segment of 4 is already full, so the text has to part into ab and cd to let XY in.
    ASSERT_EQ(nt_stringbuf_insert_str(buffer.get(), 2, "XY"), ZUP_ERR_SUCCESS);
    EXPECT_EQ(whole(buffer.get()), "abXYcd");
    EXPECT_EQ(nt_stringbuf_len(buffer.get()), 6u);
    EXPECT_EQ(nt_stringbuf_char(buffer.get(), 3), 'Y');
    // An index equal to the length gives 0 and is not an error.
    EXPECT_EQ(nt_stringbuf_char(buffer.get(), 6), 0);
}

TEST(NtStringbuf, AppendingFillsSegmentsWithoutMovingText)
{
    Buffer buffer = make(4);
    ASSERT_EQ(nt_stringbuf_append_str(buffer.get(), "ab"), ZUP_ERR_SUCCESS);
    const nt_stringbuf_segment* first = static_cast<nt_stringbuf_segment*>(buffer->segments.head->item);
    // The address is remembered to show that later appends do not move the text already stored.
    const char* data = first->data;
    ASSERT_EQ(nt_stringbuf_append_str(buffer.get(), "cd"), ZUP_ERR_SUCCESS);
    // "cd" filled the first segment up to 4, so this character opens the second.
    ASSERT_EQ(nt_stringbuf_append_char(buffer.get(), 'e'), ZUP_ERR_SUCCESS);
    EXPECT_EQ(first->data, data);
    EXPECT_EQ(buffer->segments.count, 2u);
    EXPECT_EQ(whole(buffer.get()), "abcde");
}

TEST(NtStringbuf, InsertsAtEveryPlace)
{
    Buffer buffer = make(8);
    ASSERT_EQ(nt_stringbuf_append_str(buffer.get(), "middle"), ZUP_ERR_SUCCESS);
    ASSERT_EQ(nt_stringbuf_insert_char(buffer.get(), 0, '<'), ZUP_ERR_SUCCESS);
    ASSERT_EQ(nt_stringbuf_insert_str(buffer.get(), 100, ">>"), ZUP_ERR_SUCCESS); // past the end: appended
    // The text is "<middle>>" by now, and index 4 lies between the two d's.
    ASSERT_EQ(nt_stringbuf_insert_str(buffer.get(), 4, "--"), ZUP_ERR_SUCCESS);
    // 26 characters, more than three segments of 8 can hold.
    ASSERT_EQ(nt_stringbuf_insert_str(buffer.get(), 0, "[the start of a long text]"), ZUP_ERR_SUCCESS);
    ASSERT_EQ(nt_stringbuf_append_str(buffer.get(), ""), ZUP_ERR_SUCCESS);
    EXPECT_EQ(whole(buffer.get()), "[the start of a long text]<mid--dle>>");
    char part[8];
    // The 26 characters in front and the '<' put the m at index 27.
    EXPECT_STREQ(nt_stringbuf_substr(buffer.get(), part, 27, 5), "mid--");
    // Only two characters are left from index 35, so the result is shorter than the 5 asked for.
    EXPECT_STREQ(nt_stringbuf_substr(buffer.get(), part, 35, 5), ">>");
    EXPECT_STREQ(nt_stringbuf_substr(buffer.get(), part, nt_stringbuf_len(buffer.get()), 5), "");
}

TEST(NtStringbuf, PrintfAndCopiesAreAdopted)
{
    // A size of 0 selects the default of 64.
    Buffer buffer = make(0);
    EXPECT_EQ(buffer->segment_size, 64u);
    EXPECT_EQ(nt_stringbuf_append_printf(buffer.get(), "%s=%d", "level", 3), 7);
    // An empty result adds no segment, so the count below is still 1.
    EXPECT_EQ(nt_stringbuf_append_printf(buffer.get(), "%s", ""), 0);
    EXPECT_EQ(buffer->segments.count, 1u);
    Buffer other = make(4);
    ASSERT_EQ(nt_stringbuf_append_str(other.get(), "AB"), ZUP_ERR_SUCCESS);
    // Index 5 is just before the '='. The guard of other still frees it, so the insert must not
    // take it over.
    ASSERT_EQ(nt_stringbuf_insert_strbuf(buffer.get(), 5, other.get()), ZUP_ERR_SUCCESS);
    EXPECT_EQ(whole(buffer.get()), "levelAB=3");
    nt_stringbuf* copy = nullptr;
    ASSERT_EQ(nt_stringbuf_dup(&copy, buffer.get()), ZUP_ERR_SUCCESS);
    Buffer owned(copy);
    EXPECT_EQ(whole(copy), "levelAB=3");
    EXPECT_EQ(copy->segment_size, 64u);
}

TEST(NtStringbuf, RawBufferIsOneTerminatedText)
{
    Buffer buffer = make(4);
    for (const char* part : {"one ", "two ", "three"})
        ASSERT_EQ(nt_stringbuf_append_str(buffer.get(), part), ZUP_ERR_SUCCESS);
    // Taken first, because the next call rearranges the buffer: all 13 characters end up in one
    // segment, although the segment size is 4.
    const std::string expected = whole(buffer.get());
    const char* raw = nt_stringbuf_rawbuf(buffer.get());
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(std::string(raw), expected);
    EXPECT_EQ(buffer->segments.count, 1u);
    EXPECT_EQ(nt_stringbuf_len(buffer.get()), expected.size());
}

TEST(NtStringbuf, FullSingleSegmentStillGivesATerminatedText)
{
    Buffer buffer = make(4);
    ASSERT_EQ(nt_stringbuf_append_str(buffer.get(), "abcd"), ZUP_ERR_SUCCESS); // no room for a terminator
    const char* raw = nt_stringbuf_rawbuf(buffer.get());
    ASSERT_NE(raw, nullptr);
    EXPECT_STREQ(raw, "abcd");
    Buffer empty = make(4);
    // With no text the result is null and not an empty string, so callers have to check it.
    EXPECT_EQ(nt_stringbuf_rawbuf(empty.get()), nullptr);
}

TEST(NtStringbuf, ClearEmptiesIt)
{
    Buffer buffer = make(2);
    ASSERT_EQ(nt_stringbuf_append_str(buffer.get(), "abcdef"), ZUP_ERR_SUCCESS);
    ASSERT_EQ(nt_stringbuf_clear(buffer.get()), ZUP_ERR_SUCCESS);
    EXPECT_EQ(nt_stringbuf_len(buffer.get()), 0u);
    EXPECT_EQ(buffer->segments.count, 0u);
    // Unlike the raw buffer, a copy of an empty buffer is an empty string.
    EXPECT_EQ(whole(buffer.get()), "");
}

} // namespace
