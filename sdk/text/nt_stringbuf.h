#pragma once
// nt_stringbuf: a text of any length kept as an ordered list of segments, so appending never
// moves the text already held. Formatted texts and copies are adopted as segments without another
// copy; compaction (one contiguous text) is the only whole-text copy. Characters are bytes. A
// buffer belongs to one thread at a time. Only memory exhaustion fails (NOMEMORY, or -1 for the
// printf forms), and a failed insertion leaves the text unchanged.
#include "eventloop/zup_list.h"
#include "platform/zup_error.h"

#include <cstdarg>
#include <cstdint>

struct nt_stringbuf_segment {
    zup_list_node link;
    char* data;
    uint32_t capacity;
    uint32_t _len;
    char* _truebuf; // the heap block the segment owns and frees
};

struct nt_stringbuf {
    zup_list segments;
    uint32_t _len;
    uint32_t segment_size; // capacity of new segments
};

#define NT_STRINGBUF_DEFAULT_SEGMENT_SIZE 64

// segment_size 0: 64.
[[nodiscard]] zup_error_t nt_stringbuf_new(nt_stringbuf** buffer, uint32_t segment_size);
void nt_stringbuf_free(nt_stringbuf* buffer);
zup_error_t nt_stringbuf_clear(nt_stringbuf* buffer);
// On failure *buffer is NULL.
[[nodiscard]] zup_error_t nt_stringbuf_dup(nt_stringbuf** buffer, const nt_stringbuf* source);
uint32_t nt_stringbuf_len(const nt_stringbuf* buffer);
// 0 past the end.
char nt_stringbuf_char(const nt_stringbuf* buffer, uint32_t index);
// A terminated heap copy (free() it); NULL when out of memory.
char* nt_stringbuf_strdup(const nt_stringbuf* buffer);
// Up to count characters from start, terminated (out needs count + 1 bytes); returns out.
char* nt_stringbuf_substr(const nt_stringbuf* buffer, char* out, uint32_t start, uint32_t count);
// An index past the end inserts at the end.
[[nodiscard]] zup_error_t nt_stringbuf_append_char(nt_stringbuf* buffer, char c);
[[nodiscard]] zup_error_t nt_stringbuf_insert_char(nt_stringbuf* buffer, uint32_t index, char c);
[[nodiscard]] zup_error_t nt_stringbuf_append_str(nt_stringbuf* buffer, const char* text);
[[nodiscard]] zup_error_t nt_stringbuf_insert_str(nt_stringbuf* buffer, uint32_t index, const char* text);
[[nodiscard]] zup_error_t nt_stringbuf_append_strbuf(nt_stringbuf* buffer, const nt_stringbuf* source);
[[nodiscard]] zup_error_t nt_stringbuf_insert_strbuf(nt_stringbuf* buffer, uint32_t index, const nt_stringbuf* source);
// The formatter's result (the formatted length or its negative failure), or -1 when the text
// cannot be added.
int nt_stringbuf_append_printf(nt_stringbuf* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
int nt_stringbuf_append_vprintf(nt_stringbuf* buffer, const char* format, va_list arguments)
    __attribute__((format(printf, 2, 0)));
// One segment holding the whole text and its terminator. NOMEMORY: unchanged when the copy cannot
// be made, empty when the new segment cannot be made after the old ones were freed.
[[nodiscard]] zup_error_t nt_stringbuf_compact(nt_stringbuf* buffer);
// The whole text, contiguous and terminated; NULL for an empty buffer or when compaction fails.
char* nt_stringbuf_rawbuf(nt_stringbuf* buffer);
