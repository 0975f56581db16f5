/*
 * Builds one line of text in the caller's stream, raw or JSON, from a head and those elements of a
 * list whose role matches a mask. writeElements empties the stream and passes it to writeRaw or
 * writeJson, which walk the list in order and stop at the first write that fails. Neither of them
 * tests whether an element is set; allSet answers that beforehand, as in
 * ScpServerNotification::makeNotification. writeError needs no list and writes its line directly.
 */
#include "scp/server/ScpServerLine.h"
#include "KLIB/klib_status.h"

namespace SCP {
namespace ScpServerLine {
namespace {

// Keeps lack of room apart from other encoding failures, so the two line writers report both cases
// alike.
u32 mapElementResult(u32 result)
{
    if (result == 0)
        return 0;
    return result == kScpWriteOverflow ? ScpServerStatus::LineDoesNotFit : ScpServerStatus::ElementUnwritable;
}

u32 writeRaw(ScpOutputStream& stream, ScpEncoding encoding, const char* head, const ScpElementList& elements, u8 mask)
{
    if (ScpTextWriter::putAscii(stream, head) != 0)
        return ScpServerStatus::LineDoesNotFit;
    for (u32 i = 0; i < elements.size(); ++i) {
        if (!elements.checkType(i, mask))
            continue;
        // The space goes before each element, so a line without matching elements is just its head
        // and the newline, such as "OK\n".
        if (ScpTextWriter::putByte(stream, ' ') != 0)
            return ScpServerStatus::LineDoesNotFit;
        const u32 result = mapElementResult(elements.at(i)->encode(SCP_FORMAT_RAW, encoding, stream));
        if (result != 0)
            return result;
    }
    return ScpTextWriter::putByte(stream, '\n') == 0 ? 0 : ScpServerStatus::LineDoesNotFit;
}

u32 writeJson(ScpOutputStream& stream, ScpEncoding encoding, const char* head, const ScpElementList& elements, u8 mask)
{
    if (ScpTextWriter::putAscii(stream, "{\"report\":\"") != 0 || ScpTextWriter::putAscii(stream, head) != 0 ||
        ScpTextWriter::putByte(stream, '"') != 0)
        return ScpServerStatus::LineDoesNotFit;
    for (u32 i = 0; i < elements.size(); ++i) {
        if (!elements.checkType(i, mask))
            continue;
        const ScpElement* element = elements.at(i);
        // The comma can lead every member because "report" already stands before the first one.
        if (ScpTextWriter::putAscii(stream, ",\"") != 0 || ScpTextWriter::putAscii(stream, element->getTag()) != 0 ||
            ScpTextWriter::putAscii(stream, "\":") != 0)
            return ScpServerStatus::LineDoesNotFit;
        const u32 result = mapElementResult(element->encode(SCP_FORMAT_JSON, encoding, stream));
        if (result != 0)
            return result;
    }
    return ScpTextWriter::putAscii(stream, "}\n") == 0 ? 0 : ScpServerStatus::LineDoesNotFit;
}

} // namespace

// A list with no element in the mask's roles counts as set.
bool allSet(const ScpElementList& elements, u8 mask)
{
    for (u32 i = 0; i < elements.size(); ++i) {
        if (elements.checkType(i, mask) && !elements.at(i)->isSet())
            return false;
    }
    return true;
}

u32 writeElements(ScpOutputStream& stream, ScpFormat format, ScpEncoding encoding, const char* head,
                  const ScpElementList& elements, u8 mask)
{
    stream.clear();
    // Any format other than SCP_FORMAT_RAW is written as JSON.
    if (format == SCP_FORMAT_RAW)
        return writeRaw(stream, encoding, head, elements, mask);
    return writeJson(stream, encoding, head, elements, mask);
}

u32 writeError(ScpOutputStream& stream, ScpFormat format, ScpErrorId id)
{
    stream.clear();
    const char* name = getScpErrorName(id);
    // The results are ORed, so the sum is 0 only if all three writes succeeded; a failed write
    // does not stop the later ones.
    u32 result = 0;
    if (format == SCP_FORMAT_RAW) {
        result |= ScpTextWriter::putAscii(stream, "ERROR ");
        result |= ScpTextWriter::putAscii(stream, name);
        result |= ScpTextWriter::putByte(stream, '\n');
    } else {
        result |= ScpTextWriter::putAscii(stream, "{\"report\":\"ERROR\",\"erroid\":\"");
        result |= ScpTextWriter::putAscii(stream, name);
        result |= ScpTextWriter::putAscii(stream, "\"}\n");
    }
    return result == 0 ? 0 : KLIB_E_FAIL;
}

} // namespace ScpServerLine
} // namespace SCP
