/*
 * Stores a text as a list of heap blocks and edits it by filling, splitting or adding blocks.
 * Character runs go through insertCharacters, which copies them, while formatted texts and copies
 * of other buffers go through adoptText, which takes over their heap block. Both ask findPlace
 * where the index lands and call splitAt when it falls inside a block that has to be divided. The
 * buffer's _len must equal the sum of the segments' _len, because the lookups and the allocation
 * in nt_stringbuf_strdup depend on it. No segment is linked while empty.
 */
#include "text/nt_stringbuf.h"

#include "platform/zup_assert.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

nt_stringbuf_segment* segmentOf(zup_list_node* node)
{
    return static_cast<nt_stringbuf_segment*>(node->item);
}

// Takes over the block only on success; on nullptr the caller still has to free it.
nt_stringbuf_segment* makeSegment(char* block, uint32_t capacity, uint32_t length)
{
    auto* segment = new (std::nothrow) nt_stringbuf_segment{};
    if (!segment)
        return nullptr;
    zup_list_node_init(&segment->link, segment);
    segment->data = block;
    segment->_truebuf = block;
    segment->capacity = capacity;
    segment->_len = length;
    return segment;
}

// A zero-filled block of its own.
nt_stringbuf_segment* ownedSegment(uint32_t capacity)
{
    // Zero filling matters to nt_stringbuf_rawbuf: the byte after the text is already a terminator
    // while the segment has room.
    char* block = static_cast<char*>(std::calloc(capacity, 1));
    if (!block)
        return nullptr;
    nt_stringbuf_segment* segment = makeSegment(block, capacity, 0);
    if (!segment)
        std::free(block);
    return segment;
}

// Frees the block along with the segment, so a segment whose block belongs to someone else must
// not come here. insertCharacters also passes one that was never linked.
void freeSegment(nt_stringbuf_segment* segment)
{
    ZUP_ASSERT(segment->_truebuf != nullptr);
    zup_list_remove(&segment->link);
    std::free(segment->_truebuf);
    delete segment;
}

uint32_t larger(uint32_t a, uint32_t b)
{
    return a > b ? a : b;
}

// Where a write at index lands: the segment and the position in it; no segment when none takes it.
struct Place {
    nt_stringbuf_segment* segment = nullptr;
    uint32_t position = 0;
};

// Any index at or past the end means an append, which only the last segment can take, and only if
// it has a free byte.
Place findPlace(const nt_stringbuf* buffer, uint32_t index)
{
    Place place;
    if (index < buffer->_len) {
        uint32_t offset = index;
        for (zup_list_node* node = buffer->segments.head; node; node = node->next) {
            nt_stringbuf_segment* segment = segmentOf(node);
            // At a border between two segments the end of the earlier one wins if it has room.
            // With "abc" (capacity 64) before "def", index 3 gives position 3 in the first; were
            // the first full, it would give position 0 in the second.
            if (segment->_len > offset || (segment->_len == offset && segment->_len < segment->capacity)) {
                place.segment = segment;
                place.position = offset;
                return place;
            }
            offset -= segment->_len;
        }
        return place;
    }
    if (buffer->segments.tail) {
        nt_stringbuf_segment* last = segmentOf(buffer->segments.tail);
        if (last->_len < last->capacity) {
            place.segment = last;
            place.position = last->_len;
        }
    }
    return place;
}

// Moves the characters after position into a new segment right after this one. Nothing to
// move: nothing to do.
bool splitAt(nt_stringbuf* buffer, nt_stringbuf_segment* segment, uint32_t position)
{
    const uint32_t moved = segment->_len - position;
    if (moved == 0)
        return true;
    // An adopted segment can be far longer than segment_size, so the moved part may need a bigger
    // block.
    nt_stringbuf_segment* tail = ownedSegment(larger(buffer->segment_size, moved));
    if (!tail)
        return false;
    std::memcpy(tail->data, segment->data + position, moved);
    tail->_len = moved;
    // Shortened only after the copy exists, so a failed allocation leaves the segment whole. The
    // moved bytes stay behind _len as leftovers, not zeros.
    segment->_len = position;
    zup_list_insert_after(&segment->link, &tail->link);
    return true;
}

// A segment holding the characters.
nt_stringbuf_segment* filledSegment(const nt_stringbuf* buffer, const char* characters, uint32_t n)
{
    // A run longer than segment_size gets a block of exactly its length: 100 characters with size
    // 64 make a full segment of 100, and the next append opens another.
    nt_stringbuf_segment* segment = ownedSegment(larger(buffer->segment_size, n));
    if (segment) {
        std::memcpy(segment->data, characters, n);
        segment->_len = n;
    }
    return segment;
}

// Tries four cases in order: no segment takes the index, the run fits in place, the index is
// inside or at the end of a segment that is too full, or it is at the front of one. _len of the
// buffer grows only once the characters are in.
zup_error_t insertCharacters(nt_stringbuf* buffer, uint32_t index, const char* characters, uint32_t n)
{
    if (n == 0)
        return ZUP_ERR_SUCCESS;
    const Place place = findPlace(buffer, index);
    nt_stringbuf_segment* segment = place.segment;
    if (!segment) {
        nt_stringbuf_segment* added = filledSegment(buffer, characters, n);
        if (!added)
            return ZUP_ERR_NOMEMORY;
        zup_list_insert_tail(&buffer->segments, &added->link);
    } else if (segment->_len + n <= segment->capacity) {
        // The ranges can overlap, hence memmove. Inserting "XY" at 1 in "abc" first moves "bc" to
        // position 3, then fills the gap to give "aXYbc".
        char* at = segment->data + place.position;
        std::memmove(at + n, at, segment->_len - place.position);
        std::memcpy(at, characters, n);
        segment->_len += n;
    } else if (place.position > 0) {
        // Made before the split, so a failure leaves the text as it was.
        nt_stringbuf_segment* added = nullptr;
        // With capacity 8 holding "abcdefgh", "XY" at 3 fits once "defgh" has moved out, leaving
        // "abcXY". A run is never divided: 10 characters appended to 60 of 64 go whole into a new
        // segment, and the split has nothing to move.
        const bool fits_after_split = place.position + n < segment->capacity;
        if (!fits_after_split && !(added = filledSegment(buffer, characters, n)))
            return ZUP_ERR_NOMEMORY;
        if (!splitAt(buffer, segment, place.position)) {
            if (added)
                freeSegment(added);
            return ZUP_ERR_NOMEMORY;
        }
        if (fits_after_split) {
            std::memcpy(segment->data + segment->_len, characters, n);
            segment->_len += n;
        } else {
            zup_list_insert_after(&segment->link, &added->link);
        }
    } else {
        nt_stringbuf_segment* added = filledSegment(buffer, characters, n);
        if (!added)
            return ZUP_ERR_NOMEMORY;
        zup_list_insert_before(&segment->link, &added->link);
    }
    buffer->_len += n;
    return ZUP_ERR_SUCCESS;
}

// Adopts a terminated heap text of length characters as one segment at index. On failure the
// text is still the caller's.
zup_error_t adoptText(nt_stringbuf* buffer, uint32_t index, char* text, uint32_t length)
{
    // The capacity counts the terminator, so one more character can later overwrite it in place
    // and fill the segment.
    nt_stringbuf_segment* adopted = makeSegment(text, length + 1, length);
    if (!adopted)
        return ZUP_ERR_NOMEMORY;
    const Place place = findPlace(buffer, index);
    if (!place.segment) {
        zup_list_insert_tail(&buffer->segments, &adopted->link);
    } else if (place.position == 0) {
        zup_list_insert_before(&place.segment->link, &adopted->link);
    } else {
        // When the position is the end of the segment, the split moves nothing and the text simply
        // follows it.
        if (!splitAt(buffer, place.segment, place.position)) {
            // The segment is deleted directly because freeSegment would also free the text, which
            // goes back to the caller.
            adopted->_truebuf = nullptr;
            delete adopted;
            return ZUP_ERR_NOMEMORY;
        }
        zup_list_insert_after(&place.segment->link, &adopted->link);
    }
    buffer->_len += length;
    return ZUP_ERR_SUCCESS;
}

// Replaces the segments by one adopted copy of the whole text.
zup_error_t compactInto(nt_stringbuf* buffer)
{
    // The copy is made before the old segments go, so old and new text are briefly in memory
    // together.
    char* whole = nt_stringbuf_strdup(buffer);
    if (!whole)
        return ZUP_ERR_NOMEMORY;
    // Saved first because clearing sets _len to 0.
    const uint32_t length = buffer->_len;
    nt_stringbuf_clear(buffer);
    // The buffer is empty here, so adoption needs no split and can fail only on the small segment
    // record.
    const zup_error_t result = adoptText(buffer, 0, whole, length);
    if (result != ZUP_ERR_SUCCESS)
        std::free(whole);
    return result;
}

} // namespace

// *buffer is written only on success.
zup_error_t nt_stringbuf_new(nt_stringbuf** buffer, uint32_t segment_size)
{
    if (!buffer)
        return ZUP_ERR_INVALIDPARAMETER;
    auto* made = new (std::nothrow) nt_stringbuf{};
    if (!made)
        return ZUP_ERR_NOMEMORY;
    zup_list_init(&made->segments);
    made->segment_size = segment_size ? segment_size : NT_STRINGBUF_DEFAULT_SEGMENT_SIZE;
    *buffer = made;
    return ZUP_ERR_SUCCESS;
}

void nt_stringbuf_free(nt_stringbuf* buffer)
{
    if (!buffer)
        return;
    nt_stringbuf_clear(buffer);
    delete buffer;
}

// Keeps the buffer and its segment_size for reuse; pointers into its segments end here.
zup_error_t nt_stringbuf_clear(nt_stringbuf* buffer)
{
    while (buffer->segments.head)
        freeSegment(segmentOf(buffer->segments.head));
    buffer->_len = 0;
    return ZUP_ERR_SUCCESS;
}

// The copy keeps the segment_size but not the segmentation: its text is one adopted segment, or
// none for an empty source.
zup_error_t nt_stringbuf_dup(nt_stringbuf** buffer, const nt_stringbuf* source)
{
    if (!buffer || !source)
        return ZUP_ERR_INVALIDPARAMETER;
    *buffer = nullptr;
    nt_stringbuf* made = nullptr;
    zup_error_t result = nt_stringbuf_new(&made, source->segment_size);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    result = nt_stringbuf_append_strbuf(made, source);
    if (result != ZUP_ERR_SUCCESS) {
        nt_stringbuf_free(made);
        return result;
    }
    *buffer = made;
    return ZUP_ERR_SUCCESS;
}

uint32_t nt_stringbuf_len(const nt_stringbuf* buffer)
{
    return buffer->_len;
}

char nt_stringbuf_char(const nt_stringbuf* buffer, uint32_t index)
{
    if (index >= buffer->_len)
        return 0;
    // Walks from the head, making index relative to each segment in turn, so the cost grows with
    // the number of segments.
    for (zup_list_node* node = buffer->segments.head; node; node = node->next) {
        const nt_stringbuf_segment* segment = segmentOf(node);
        if (index < segment->_len)
            return segment->data[index];
        index -= segment->_len;
    }
    return 0;
}

char* nt_stringbuf_strdup(const nt_stringbuf* buffer)
{
    // Widened before adding 1, so the greatest 32-bit length does not wrap to 0 where size_t is
    // wider.
    char* whole = static_cast<char*>(std::malloc(static_cast<size_t>(buffer->_len) + 1));
    if (!whole)
        return nullptr;
    char* at = whole;
    for (zup_list_node* node = buffer->segments.head; node; node = node->next) {
        const nt_stringbuf_segment* segment = segmentOf(node);
        std::memcpy(at, segment->data, segment->_len);
        at += segment->_len;
    }
    *at = '\0';
    return whole;
}

// From "abcd" and "efgh", start 2 and count 5 take "cd", then "efg". A start at or past the end
// gives an empty text.
char* nt_stringbuf_substr(const nt_stringbuf* buffer, char* out, uint32_t start, uint32_t count)
{
    uint32_t written = 0;
    uint32_t offset = start;
    for (zup_list_node* node = buffer->segments.head; node && written < count; node = node->next) {
        const nt_stringbuf_segment* segment = segmentOf(node);
        if (offset >= segment->_len) {
            offset -= segment->_len;
            continue;
        }
        uint32_t take = segment->_len - offset;
        if (take > count - written)
            take = count - written;
        std::memcpy(out + written, segment->data + offset, take);
        written += take;
        // Only the first segment used is entered part way; the following ones are read from their
        // beginning.
        offset = 0;
    }
    out[written] = '\0';
    return out;
}

zup_error_t nt_stringbuf_append_char(nt_stringbuf* buffer, char c)
{
    return insertCharacters(buffer, buffer->_len, &c, 1);
}

zup_error_t nt_stringbuf_insert_char(nt_stringbuf* buffer, uint32_t index, char c)
{
    return insertCharacters(buffer, index, &c, 1);
}

zup_error_t nt_stringbuf_append_str(nt_stringbuf* buffer, const char* text)
{
    return insertCharacters(buffer, buffer->_len, text, static_cast<uint32_t>(std::strlen(text)));
}

zup_error_t nt_stringbuf_insert_str(nt_stringbuf* buffer, uint32_t index, const char* text)
{
    return insertCharacters(buffer, index, text, static_cast<uint32_t>(std::strlen(text)));
}

zup_error_t nt_stringbuf_append_strbuf(nt_stringbuf* buffer, const nt_stringbuf* source)
{
    return nt_stringbuf_insert_strbuf(buffer, buffer->_len, source);
}

zup_error_t nt_stringbuf_insert_strbuf(nt_stringbuf* buffer, uint32_t index, const nt_stringbuf* source)
{
    if (source->_len == 0)
        return ZUP_ERR_SUCCESS;
    // Copied before the buffer changes, so source may be the buffer itself.
    char* copy = nt_stringbuf_strdup(source);
    if (!copy)
        return ZUP_ERR_NOMEMORY;
    const zup_error_t result = adoptText(buffer, index, copy, source->_len);
    if (result != ZUP_ERR_SUCCESS)
        std::free(copy);
    return result;
}

int nt_stringbuf_append_printf(nt_stringbuf* buffer, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int result = nt_stringbuf_append_vprintf(buffer, format, arguments);
    va_end(arguments);
    return result;
}

// The block vasprintf allocates becomes the segment, so the text is not copied again. The argument
// list is used up here, and va_end is left to the caller.
int nt_stringbuf_append_vprintf(nt_stringbuf* buffer, const char* format, va_list arguments)
{
    char* text = nullptr;
    const int length = vasprintf(&text, format, arguments);
    if (length < 0)
        return length;
    // An empty result is freed instead of adopted, which keeps empty segments out of the list.
    if (length == 0) {
        std::free(text);
        return 0;
    }
    if (adoptText(buffer, buffer->_len, text, static_cast<uint32_t>(length)) != ZUP_ERR_SUCCESS) {
        std::free(text);
        return -1;
    }
    return length;
}

zup_error_t nt_stringbuf_compact(nt_stringbuf* buffer)
{
    if (buffer->segments.count <= 1)
        return ZUP_ERR_SUCCESS;
    return compactInto(buffer);
}

// The pointer leads into the buffer's own segment: do not free it, and fetch it again after
// changing the buffer.
char* nt_stringbuf_rawbuf(nt_stringbuf* buffer)
{
    if (buffer->_len == 0)
        return nullptr;
    // A single segment filled to its capacity has no room for the terminator: it is copied into
    // a segment of its own length + 1 like several segments are.
    const nt_stringbuf_segment* only = buffer->segments.count == 1 ? segmentOf(buffer->segments.head) : nullptr;
    // The capacity test must come first, as a full segment has no byte at _len to look at. A full
    // block of 64 is recopied into one of 65.
    const bool terminated = only && only->_len < only->capacity && only->data[only->_len] == '\0';
    if (!terminated && compactInto(buffer) != ZUP_ERR_SUCCESS)
        return nullptr;
    return segmentOf(buffer->segments.head)->data;
}
