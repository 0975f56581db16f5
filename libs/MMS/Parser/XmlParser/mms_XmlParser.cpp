/*
 * Feeds a definition from a file or from memory through expat into a ParseHandler, which receives
 * the field and the build option. Both Parse forms check their arguments, set up handler and
 * reader, call startDocument, feed chunks until the last one or an error, and then call
 * endDocument. Expat calls back during each feed, so the handler's error is looked at after every
 * chunk. Returns before startDocument skip endDocument.
 */
#include "MMS/Parser/XmlParser/mms_XmlParser.h"

#include <expat.h>

#include <cstring>

#include "MMS/mms_Allocator.h"
#include "MMS/mms_File.h"
#include "MMS/mms_Types.h"

namespace MMS {

namespace {

// One expat parser for one parse; freed with the object.
class ExpatReader {
public:
    // Creation can fail without an exception, so valid must be checked before feed is called. The
    // handler is only pointed to and has to outlive this object.
    explicit ExpatReader(Parser::ParseHandler* handler) : m_parser(XML_ParserCreate(nullptr))
    {
        if (m_parser == nullptr) {
            return;
        }
        XML_SetUserData(m_parser, handler);
        XML_SetElementHandler(m_parser, element_start, element_end);
        XML_SetCharacterDataHandler(m_parser, characters);
        // No external DTD or parameter entity is read; with no external-entity handler set,
        // expat reads no external general entity either. Its amplification limits on entity
        // expansion stay as they are.
        XML_SetParamEntityParsing(m_parser, XML_PARAM_ENTITY_PARSING_NEVER);
    }
    ~ExpatReader()
    {
        if (m_parser != nullptr) {
            XML_ParserFree(m_parser);
        }
    }
    ExpatReader(const ExpatReader&) = delete;
    ExpatReader& operator=(const ExpatReader&) = delete;

    bool valid() const { return m_parser != nullptr; }
    // The final flag makes expat check that the document is complete; without it a text cut off in
    // the middle would pass.
    bool feed(const char* bytes, u32 length, bool final)
    {
        return XML_Parse(m_parser, bytes, static_cast<int>(length), final ? 1 : 0) != XML_STATUS_ERROR;
    }

private:
    XML_Parser m_parser;
};

class FileCloser {
public:
    explicit FileCloser(T_MMS_FILE* file) : m_file(file) {}
    ~FileCloser() { (void)mmsFileClose(m_file); } // the text was read: a failed close loses nothing
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;

private:
    T_MMS_FILE* m_file;
};

// The limit is tested before the character is read, so a text without a terminator is not read
// past its bound.
u32 boundedLength(const char* text, u32 limit)
{
    u32 n = 0;
    while (n < limit && text[n] != '\0') {
        ++n;
    }
    return n;
}

// Opens folder + "/" + name for reading; the path buffer lives only for the open.
u32 openDefinition(T_MMS_FILE** file, const char* folder, u32 folderLength, const char* fileName, u32 fileNameLength)
{
    const u32 folderChars = boundedLength(folder, folderLength);
    const u32 nameChars = boundedLength(fileName, fileNameLength);
    // Room for both bounds, the "/" and the terminator, summed in 64 bits so that large bounds
    // cannot wrap to a small block. Bounds of 5 and 6 for "defs" and "a.xml" reserve 13 bytes, of
    // which 11 are used.
    const u64 size = static_cast<u64>(folderLength) + fileNameLength + 2;
    char* path = size <= 0xFFFFFFFFu ? static_cast<char*>(mmsMalloc(static_cast<u32>(size))) : nullptr;
    if (path == nullptr) {
        return MMS_XML_ERR_MEMORY;
    }
    std::memcpy(path, folder, folderChars);
    path[folderChars] = '/';
    std::memcpy(path + folderChars + 1, fileName, nameChars);
    path[folderChars + 1 + nameChars] = '\0';
    const u32 opened = mmsFileOpen(file, path, 3);
    mmsFree(path);
    return klib_failed(opened) ? MMS_XML_ERR_OPEN : 0;
}

} // namespace

// Expat takes plain functions only, so this and the next two pass each event to the handler stored
// as user data.
void element_start(void* userData, const char* name, const char** atts)
{
    static_cast<Parser::ParseHandler*>(userData)->startElement(name, atts);
}

void element_end(void* userData, const char* name)
{
    static_cast<Parser::ParseHandler*>(userData)->endElement(name);
}

void characters(void* userData, const char* text, int length)
{
    static_cast<Parser::ParseHandler*>(userData)->characters(text, length);
}

s32 XmlParser::Parse(IField* field, const char* descName, u32 descLength, const char* rootName, u32 rootLength,
                     const char* folder, u32 folderLength, const char* fileName, u32 fileNameLength,
                     BUILD_OPTION option)
{
    if (field == nullptr || rootName == nullptr || folder == nullptr || fileName == nullptr || rootLength == 0 ||
        folderLength == 0 || fileNameLength == 0) {
        return static_cast<s32>(MMS_XML_ERR_ARGUMENT);
    }
    Parser::ParseHandler handler(field, descName, descLength, rootName, rootLength, option);
    // Declared after the handler so that it is destroyed first, while the handler it points to
    // still exists.
    ExpatReader reader(&handler);
    if (!reader.valid()) {
        return static_cast<s32>(MMS_XML_ERR_MEMORY);
    }
    T_MMS_FILE* file = nullptr;
    const u32 opened = openDefinition(&file, folder, folderLength, fileName, fileNameLength);
    if (klib_failed(opened)) {
        return static_cast<s32>(opened);
    }
    const FileCloser closer(file);
    handler.startDocument();
    u32 failure = 0;
    char chunk[CHUNK_SIZE];
    for (;;) {
        u32 count = 0;
        // A count above the buffer size is treated as a read error, as feeding it would run past
        // chunk.
        if (klib_failed(mmsFileRead(chunk, &count, CHUNK_SIZE, file)) || count > CHUNK_SIZE) {
            failure = MMS_XML_ERR_PARSE;
            break;
        }
        // A short read marks the end. A file of 512 bytes therefore takes three reads, of 256, 256
        // and 0 bytes, and the empty last chunk ends the parse.
        const bool final = count < CHUNK_SIZE;
        if (!reader.feed(chunk, count, final) || handler.getError() != 0) {
            failure = MMS_XML_ERR_PARSE;
            break;
        }
        if (final) {
            break;
        }
    }
    // Called after a failed parse too, with the earlier failure taking precedence over its result.
    const s32 closed = handler.endDocument();
    return failure != 0 ? static_cast<s32>(failure) : closed;
}

s32 XmlParser::Parse(IField* field, const char* descName, u32 descLength, const char* rootName, u32 rootLength,
                     const char* text, u32 length, BUILD_OPTION option)
{
    if (field == nullptr || rootName == nullptr || text == nullptr || rootLength == 0) {
        return static_cast<s32>(MMS_XML_ERR_ARGUMENT);
    }
    Parser::ParseHandler handler(field, descName, descLength, rootName, rootLength, option);
    ExpatReader reader(&handler);
    if (!reader.valid()) {
        return static_cast<s32>(MMS_XML_ERR_MEMORY);
    }
    handler.startDocument();
    u32 failure = 0;
    u32 offset = 0;
    for (;;) {
        const u32 rest = length - offset;
        // The length is known here, so a text of 512 bytes ends with its second full chunk and
        // needs no empty one.
        bool final = rest <= CHUNK_SIZE;
        u32 count = final ? rest : CHUNK_SIZE;
        // The search covers the current chunk only and so stays within length. It also keeps the
        // terminator from expat, which would reject it: 300 characters passed with length 301 are
        // fed as 256 and 44.
        const void* nul = std::memchr(text + offset, '\0', count);
        if (nul != nullptr) {
            count = static_cast<u32>(static_cast<const char*>(nul) - (text + offset));
            final = true;
        }
        if (!reader.feed(text + offset, count, final) || handler.getError() != 0) {
            failure = MMS_XML_ERR_PARSE;
            break;
        }
        if (final) {
            break;
        }
        offset += count;
    }
    const s32 closed = handler.endDocument();
    return failure != 0 ? static_cast<s32>(failure) : closed;
}

} // namespace MMS
