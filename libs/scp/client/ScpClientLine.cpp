/*
 * Builds an outgoing line by walking the element list in order and encoding the elements whose
 * type matches a mask. write clears the stream and picks the raw or the JSON form; the first
 * element or separator that fails stops the line with kScpLineNotBuilt. allSet is the test a
 * caller makes beforehand, since the raw form does not look for unset elements itself.
 */
#include "scp/client/ScpClientLine.h"

namespace SCP {
namespace ScpClientLine {
namespace {

u32 writeRaw(const ScpElementList& list, u8 mask, ScpEncoding encoding, ScpOutputStream& stream)
{
    bool first = true;
    for (u32 i = 0; i < list.size(); ++i) {
        if (!list.checkType(i, mask))
            continue;
        // The blank goes before each element but the first one written, so elements skipped by the
        // mask leave no gap: a, b and c give "a b c" and LF.
        if (!first && ScpTextWriter::putByte(stream, ' ') != 0)
            return kScpLineNotBuilt;
        first = false;
        if (list.at(i)->encode(SCP_FORMAT_RAW, encoding, stream) != 0)
            return kScpLineNotBuilt;
    }
    return ScpTextWriter::putByte(stream, '\n') != 0 ? kScpLineNotBuilt : 0;
}

// Writes one "tag":value pair, led by a comma unless it is the first. The tag is copied without
// escaping, so it must be plain text that JSON accepts between quotes.
u32 writeMember(const ScpElement& element, bool first, ScpEncoding encoding, ScpOutputStream& stream)
{
    if (!first && ScpTextWriter::putByte(stream, ',') != 0)
        return kScpLineNotBuilt;
    if (ScpTextWriter::putByte(stream, '"') != 0 || ScpTextWriter::putAscii(stream, element.getTag()) != 0 ||
        ScpTextWriter::putAscii(stream, "\":") != 0)
        return kScpLineNotBuilt;
    return element.encode(SCP_FORMAT_JSON, encoding, stream) != 0 ? kScpLineNotBuilt : 0;
}

u32 writeJson(const ScpElementList& list, u8 mask, ScpEncoding encoding, ScpOutputStream& stream)
{
    if (ScpTextWriter::putByte(stream, '{') != 0)
        return kScpLineNotBuilt;
    bool first = true;
    for (u32 i = 0; i < list.size(); ++i) {
        const ScpElement* element = list.at(i);
        // Reply elements share the mask but hold nothing in a line being sent.
        if (!list.checkType(i, mask) || !element->isSet())
            continue;
        if (writeMember(*element, first, encoding, stream) != 0)
            return kScpLineNotBuilt;
        // Cleared only after a member was written; a skipped element at the start must not cause a
        // leading comma.
        first = false;
    }
    return ScpTextWriter::putAscii(stream, "}\n") != 0 ? kScpLineNotBuilt : 0;
}

} // namespace

bool allSet(const ScpElementList& list, u8 mask)
{
    for (u32 i = 0; i < list.size(); ++i) {
        if (list.checkType(i, mask) && !list.at(i)->isSet())
            return false;
    }
    // Also the answer when no element matches the mask.
    return true;
}

u32 write(const ScpElementList& list, u8 rawMask, u8 jsonMask, ScpFormat format, ScpEncoding encoding,
          ScpOutputStream& stream)
{
    // Clearing first keeps bytes of an earlier line out of this one, even if building fails
    // halfway.
    stream.clear();
    if (format == SCP_FORMAT_RAW)
        return writeRaw(list, rawMask, encoding, stream);
    return writeJson(list, jsonMask, encoding, stream);
}

} // namespace ScpClientLine
} // namespace SCP
