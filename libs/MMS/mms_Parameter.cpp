// Parameter construction, attributes, layout, tags, addresses and node queries.
#include "MMS/mms_Parameter.h"

#include <cmath>
#include <cstring>

#include "KLIB/klib_cfg.h"
#include "MMS/mms_CollectionTagInfo.h"
#include "MMS/mms_StringConverter.h"
#include "MMS/mms_ParameterRange.h"

namespace MMS {

namespace {
const char kSourcePath[] = "MMS/Core/mms_Parameter";
}

// The constructor refuses types not listed here, so the rest of the class can work with these
// nine.
bool Parameter::isKnownType(u32 type)
{
    switch (type) {
    case MMS_TYPE_INT8:
    case MMS_TYPE_INT16:
    case MMS_TYPE_INT32:
    case MMS_TYPE_BIT:
    case MMS_TYPE_UINT8:
    case MMS_TYPE_UINT16:
    case MMS_TYPE_UINT32:
    case MMS_TYPE_STRING:
    case MMS_TYPE_FLOAT:
        return true;
    default:
        return false;
    }
}

// Gives 0 for strings and bits too: a string's width is its capacity in m_max, and bits are packed
// rather than given bytes of their own.
u32 Parameter::typeWidth(u32 type)
{
    switch (type) {
    case MMS_TYPE_INT8:
    case MMS_TYPE_UINT8:
        return 1;
    case MMS_TYPE_INT16:
    case MMS_TYPE_UINT16:
        return 2;
    case MMS_TYPE_INT32:
    case MMS_TYPE_UINT32:
    case MMS_TYPE_FLOAT:
        return 4;
    default:
        return 0;
    }
}

u8 Parameter::valueClass() const
{
    return CollectionTagInfo::dataTypeConverter(m_type);
}

// Reports through result. A bad name, array size or type fails the construction, while an unusable
// optional attribute is in general just left out, with its presence bit clear. A scaling of 0 is
// stored as 1.
Parameter::Parameter(u32* result, const char* pName, u32 arraySize, u32 type, KVariant* min, KVariant* max,
                     KVariant* def, KVariant* step, KVariant* nominal, u32 unitOffset, u32 unitLength, u32 scaling,
                     u32 kind)
    : m_arraySize(arraySize), m_type(type), m_min(0), m_max(0), m_def(0), m_step(0), m_nominal(0),
      m_unitOffset(unitOffset), m_unitLength(unitLength), m_scaling(scaling == 0 ? 1 : scaling), m_kind(kind),
      m_presence(0), m_data{0, 0}, m_serial{0, 0}, m_dirty{0, 0}, m_tag{0, 0}, m_scalarIndex(0), m_bitPosition(0)
{
    std::memset(m_name, 0, sizeof(m_name));
    // Without result a failure could not be reported, so the object is left with an empty name.
    if (result == nullptr) {
        klib_cfg_dbgbrk(kSourcePath, __LINE__);
        return;
    }
    *result = MMS_ERR_MISSING;
    // The status was set to a failure beforehand, so this early return and the one for the string
    // capacity need not set it.
    if (klib_failed(StringConverter::nodeNameCopy(m_name, pName)) || arraySize < 1 || arraySize > MMS_MAX_ARRAY_SIZE ||
        !isKnownType(type)) {
        return;
    }
    const ValueRange range(type);
    u32 word = 0;
    if (type == MMS_TYPE_STRING) {
        // The capacity is the element width: a "PR" tag carries it in 16 bits.
        if (max != nullptr && readAttribute(max, &word)) {
            if (word > MMS_MAX_ARRAY_SIZE) {
                return;
            }
            m_max = word;
            m_presence |= HAS_MAX;
        }
        // For strings the default and nominal words are offsets into the string pool, which
        // readPoolText resolves later; they are not checked against the pool here.
        if (def != nullptr && readAttribute(def, &word)) {
            m_def = word;
            m_presence |= HAS_DEF;
        }
        if (nominal != nullptr && readAttribute(nominal, &word)) {
            m_nominal = word;
            m_presence |= HAS_NOMINAL;
        }
        *result = 0;
        return;
    }
    // The order matters: each limit is checked against those already accepted. With min 10, a max
    // of 5 is dropped; a default of 3 is then dropped too, while a default of 12 is kept because
    // no max remains.
    if (min != nullptr && readAttribute(min, &word)) {
        m_min = word;
        m_presence |= HAS_MIN;
    }
    // Only a smaller max is dropped; one equal to min stays.
    if (max != nullptr && readAttribute(max, &word) && !((m_presence & HAS_MIN) != 0 && range.less(word, m_min))) {
        m_max = word;
        m_presence |= HAS_MAX;
    }
    if (def != nullptr && readAttribute(def, &word) && !((m_presence & HAS_MIN) != 0 && range.less(word, m_min)) &&
        !((m_presence & HAS_MAX) != 0 && range.less(m_max, word))) {
        m_def = word;
        m_presence |= HAS_DEF;
    }
    if (step != nullptr && type != MMS_TYPE_BIT) {
        bool ok = false;
        if (range.isFloat()) {
            // Zero, negative, infinite and NaN steps are left out.
            const float value = step->toFloat(&ok);
            if (ok && std::isfinite(value) && value > 0.0f) {
                std::memcpy(&m_step, &value, 4);
                m_presence |= HAS_STEP;
            }
        } else if (step->getType() == KVARIANT_TYPE_INT32 || step->getType() == KVARIANT_TYPE_UINT32) {
            // Widened to 64 bits so that an unsigned step above the signed 32-bit range still
            // compares as positive.
            const s64 value =
                step->getType() == KVARIANT_TYPE_INT32 ? step->toInt32(&ok) : static_cast<s64>(step->toUInt32(&ok));
            // Like every attribute, the step must fit the type's range (an int8 step of 200 is none).
            if (ok && value > 0 && value <= range.typeMax()) {
                m_step = static_cast<u32>(value);
                m_presence |= HAS_STEP;
            }
        }
    }
    // Unlike the default, the nominal value is not compared with min and max.
    if (nominal != nullptr && readAttribute(nominal, &word)) {
        m_nominal = word;
        m_presence |= HAS_NOMINAL;
    }
    *result = 0;
}

// The word is meaningful only when true is returned; it holds the bits of the value in the
// parameter's own type.
bool Parameter::readAttribute(const KVariant* value, u32* word) const
{
    const ValueRange range(m_type);
    if (m_type == MMS_TYPE_STRING) {
        // Capacity and pool offsets are unsigned numbers.
        bool ok = false;
        if (value->getType() == KVARIANT_TYPE_UINT32) {
            *word = value->toUInt32(&ok);
            return ok;
        }
        if (value->getType() == KVARIANT_TYPE_INT32) {
            const int v = value->toInt32(&ok);
            // A signed value is accepted for a capacity or offset unless it is negative, since -1
            // would turn into a huge unsigned number.
            if (ok && v >= 0) {
                *word = static_cast<u32>(v);
                return true;
            }
        }
        return false;
    }
    return range.toWord(*value, word);
}

void Parameter::attributeVariant(u32 word, KVariant* out) const
{
    ValueRange(m_type).toVariant(word, out);
}

// Deletes the object itself, so it must come from new and must not be used afterwards.
u32 Parameter::release()
{
    delete this;
    return 0;
}

u32 Parameter::releaseItems(SharedMemWrapper*)
{
    return 0;
}

// Hands out the next stretch of an area and moves its counter on. A counter of 100 with width 4
// and count 3 gives offset 100, size 4 and a new counter of 112. The size is that of one element,
// not of the array. On failure info and counter stay unchanged.
u32 Parameter::setAddrInfo(T_ADDR_INFO& info, u32* counter, u32 width, u32 count)
{
    if (counter == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    // Computed in 64 bits so that an area outgrowing 32-bit offsets is noticed instead of
    // wrapping.
    const u64 next = *counter + static_cast<u64>(width) * count;
    if (next > 0xFFFFFFFFu) {
        return MMS_ERR_ARGUMENT;
    }
    info.offset = *counter;
    info.size = width;
    *counter = static_cast<u32>(next);
    return 0;
}

// The data offset and the bit cursor form one position shared by successive parameters, so nodes
// must be laid out in a fixed order, with both carried from one to the next.
u32 Parameter::setParamMemAddr(u32* data, u32* bitCursor)
{
    if (data == nullptr || bitCursor == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    if (m_type == MMS_TYPE_BIT) {
        // Bit elements are packed across parameters. At data 40 and cursor 6, five bits start at
        // byte 40, bit 6, and leave data 41 and cursor 3.
        const u64 bits = static_cast<u64>(*bitCursor) + m_arraySize;
        const u64 next = *data + bits / 8;
        if (next > 0xFFFFFFFFu) {
            return MMS_ERR_ARGUMENT;
        }
        m_data.offset = *data;
        // Size 0 marks elements that have no whole byte of their own.
        m_data.size = 0;
        m_bitPosition = *bitCursor;
        *data = static_cast<u32>(next);
        *bitCursor = static_cast<u32>(bits % 8);
        return 0;
    }
    // A parameter of another type starts on a fresh byte: data 41 with cursor 3 becomes data 42
    // with cursor 0. No further alignment to the element width is added.
    if (*bitCursor != 0) {
        if (*data == 0xFFFFFFFFu) {
            return MMS_ERR_ARGUMENT;
        }
        ++*data;
        *bitCursor = 0;
    }
    // A string without a capacity has width 0 and takes no data space.
    const u32 width = m_type == MMS_TYPE_STRING ? m_max : typeWidth(m_type);
    return setAddrInfo(m_data, data, width, m_arraySize);
}

// Reserves one dirty flag per array element.
u32 Parameter::setDirtyFlagMemAddr(u32* dirty)
{
    const u32 status = setAddrInfo(m_dirty, dirty, 1, m_arraySize);
    m_dirty.size = 1;
    return status;
}

// Gives every array element its own serial number, in one consecutive run; the index conversions
// below search that run.
u32 Parameter::setParamSerNumMemAddr(u32* serial)
{
    const u32 status = setAddrInfo(m_serial, serial, 1, m_arraySize);
    m_serial.size = 1;
    return status;
}

u32 Parameter::setTagInfoMemAddr(u32* tag)
{
    return setAddrInfo(m_tag, tag, MMS_PARAMETER_TAG_SIZE, 1);
}

// Counts parameters, not elements: an array takes a single scalar index. The largest 32-bit value
// is refused so that the counter cannot wrap.
u32 Parameter::setScalarInfoMemAddr(u32* scalar)
{
    if (scalar == nullptr || *scalar == 0xFFFFFFFFu) {
        return MMS_ERR_ARGUMENT;
    }
    m_scalarIndex = (*scalar)++;
    return 0;
}

// Runs all five steps even when one fails and does not undo the others, so a failed layout must be
// discarded. The steps fail with MMS_ERR_ARGUMENT only, so combining the statuses still gives that
// code.
u32 Parameter::setMemAddrInfo(u32* data, u32* dirty, u32* serial, u32* tag, u32* scalar, u32* bitCursor)
{
    u32 status = setParamMemAddr(data, bitCursor);
    status |= setDirtyFlagMemAddr(dirty);
    status |= setParamSerNumMemAddr(serial);
    status |= setTagInfoMemAddr(tag);
    status |= setScalarInfoMemAddr(scalar);
    return status;
}

// Needs the layout from setMemAddrInfo, since the tag's place and the element size come from it.
u32 Parameter::setImportTags(u8* tagArea, u32 base) const
{
    if (tagArea == nullptr) {
        return MMS_ERR_MISSING;
    }
    return CollectionTagInfo::appendParameterTag(tagArea + base + m_tag.offset, m_name, m_data.size, m_arraySize,
                                                 m_type);
}

// A parameter has no children, so an address matches only when its depth is exactly the level
// reached here.
bool Parameter::endsHere(const T_FAST_ADDRESS* addr, u32 level) const
{
    return addr != nullptr && level != 0 && addr->depth == level;
}

u32 Parameter::cnvFastToStrAddr(char* text, u32 capacity, const T_FAST_ADDRESS* addr, u32 level) const
{
    if (!endsHere(addr, level)) {
        return MMS_ERR_NO_NODE;
    }
    return StringConverter::appendStringAddress(text, capacity, m_name, 0);
}

u32 Parameter::getStrAddrSize(u32* size, u8 leadingSlash) const
{
    return StringConverter::getAddressSize(size, m_name, leadingSlash);
}

// The stored index is relative, and base shifts it into the caller's numbering.
u32 Parameter::cnvFastToScalarAddr(u32* out, u32 base, const T_FAST_ADDRESS* addr, u32 level) const
{
    if (out == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    if (!endsHere(addr, level)) {
        return MMS_ERR_NO_NODE;
    }
    *out = base + m_scalarIndex;
    return 0;
}

// The address ends at this node, so only the depth remains to be filled in.
u32 Parameter::cnvScalarToFastAddr(u32* depthOut, u32 level) const
{
    if (depthOut == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    *depthOut = level;
    return 0;
}

// Answers a search over nodes: 1 when the number lies before this parameter, 0 when it matches, 2
// when it lies behind.
u32 Parameter::isScalarRange(u32 number) const
{
    return number < m_scalarIndex ? 1 : (number == m_scalarIndex ? 0 : 2);
}

// Turns a serial number into the channel of this level. With serials starting at 10, serial 12 at
// level 3 sets channel[2] to 2 and the depth to 3. The index argument is left alone.
u32 Parameter::cnvPrmIndexToFastAddr(u32*, u32* channel, u32* depthOut, u32 capacity, u32 serial, u32 level) const
{
    if (channel == nullptr || depthOut == nullptr || level == 0) {
        return MMS_ERR_ARGUMENT;
    }
    // The lower bound is tested first so that the subtraction cannot wrap; capacity must cover the
    // entry written for this level.
    if (serial < m_serial.offset || serial - m_serial.offset >= m_arraySize || capacity < level) {
        return MMS_ERR_ARGUMENT;
    }
    channel[level - 1] = serial - m_serial.offset;
    *depthOut = level;
    return 0;
}

// Same answers as isScalarRange, but over a run: from 10 with 4 elements, 9 gives 1, 10 to 13 give
// 0 and 14 gives 2.
u32 Parameter::isPrmIndexRange(u32 serial) const
{
    if (serial < m_serial.offset) {
        return 1;
    }
    return serial - m_serial.offset < m_arraySize ? 0 : 2;
}

// Returns a status, so 0 means that the channel exists.
u32 Parameter::isChannelSize(u32 channel) const
{
    return channel < m_arraySize ? 0 : MMS_ERR_ARGUMENT;
}

u32 Parameter::getNodeName(char* out) const
{
    if (out == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    // Copies the whole name field, so out must have room for all of it, however short the name is.
    std::memcpy(out, m_name, sizeof(m_name));
    return 0;
}

u32 Parameter::getChildNodeName(char*, u32) const
{
    return MMS_ERR_ARGUMENT;
}

u32 Parameter::getNumOfChildNodes(u32* out) const
{
    if (out == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    *out = 0;
    return 0;
}

u32 Parameter::getNodeArraySize(u32* out) const
{
    if (out == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    *out = m_arraySize;
    return 0;
}

u32 Parameter::getNodeCategory(u8* out) const
{
    if (out == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    *out = 1;
    return 0;
}

// Counts nodes, so an array still counts as one parameter.
u32 Parameter::getNodePrmNum(u32* out) const
{
    if (out == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    *out = 1;
    return 0;
}

u32 Parameter::getNodeDirtyBitNum(u32* out) const
{
    if (out == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    *out = 1;
    return 0;
}

// Bytes of one element, not of the array; a bit parameter reports 0.
u32 Parameter::getNodeDataSize(u32* out) const
{
    if (out == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    *out = m_type == MMS_TYPE_STRING ? m_max : typeWidth(m_type);
    return 0;
}

u32 Parameter::getPrmType(u32* out) const
{
    if (out == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    *out = m_type;
    return 0;
}

u32 Parameter::getPrmMin(KVariant* out) const
{
    if (out == nullptr || m_type == MMS_TYPE_STRING) {
        return MMS_ERR_ARGUMENT;
    }
    // The presence bit tells a missing minimum from a minimum of 0.
    if ((m_presence & HAS_MIN) == 0) {
        return MMS_ERR_NO_VALUE;
    }
    attributeVariant(m_min, out);
    return 0;
}

u32 Parameter::getPrmMax(KVariant* out) const
{
    if (out == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    // For strings the maximum is the capacity, reported even when none was given, then as 0.
    if (m_type == MMS_TYPE_STRING) {
        out->setUInt32(m_max);
        return 0;
    }
    if ((m_presence & HAS_MAX) == 0) {
        return MMS_ERR_NO_VALUE;
    }
    attributeVariant(m_max, out);
    return 0;
}

u32 Parameter::getPrmStep(KVariant* out) const
{
    if (out == nullptr || m_type == MMS_TYPE_STRING) {
        return MMS_ERR_ARGUMENT;
    }
    if ((m_presence & HAS_STEP) == 0) {
        return MMS_ERR_NO_VALUE;
    }
    if (m_type == MMS_TYPE_FLOAT) {
        attributeVariant(m_step, out);
    } else {
        // Integer steps were accepted only when positive, so an unsigned number holds them for
        // signed types too.
        out->setUInt32(m_step);
    }
    return 0;
}

bool Parameter::readPoolText(KVariant* out, const StringMemoryFactory* pool, u32 offset) const
{
    const char* base = pool->getPoolPointer();
    const u32 size = pool->getPoolSize();
    // This test also keeps size - offset below from wrapping.
    if (base == nullptr || offset >= size) {
        return false;
    }
    // Takes the smaller of capacity and pool rest: in a pool of 100 bytes, offset 90 with capacity
    // 32 gives 10.
    const u32 available = size - offset < m_max ? size - offset : m_max;
    // The pool text may fill the capacity without a terminator: copy it out bounded.
    char* text = static_cast<char*>(mmsMalloc(available + 1));
    if (text == nullptr) {
        return false;
    }
    std::memcpy(text, base + offset, available);
    text[available] = '\0';
    // The result is noted first so that the temporary text is freed on success and failure alike.
    const bool ok = !klib_failed(out->setString(text, available));
    mmsFree(text);
    return ok;
}

u32 Parameter::getPrmDef(KVariant* out, const StringMemoryFactory* pool) const
{
    if (out == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    if ((m_presence & HAS_DEF) == 0) {
        return MMS_ERR_NO_VALUE;
    }
    if (m_type != MMS_TYPE_STRING) {
        attributeVariant(m_def, out);
        return 0;
    }
    // A string without capacity cannot hold a default, so it counts as having none, even before
    // the pool is asked for.
    if (m_max == 0) {
        return MMS_ERR_NO_VALUE;
    }
    if (pool == nullptr) {
        return MMS_ERR_MISSING;
    }
    return readPoolText(out, pool, m_def) ? 0 : MMS_ERR_MISSING;
}

// Follows the same order of checks as getPrmDef, with the nominal word.
u32 Parameter::getPrmNominal(KVariant* out, const StringMemoryFactory* pool) const
{
    if (out == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    if ((m_presence & HAS_NOMINAL) == 0) {
        return MMS_ERR_NO_VALUE;
    }
    if (m_type != MMS_TYPE_STRING) {
        attributeVariant(m_nominal, out);
        return 0;
    }
    if (m_max == 0) {
        return MMS_ERR_NO_VALUE;
    }
    if (pool == nullptr) {
        return MMS_ERR_MISSING;
    }
    return readPoolText(out, pool, m_nominal) ? 0 : MMS_ERR_MISSING;
}

// The length excludes a terminator, so a buffer for getPrmUnit needs one byte more.
u32 Parameter::getPrmUnitSize(u32* out) const
{
    if (out == nullptr || m_type == MMS_TYPE_STRING) {
        return MMS_ERR_ARGUMENT;
    }
    *out = m_unitLength;
    return 0;
}

u32 Parameter::getPrmUnit(char* out, const StringMemoryFactory* pool) const
{
    if (out == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    // Succeeds without writing to out, not even a terminator.
    if (m_unitLength == 0) {
        return 0;
    }
    if (pool == nullptr || pool->getPoolPointer() == nullptr) {
        return MMS_ERR_NO_VALUE;
    }
    const u32 size = pool->getPoolSize();
    if (m_unitOffset >= size) {
        return MMS_ERR_MISSING;
    }
    // The unit text ends at the first of three bounds: its stated length, the end of the pool or a
    // terminator. In a pool of 100 bytes, offset 95 with length 8 is searched for 5 bytes only.
    const u32 limit = size - m_unitOffset < m_unitLength ? size - m_unitOffset : m_unitLength;
    const char* text = pool->getPoolPointer() + m_unitOffset;
    const void* end = std::memchr(text, '\0', limit);
    const u32 length = end != nullptr ? static_cast<u32>(static_cast<const char*>(end) - text) : limit;
    std::memcpy(out, text, length);
    out[length] = '\0';
    return 0;
}

u32 Parameter::getPrmScaling(u32* out) const
{
    if (out == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    *out = m_scaling;
    return 0;
}

u32 Parameter::getPrmKind(u32* out) const
{
    if (out == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    *out = m_kind;
    return 0;
}

} // namespace MMS
