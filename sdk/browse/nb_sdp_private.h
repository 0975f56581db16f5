#pragma once
// The SDP reader's parts: the line reader, the walk over the line-type table, the word splitter
// and the number readers that the line handlers share.
#include "browse/nb_sdp.h"

// Line-type flags.
enum : uint32_t {
    SDP_TYPE_FLAG_REQUIRED = 0x2,
    SDP_TYPE_FLAG_REPEATS = 0x4,
    SDP_TYPE_FLAG_HAS_SUBTYPE = 0x8, // starts a section whose sub-lines follow
    SDP_TYPE_FLAG_IS_SUBTYPE = 0x10, // belongs to the preceding section
};

// One line, cut in place: start and value are NUL-terminated where the line ended.
struct sdp_line {
    char* start;
    char* value; // after "x="
    char type;
    size_t value_length;
};

typedef zup_error_t (*sdp_type_handler_fn)(sdp_descriptor* descriptor, const sdp_line* line);

struct sdp_type_handler {
    char type; // 0 ends the table
    const char* name;
    sdp_type_handler_fn handler;
    uint32_t flags;
};

// The table in the order a description must follow, ended by an all-zero row.
extern const sdp_type_handler sdp_type_handler_map[];
extern const sdp_type_handler k_sdp_type_handler_null;

struct sdp_parse_state {
    char* at;
    char* end;
    // The walk: the row to try first, the section head (0 outside a section), the section
    // counter and whether the row just passed was matched.
    uint32_t row;
    uint32_t head;
    uint32_t section;
    bool seen;
};

void sdp_parse_init(sdp_parse_state* state, char* text, size_t length);
void sdp_field_parse_init(sdp_parse_state* state, char* text, size_t length);
// 0 with the next line, DONE (1) at the end of the text, INVALIDDATA for a line that is not "x=value"
// ended by CR or LF. Any run of CR and LF is one line end.
[[nodiscard]] zup_error_t sdp_parse_next_line(sdp_parse_state* state, sdp_line* line);
// The next line, which must exist and be of that type (else INVALIDDATA).
[[nodiscard]] zup_error_t sdp_parse_expect(sdp_parse_state* state, sdp_line* line, char type);
// The row for a line of this type: a table row, the closing row (the type fits nowhere in the
// rest of the table) or NULL (a required line is missing).
const sdp_type_handler* next_handler(sdp_parse_state* state, char type);

#define SDP_TOKEN_TEXT_SIZE 128
#define SDP_TOKEN_MAX_WORDS 10

struct sdp_tokens {
    char text[SDP_TOKEN_TEXT_SIZE];
    char* words[SDP_TOKEN_MAX_WORDS];
    uint32_t count;
};

// Splits the value after prefix at white space (expected 0: any count).
[[nodiscard]] zup_error_t tokenise_line(sdp_tokens* tokens, const sdp_line* line, const char* prefix,
                                        uint32_t expected);
// Splits text at each separator; an empty text has no parts.
[[nodiscard]] zup_error_t tokenise_term(sdp_tokens* tokens, const char* text, char separator);

// 1 when the whole word is an unsigned decimal number that fits.
int read_u8(const char* word, uint8_t* value);
int read_u16(const char* word, uint16_t* value);
int read_u64(const char* word, uint64_t* value);
// A leading unsigned decimal number as the C library's %u reads it: true when digits were read,
// with *rest just after them.
bool sdp_scan_u32(const char* text, uint32_t* value, const char** rest);

#if ZUP_REFLASHER_BUILD
zup_error_t scan_for_keywords(sdp_descriptor* descriptor, const char* text);
#endif

zup_error_t sdp_type_origin_session_parser(sdp_descriptor* descriptor, const sdp_line* line);
zup_error_t sdp_type_session_name_parser(sdp_descriptor* descriptor, const sdp_line* line);
zup_error_t sdp_type_session_infor_parser(sdp_descriptor* descriptor, const sdp_line* line);
zup_error_t sdp_type_connection_info_parser(sdp_descriptor* descriptor, const sdp_line* line);
zup_error_t sdp_type_session_timing_parser(sdp_descriptor* descriptor, const sdp_line* line);
zup_error_t sdp_type_attribute_parser(sdp_descriptor* descriptor, const sdp_line* line);
zup_error_t sdp_type_media_infor_parser(sdp_descriptor* descriptor, const sdp_line* line);
#if ZUP_REFLASHER_BUILD
zup_error_t sdp_type_media_title_parser(sdp_descriptor* descriptor, const sdp_line* line);
#endif
