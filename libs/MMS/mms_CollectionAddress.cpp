// Address conversions of a collection: names, child numbers, node (scalar) numbers and parameter
// serial numbers.
#include <cstring>

#include "MMS/mms_Collection.h"
#include "MMS/mms_StringConverter.h"
#include "MMS/mms_Wrappers.h"

namespace MMS {

namespace {

// The given name need not be terminated, so the match goes by length: the stored name must be
// exactly that long, and "gain" does not match a stored "gain2".
bool nameEquals(const char* stored, const char* name, u32 length)
{
    // The order matters: the equal-length test comes before memcmp, so the compare stays inside
    // both buffers.
    return length > 0 && length < MMS_NAME_SIZE && mmsStrnlen(stored, MMS_NAME_SIZE) == length &&
           std::memcmp(stored, name, length) == 0;
}

} // namespace

// Child numbers run through the parameters first and then the collections. With 3 parameters and 2
// collections, 0..2 are parameters, 3 and 4 become collections 0 and 1, and 5 gives
// MMS_ERR_NO_NODE.
u32 Collection::searchedChildNode(u8* kind, u32* index, u32 childNumber) const
{
    if (kind == nullptr || index == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    const u32 parameters = m_prms.getNum();
    if (childNumber < parameters) {
        *kind = 0;
        *index = childNumber;
        return 0;
    }
    // The difference cannot wrap, since childNumber is at least the parameter count here.
    if (childNumber - parameters < m_cols.getNum()) {
        *kind = 1;
        *index = childNumber - parameters;
        return 0;
    }
    return MMS_ERR_NO_NODE;
}

// *index is the position inside the list that kind selects, not a child number; a caller building
// a fast address adds the parameter count for a collection. Parameters are searched first, so one
// would win over a collection of the same name.
u32 Collection::searchedChildNode(u8* kind, u32* index, const char* name, u32 length) const
{
    if (kind == nullptr || index == nullptr || name == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    for (u32 i = 0; i < m_prms.getNum(); ++i) {
        if (nameEquals(parameter(i)->name(), name, length)) {
            *kind = 0;
            *index = i;
            return 0;
        }
    }
    for (u32 i = 0; i < m_cols.getNum(); ++i) {
        if (nameEquals(collection(i)->name(), name, length)) {
            *kind = 1;
            *index = i;
            return 0;
        }
    }
    return MMS_ERR_NOT_FOUND;
}

u32 Collection::stringAddressReader(u8* kind, u32* index, const char** rest, u32* restLength, const char* path,
                                    u32 length) const
{
    if (rest == nullptr || restLength == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    u32 nameLength = 0;
    u32 consumed = 0;
    u32 status = StringConverter::getAddressFirstNameSize(&nameLength, &consumed, path, length);
    if (klib_failed(status)) {
        return status;
    }
    // Any failure of the lookup, a null kind or index included, is answered as MMS_ERR_NO_NODE.
    status = searchedChildNode(kind, index, path, nameLength);
    if (klib_failed(status)) {
        return MMS_ERR_NO_NODE;
    }
    // The length test must come first, so that path[consumed] is not read past the given length. A
    // null rest tells cnvStrToFastAddr that the path ends here.
    if (consumed < length && path[consumed] != '\0') {
        *rest = path + consumed;
        *restLength = length - consumed;
    } else {
        *rest = nullptr;
        *restLength = 0;
    }
    return 0;
}

// Appends one child number per name and recurses with the rest of the path. *depth is both input
// and output, so the caller sets its start value; entries appended before a failure stay in place.
u32 Collection::cnvStrToFastAddr(u32* index, u32* depth, u32 capacity, const char* path, u32 length) const
{
    // An empty path is a success that appends nothing. This also ends the recursion when the last
    // name was a collection, and it precedes the capacity test, so a path that exactly fills the
    // vector is accepted.
    if (length == 0 || path == nullptr || path[0] == '\0') {
        return 0;
    }
    if (index == nullptr || depth == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    if (*depth + 1 > capacity) {
        return MMS_ERR_ARGUMENT;
    }
    u8 kind = 0;
    u32 child = 0;
    const char* rest = nullptr;
    u32 restLength = 0;
    const u32 status = stringAddressReader(&kind, &child, &rest, &restLength, path, length);
    if (klib_failed(status)) {
        return status;
    }
    if (kind == 0) {
        // A path going on below a parameter is not an error: the rest is ignored.
        index[(*depth)++] = child;
        return 0;
    }
    // Turns the list position back into a child number: with 2 parameters, collection 0 is stored
    // as 2.
    index[(*depth)++] = m_prms.getNum() + child;
    return collection(child)->cnvStrToFastAddr(index, depth, capacity, rest, restLength);
}

// Appends this node's name, then follows addr->index[level] downward. The top collection's name
// appears only when leadingSlash is set.
u32 Collection::cnvFastToStrAddr(char* text, u32 capacity, const T_FAST_ADDRESS* addr, u32 level, u8 leadingSlash) const
{
    u32 status = 0;
    if (level > 0) {
        status = StringConverter::appendStringAddress(text, capacity, m_name, 0);
    } else if (leadingSlash != 0) {
        status = StringConverter::appendStringAddress(text, capacity, m_name, 1);
    }
    if (klib_failed(status)) {
        return status;
    }
    // An address no deeper than this level, or a null one, names this collection itself.
    if (addr == nullptr || addr->depth <= level) {
        return 0;
    }
    u8 kind = 0;
    u32 child = 0;
    if (addr->index == nullptr || klib_failed(searchedChildNode(&kind, &child, addr->index[level]))) {
        return MMS_ERR_NO_NODE;
    }
    if (kind == 0) {
        return parameter(child)->cnvFastToStrAddr(text, capacity, addr, level + 1);
    }
    return collection(child)->cnvFastToStrAddr(text, capacity, addr, level + 1, leadingSlash);
}

// Adds to *size instead of setting it, so the caller provides the start value. Which names count
// must stay in step with cnvFastToStrAddr, or a buffer sized here would not fit the text.
u32 Collection::getStrAddrSize(u32* size, const T_FAST_ADDRESS* addr, u32 level, u8 leadingSlash) const
{
    if (size == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    // getAddressSize fails only for a null size or name; neither is null here.
    if (level > 0) {
        (void)StringConverter::getAddressSize(size, m_name, 0);
    } else if (leadingSlash != 0) {
        (void)StringConverter::getAddressSize(size, m_name, 1);
    }
    if (addr == nullptr || addr->depth <= level) {
        return 0;
    }
    u8 kind = 0;
    u32 child = 0;
    if (addr->index == nullptr || klib_failed(searchedChildNode(&kind, &child, addr->index[level]))) {
        return MMS_ERR_NO_NODE;
    }
    if (kind == 0) {
        // A parameter has no children, so the address must end right at it.
        if (addr->depth != level + 1) {
            return MMS_ERR_NO_NODE;
        }
        return parameter(child)->getStrAddrSize(size, 0);
    }
    return collection(child)->getStrAddrSize(size, addr, level + 1, leadingSlash);
}

// Node numbers are stored relative to the parent, so the sum grows on the way down: offset 4 at
// level 1 and offset 2 below it give base + 6. The top collection's own offset is left out.
u32 Collection::cnvFastToScalarAddr(u32* out, u32 base, const T_FAST_ADDRESS* addr, u32 level) const
{
    if (out == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    const u32 own = base + (level > 0 ? m_scalarOffset : 0);
    if (addr == nullptr || addr->depth <= level) {
        *out = own;
        return 0;
    }
    u8 kind = 0;
    u32 child = 0;
    if (addr->index == nullptr || klib_failed(searchedChildNode(&kind, &child, addr->index[level]))) {
        return MMS_ERR_NO_NODE;
    }
    if (kind == 0) {
        return parameter(child)->cnvFastToScalarAddr(out, own, addr, level + 1);
    }
    return collection(child)->cnvFastToScalarAddr(out, own, addr, level + 1);
}

// Gives the answers bisect expects. With offset 4 and count 3, number 3 answers 1, 4..6 answer 0
// and 7 answers 2.
u32 Collection::isScalarRange(u32 number) const
{
    if (number < m_scalarOffset) {
        return 1;
    }
    return number - m_scalarOffset < m_scalarCount ? 0 : 2;
}

namespace {

// Bisection over children whose ranges ascend: the range test answers 1 below, 0 within, 2 above.
template <typename RangeTest>
u32 bisect(u32* position, u32 count, RangeTest test)
{
    // A matching child, if there is one, lies in [low, high). With no children the loop is skipped
    // and *position stays untouched.
    u32 low = 0;
    u32 high = count;
    while (low < high) {
        const u32 middle = low + (high - low) / 2;
        const u32 answer = test(middle);
        if (answer == 0) {
            *position = middle;
            return 0;
        }
        if (answer == 1) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return MMS_ERR_NOT_FOUND;
}

} // namespace

u32 Collection::findScalarAddr(u32* position, u8 list, u32 number) const
{
    if (list == 0) {
        return bisect(position, m_prms.getNum(), [&](u32 i) { return parameter(i)->isScalarRange(number); });
    }
    return bisect(position, m_cols.getNum(), [&](u32 i) { return collection(i)->isScalarRange(number); });
}

// The serial is relative to one element of this collection. A child collection without serials
// never answers 0, so the search passes over it.
u32 Collection::findPrmIndex(u32* position, u8 list, u32 serial) const
{
    if (list == 0) {
        return bisect(position, m_prms.getNum(), [&](u32 i) { return parameter(i)->isPrmIndexRange(serial); });
    }
    return bisect(position, m_cols.getNum(), [&](u32 i) { return collection(i)->isPrmIndexRange(serial); });
}

u32 Collection::cnvScalarToFastAddr(u32* index, u32* depth, u32 capacity, u32 scalar, u32 level) const
{
    if (index == nullptr || depth == nullptr || level + 1 > capacity) {
        return MMS_ERR_ARGUMENT;
    }
    // Below the top, the number arrives relative to the parent; taking off the own offset makes it
    // relative to this node, where 0 is the node itself.
    const u32 number = level > 0 ? scalar - m_scalarOffset : scalar;
    if (number == 0) {
        *depth = level;
        return 0;
    }
    u32 position = 0;
    // The first collection's offset divides the two lists. If it is 4, number 5 goes to the
    // collections, and a child with offset 4 goes on with 1.
    if (m_cols.getNum() > 0 && number >= collection(0)->scalarOffset()) {
        if (klib_failed(findScalarAddr(&position, 1, number))) {
            return MMS_ERR_NOT_FOUND;
        }
        index[level] = m_prms.getNum() + position;
        return collection(position)->cnvScalarToFastAddr(index, depth, capacity, number, level + 1);
    }
    if (klib_failed(findScalarAddr(&position, 0, number))) {
        return MMS_ERR_NOT_FOUND;
    }
    index[level] = position;
    return parameter(position)->cnvScalarToFastAddr(depth, level + 1);
}

u32 Collection::isPrmIndexRange(u32 serial) const
{
    if (serial < m_serial.offset) {
        return 1;
    }
    // The range spans all array elements, and the product is formed in 64 bits because it can
    // exceed 32.
    const u64 span = static_cast<u64>(m_arraySize) * m_serial.size;
    return serial - m_serial.offset < span ? 0 : 2;
}

u32 Collection::cnvPrmIndexToFastAddr(u32* index, u32* channel, u32* depth, u32 capacity, u32 serial, u32 level) const
{
    if (index == nullptr || channel == nullptr || depth == nullptr || level + 1 > capacity) {
        return MMS_ERR_ARGUMENT;
    }
    // Also keeps the division below from dividing by zero.
    if (m_serial.size == 0) {
        return MMS_ERR_NOT_FOUND; // no parameter elements below
    }
    u32 remainder = serial;
    if (level > 0) {
        if (serial < m_serial.offset) {
            return MMS_ERR_NOT_FOUND;
        }
        const u32 relative = serial - m_serial.offset;
        // Splits the serial into array element and position within it: offset 10 and 4 serials per
        // element turn serial 19 into element 2, remainder 1.
        const u32 element = relative / m_serial.size;
        if (element >= m_arraySize) {
            return MMS_ERR_NOT_FOUND;
        }
        // Channels start at level 1, since the top collection has no array index; hence the shift
        // by one.
        channel[level - 1] = element;
        remainder = relative % m_serial.size;
    } else if (serial >= m_serial.size) {
        return MMS_ERR_NOT_FOUND;
    }
    u32 position = 0;
    if (m_cols.getNum() > 0 && remainder >= collection(0)->serialInfo().offset) {
        if (klib_failed(findPrmIndex(&position, 1, remainder))) {
            return MMS_ERR_NOT_FOUND;
        }
        index[level] = m_prms.getNum() + position;
        return collection(position)->cnvPrmIndexToFastAddr(index, channel, depth, capacity, remainder, level + 1);
    }
    if (klib_failed(findPrmIndex(&position, 0, remainder))) {
        return MMS_ERR_NOT_FOUND;
    }
    index[level] = position;
    return parameter(position)->cnvPrmIndexToFastAddr(index, channel, depth, capacity, remainder, level + 1);
}

u32 Collection::isChannelSize(u32 channel, u32 level) const
{
    // The top collection counts as a single element whatever its array size, so only channel 0 is
    // valid there.
    const u32 elements = level == 0 ? 1 : m_arraySize;
    return channel < elements ? 0 : MMS_ERR_NO_NODE;
}

} // namespace MMS
