// Reading an SDP text: lines cut in place, the walk over the line-type table that keeps lines in
// their order and sections apart, the word splitter and the number readers.
#include "browse/nb_sdp_private.h"
#include "text/nt_words.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Parses an SDP text into an sdp_descriptor in one forward pass over a writable buffer.
// sdp_message_read checks the version line itself, then takes each further line from
// sdp_parse_next_line, asks next_handler which table row fits it at the current place, and runs
// that row's handler on the descriptor. sdp_parse_state holds the place in both the text and the
// table, so lines must be read in sequence. The word splitters and number readers serve for taking
// a line's value apart, and tokenise_line relies on the line ends having already been overwritten
// with NULs.
constexpr uint32_t kRequired = SDP_TYPE_FLAG_REQUIRED;
constexpr uint32_t kRepeats = SDP_TYPE_FLAG_REPEATS;
constexpr uint32_t kHead = SDP_TYPE_FLAG_HAS_SUBTYPE;
constexpr uint32_t kSub = SDP_TYPE_FLAG_IS_SUBTYPE;

#if ZUP_REFLASHER_BUILD
constexpr sdp_type_handler_fn kMediaTitle = sdp_type_media_title_parser;
#else
// Without a handler, an i= line in a media section still matches its row and keeps its place in
// the order, but its text is dropped.
constexpr sdp_type_handler_fn kMediaTitle = nullptr;
#endif

bool is_line_end(char c)
{
    return c == '\r' || c == '\n';
}

bool is_white(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// strtoull as %u and the unsigned conversions read: white space and a sign allowed, digits
// required, every character of the word used.
bool read_whole(const char* word, unsigned long long limit, unsigned long long* value)
{
    if (!word || !*word)
        return false;
    // strtoull does not clear errno on success, so an ERANGE left by an earlier call would pass
    // for an overflow here.
    errno = 0;
    char* end = nullptr;
    const unsigned long long read = std::strtoull(word, &end, 10);
    // "12x" fails because end stops at the x. A minus sign wraps the number, so for read_u8 "-1"
    // becomes ULLONG_MAX and fails the limit of 255.
    if (end == word || *end != '\0' || errno == ERANGE || read > limit)
        return false;
    *value = read;
    return true;
}

} // namespace

// Row order is the accepted line order, and next_handler walks it by index. The rows of a section
// must directly follow their kHead row, because the first row without kSub ends the section. The
// last row of each section repeats (r under t, a under m), so a match there never steps out of the
// section unnoticed. Letters such as c and a stand twice, once for the session and once for a
// media section. The row with type 0 ends the walk.
const sdp_type_handler sdp_type_handler_map[] = {
    {'v', "version", nullptr, kRequired},
    {'o', "origin", sdp_type_origin_session_parser, kRequired},
    {'s', "session name", sdp_type_session_name_parser, kRequired},
    {'i', "session info", sdp_type_session_infor_parser, 0},
    {'u', "uri", nullptr, 0},
    {'e', "e-mail", nullptr, 0},
    {'p', "phone", nullptr, 0},
    {'c', "connection", sdp_type_connection_info_parser, kRepeats},
    {'b', "bandwidth", nullptr, kRepeats},
    {'t', "time", sdp_type_session_timing_parser, kRequired | kRepeats | kHead},
    {'r', "repeat", nullptr, kRepeats | kSub},
    {'z', "time zone", nullptr, 0},
    {'k', "encryption key", nullptr, 0},
    {'a', "attribute", sdp_type_attribute_parser, kRepeats},
    {'m', "media", sdp_type_media_infor_parser, kRepeats | kHead},
    {'i', "title", kMediaTitle, kSub},
    {'c', "connection", nullptr, kRepeats | kSub},
    {'b', "bandwidth", nullptr, kRepeats | kSub},
    {'k', "encryption key", nullptr, kSub},
    {'a', "attribute", sdp_type_attribute_parser, kRepeats | kSub},
    {0, nullptr, nullptr, 0},
};

const sdp_type_handler k_sdp_type_handler_null = {0, nullptr, nullptr, 0};

// True as soon as one of the given bits is set; it does not ask for all of them.
int has_sdp_flag(const sdp_descriptor* descriptor, uint32_t bits)
{
    return (descriptor->sdp_flags & bits) != 0;
}

void set_sdp_flag(sdp_descriptor* descriptor, uint32_t bits)
{
    descriptor->sdp_flags |= bits;
}

int has_audio_flag(const sdp_descriptor* descriptor, uint32_t bits)
{
    return (descriptor->audio_flags & bits) != 0;
}

void set_audio_flag(sdp_descriptor* descriptor, uint32_t bits)
{
    descriptor->audio_flags |= bits;
}

void sdp_parse_init(sdp_parse_state* state, char* text, size_t length)
{
    *state = sdp_parse_state{};
    state->at = text;
    // A null text gives an empty range whatever the length, so the first read reports
    // ZUP_ERR_DONE.
    state->end = text ? text + length : text;
}

void sdp_field_parse_init(sdp_parse_state* state, char* text, size_t length)
{
    sdp_parse_init(state, text, length);
    // Row 0 is the version line, which sdp_message_read checks on its own, so the walk starts at
    // the origin row.
    state->row = 1;
}

// Cuts the next line in place, so line->start and line->value point into the caller's buffer and
// live as long as it does. For "v=0\r\n" the value is "0" with length 1, both end characters
// become NUL, and the state stands at the end of the text.
zup_error_t sdp_parse_next_line(sdp_parse_state* state, sdp_line* line)
{
    char* start = state->at;
    if (start == state->end)
        return ZUP_ERR_DONE;
    const size_t left = static_cast<size_t>(state->end - start);
    // The shortest line is a letter, '=' and one value character; an empty value such as "s=" is
    // refused.
    if (left < 3 || !std::isalpha(static_cast<unsigned char>(start[0])) || start[1] != '=' || is_line_end(start[2]))
        return ZUP_ERR_INVALIDDATA;
    char* stop = start + 2;
    while (stop != state->end && !is_line_end(*stop))
        ++stop;
    if (stop == state->end)
        return ZUP_ERR_INVALIDDATA; // the last line must be ended too
    line->start = start;
    line->value = start + 2;
    line->type = start[0];
    line->value_length = static_cast<size_t>(stop - line->value);
    // The whole run of CR and LF is consumed, so blank lines between two lines vanish. The first
    // NUL is what makes the value a C string.
    while (stop != state->end && is_line_end(*stop))
        *stop++ = '\0';
    state->at = stop;
    return ZUP_ERR_SUCCESS;
}

// The end of the text also counts as invalid data here, and a line of the wrong type has been
// consumed all the same.
zup_error_t sdp_parse_expect(sdp_parse_state* state, sdp_line* line, char type)
{
    if (sdp_parse_next_line(state, line) != ZUP_ERR_SUCCESS || line->type != type)
        return ZUP_ERR_INVALIDDATA;
    return ZUP_ERR_SUCCESS;
}

// Moves forward from the current row until one takes the type. It returns null when an unseen
// required row would be passed over, and the type 0 row when nothing further fits. Each section
// start and each section end raises state->section, which is how the caller notices the change.
const sdp_type_handler* next_handler(sdp_parse_state* state, char type)
{
    for (;;) {
        const sdp_type_handler& row = sdp_type_handler_map[state->row];
        if (row.type == 0)
            return &row;
        // Row 0 is not a section head, so a head of 0 can mean being outside any section.
        const bool inside = state->head != 0;
        if (type == row.type) {
            // Outside a section its rows are stepped over even when the letter fits, so a
            // session-level c= line cannot land on the media row.
            if (inside || !(row.flags & SDP_TYPE_FLAG_IS_SUBTYPE)) {
                if (row.flags & SDP_TYPE_FLAG_HAS_SUBTYPE) {
                    state->head = state->row;
                    ++state->row;
                    ++state->section;
                } else if (!(row.flags & SDP_TYPE_FLAG_REPEATS)) {
                    // A repeating row is kept as the current one so that it can match again; a
                    // single one is left at once.
                    ++state->row;
                }
                state->seen = true;
                return &row;
            }
        } else if ((row.flags & SDP_TYPE_FLAG_REQUIRED) && !state->seen) {
            return nullptr;
        }
        ++state->row;
        state->seen = false;
        const sdp_type_handler& following = sdp_type_handler_map[state->row];
        // Take t, r, m: t makes row 9 the head and r matches row 10. For m the walk reaches row
        // 11, which is not a subtype, so it goes back to row 9 with seen set. The required t row
        // can then be passed, and m matches at row 14.
        if (inside && (following.type == 0 || !(following.flags & SDP_TYPE_FLAG_IS_SUBTYPE))) {
            // The section ends; its head may match again.
            state->row = state->head;
            state->head = 0;
            ++state->section;
            state->seen = true;
        }
    }
}

// Splits what follows prefix into words. The words point into tokens->text, so they last until the
// same tokens are filled again. An expected count of 0 accepts any number of words.
zup_error_t tokenise_line(sdp_tokens* tokens, const sdp_line* line, const char* prefix, uint32_t expected)
{
    if (expected > SDP_TOKEN_MAX_WORDS)
        return ZUP_ERR_INVALIDPARAMETER;
    const size_t prefix_length = std::strlen(prefix);
    if (std::strncmp(line->start, prefix, prefix_length) != 0)
        return ZUP_ERR_INVALIDDATA;
    const char* value = line->start + prefix_length;
    const size_t length = std::strlen(value);
    // The terminator has to fit as well, hence >= and the copy of length + 1 bytes.
    if (length >= SDP_TOKEN_TEXT_SIZE)
        return ZUP_ERR_TRUNCATED;
    std::memcpy(tokens->text, value, length + 1);
    tokens->count = 0;
    char* rest = tokens->text;
    while (tokens->count < SDP_TOKEN_MAX_WORDS) {
        char* word = *rest ? nt_get_next_word(rest, &rest) : nullptr;
        if (!word)
            break;
        tokens->words[tokens->count++] = word;
    }
    // With the word array full, only trailing white space may remain. More text gives
    // ZUP_ERR_TRUNCATED, with the first words already stored.
    if (tokens->count == SDP_TOKEN_MAX_WORDS) {
        while (is_white(*rest))
            ++rest;
        if (*rest)
            return ZUP_ERR_TRUNCATED;
    }
    if (expected && tokens->count != expected)
        return ZUP_ERR_INVALIDDATA;
    return ZUP_ERR_SUCCESS;
}

// Splits at each separator and keeps empty parts: "a//b" cut at '/' gives "a", "" and "b". An
// empty text gives no parts at all.
zup_error_t tokenise_term(sdp_tokens* tokens, const char* text, char separator)
{
    const size_t length = std::strlen(text);
    if (length >= SDP_TOKEN_TEXT_SIZE)
        return ZUP_ERR_TRUNCATED;
    std::memcpy(tokens->text, text, length + 1);
    tokens->count = 0;
    if (length == 0)
        return ZUP_ERR_SUCCESS;
    char* part = tokens->text;
    for (;;) {
        tokens->words[tokens->count++] = part;
        char* next = std::strchr(part, separator);
        if (!next)
            return ZUP_ERR_SUCCESS;
        *next = '\0';
        part = next + 1;
        // Checked before the next store, so words is never overrun. An empty part after the last
        // separator is dropped here without an error.
        if (tokens->count == SDP_TOKEN_MAX_WORDS)
            return *part ? ZUP_ERR_TRUNCATED : ZUP_ERR_SUCCESS;
    }
}

int read_u8(const char* word, uint8_t* value)
{
    unsigned long long read = 0;
    if (!read_whole(word, UINT8_MAX, &read))
        return 0;
    *value = static_cast<uint8_t>(read);
    return 1;
}

int read_u16(const char* word, uint16_t* value)
{
    unsigned long long read = 0;
    if (!read_whole(word, UINT16_MAX, &read))
        return 0;
    *value = static_cast<uint16_t>(read);
    return 1;
}

int read_u64(const char* word, uint64_t* value)
{
    unsigned long long read = 0;
    // This limit rejects nothing, so an overflow is caught by ERANGE alone.
    if (!read_whole(word, ULLONG_MAX, &read))
        return 0;
    *value = read;
    return 1;
}

// Unlike read_whole, this accepts text after the digits and hands back where it begins. Neither
// output is written when no digits are found.
bool sdp_scan_u32(const char* text, uint32_t* value, const char** rest)
{
    char* end = nullptr;
    errno = 0;
    const unsigned long read = std::strtoul(text, &end, 10);
    if (end == text)
        return false;
    // As %u stores it: cut to the field's width.
    *value = static_cast<uint32_t>(errno == ERANGE ? ULONG_MAX : read);
    *rest = end;
    return true;
}

// Clears the descriptor first and fills it as it goes, so an error return can leave it partly
// filled. The text is changed by the line cutting.
zup_error_t sdp_message_read(sdp_descriptor* descriptor, char* text, size_t length)
{
    if (!descriptor || !text)
        return ZUP_ERR_INVALIDPARAMETER;
    *descriptor = sdp_descriptor{};
    sdp_parse_state state;
    sdp_field_parse_init(&state, text, length);
    sdp_line line{};
    if (sdp_parse_expect(&state, &line, 'v') != ZUP_ERR_SUCCESS)
        return ZUP_ERR_INVALIDDATA;
    uint32_t version = 0;
    const char* after = nullptr;
    if (!sdp_scan_u32(line.value, &version, &after) || version != 0)
        return ZUP_ERR_NOTSUPPORTED;

    uint32_t last_section = state.section;
    bool section_open = false;
    for (;;) {
        const zup_error_t next = sdp_parse_next_line(&state, &line);
        if (next == ZUP_ERR_DONE)
            return ZUP_ERR_SUCCESS;
        if (next != ZUP_ERR_SUCCESS)
            return next;
        const sdp_type_handler* row = next_handler(&state, line.type);
        if (!row)
            return ZUP_ERR_INVALIDDATA; // a required line is missing
        if (row->type == 0)
            return ZUP_ERR_SUCCESS; // out of order: the rest is not read
        // A new section number opens the section again, so one rejected media block does not
        // affect the next.
        if (state.section != last_section) {
            last_section = state.section;
            section_open = true;
        } else if ((row->flags & SDP_TYPE_FLAG_IS_SUBTYPE) && !section_open) {
            continue;
        }
        if (!row->handler)
            continue;
        const zup_error_t handled = row->handler(descriptor, &line);
        // These three results mean that the line is passed over and reading goes on; other errors
        // end the whole read.
        if (handled != ZUP_ERR_SUCCESS && handled != ZUP_ERR_TRUNCATED && handled != ZUP_ERR_NOTSUPPORTED &&
            handled != ZUP_ERR_ALREADY)
            return handled;
        // When a head line is passed over, its subordinate lines are skipped too. Otherwise the
        // attributes of a refused m= line would still reach the descriptor through their handler.
        if (handled != ZUP_ERR_SUCCESS && (row->flags & SDP_TYPE_FLAG_HAS_SUBTYPE))
            section_open = false;
    }
}
