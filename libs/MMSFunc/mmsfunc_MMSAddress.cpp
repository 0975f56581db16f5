// Address objects: setting, reading and expanding the address and its channels.
#include "MMSFunc/mmsfunc_MMSAddress.h"

#include <cstring>

namespace MMSFUNC {

namespace {

const u32 kLevels = MMS::MMS_ADDRESS_LEVELS;

MMS::IField* fieldOf(FieldCollection* collection, u32 number)
{
    return collection != nullptr ? collection->getField(number) : nullptr;
}

} // namespace

MMSAddress::MMSAddress() : m_field(nullptr), m_root(nullptr), m_index{}, m_channel{}, m_depth(0) {}

MMSAddress::MMSAddress(FieldCollection* collection, u32 fieldNumber, const char* root, const char* text) : MMSAddress()
{
    (void)setAddress(collection, fieldNumber, root, text); // a failed address is left empty (isEmpty)
}

MMSAddress::MMSAddress(MMS::IField* field, const char* root, const char* text) : MMSAddress()
{
    (void)setAddress(field, root, text); // a failed address is left empty (isEmpty)
}

MMSAddress::MMSAddress(FieldCollection* collection, u32 fieldNumber, const char* root, const u32* childNumbers,
                       u32 depth)
    : MMSAddress()
{
    (void)setAddress(collection, fieldNumber, root, childNumbers, depth); // a failed address is left empty
}

// The one way of making an address that does not tell subclasses.
MMSAddress::MMSAddress(MMS::IField* field, const char* root, const u32* childNumbers, u32 depth) : MMSAddress()
{
    m_field = field;
    m_root = root;
    if (field == nullptr || copyNumbers(childNumbers, depth) != OK) {
        clear();
    }
}

// The setAddress forms for text and for child numbers call this once the address is in place, and
// ignore its result.
u32 MMSAddress::onSetAddress()
{
    return OK;
}

u32 MMSAddress::clear()
{
    m_field = nullptr;
    m_root = nullptr;
    std::memset(m_index, 0, sizeof(m_index));
    std::memset(m_channel, 0, sizeof(m_channel));
    m_depth = 0;
    return OK;
}

// Converts into a local array, so a failed conversion leaves m_index as it was. m_field and m_root
// must already be set, as the text is resolved against them.
u32 MMSAddress::convertText(const char* text)
{
    u32 depth = 0;
    u32 index[kLevels] = {};
    if (m_field == nullptr || text == nullptr ||
        klib_failed(
            m_field->cnvStrToFastAddr(index, &depth, kLevels, m_root, text, static_cast<u32>(std::strlen(text))))) {
        return FAILED;
    }
    return copyNumbers(index, depth);
}

// Both checks come before the first write, so a refused call changes nothing. Null child numbers
// pass only with depth 0. Resetting the channels makes a new address name element 0 at each level.
u32 MMSAddress::copyNumbers(const u32* childNumbers, u32 depth)
{
    if (depth > kLevels || (childNumbers == nullptr && depth > 0)) {
        return FAILED;
    }
    std::memset(m_index, 0, sizeof(m_index));
    std::memset(m_channel, 0, sizeof(m_channel));
    if (depth > 0) {
        std::memcpy(m_index, childNumbers, depth * sizeof(u32));
    }
    m_depth = depth;
    return OK;
}

u32 MMSAddress::setAddress(FieldCollection* collection, u32 fieldNumber, const char* root, const char* text)
{
    return setAddress(fieldOf(collection, fieldNumber), root, text);
}

u32 MMSAddress::setAddress(MMS::IField* field, const char* root, const char* text)
{
    m_field = field;
    m_root = root;
    return setAddress(text);
}

u32 MMSAddress::setAddress(FieldCollection* collection, u32 fieldNumber, const char* root, const u32* childNumbers,
                           u32 depth)
{
    return setAddress(fieldOf(collection, fieldNumber), root, childNumbers, depth);
}

u32 MMSAddress::setAddress(MMS::IField* field, const char* root, const u32* childNumbers, u32 depth)
{
    m_field = field;
    m_root = root;
    return setAddress(childNumbers, depth);
}

u32 MMSAddress::setAddress(const char* text)
{
    // clear drops field and root as well, so after a failure this form cannot succeed until the
    // address has been given a field again.
    if (convertText(text) != OK) {
        clear();
        return FAILED;
    }
    onSetAddress();
    return OK;
}

u32 MMSAddress::setAddress(const u32* childNumbers, u32 depth)
{
    if (m_field == nullptr || copyNumbers(childNumbers, depth) != OK) {
        clear();
        return FAILED;
    }
    onSetAddress();
    return OK;
}

u32 MMSAddress::getAddress(char* buffer, u32 size) const
{
    if (isEmpty() || buffer == nullptr) {
        return FAILED;
    }
    // The channels are not passed, so the text cannot tell one array element from another.
    return klib_failed(m_field->cnvFastToStrAddr(buffer, size, m_root, m_index, m_depth, 0)) ? FAILED : OK;
}

u32 MMSAddress::getAddressBuffSize() const
{
    u32 size = 0;
    if (isEmpty() || klib_failed(m_field->getStrAddrSize(&size, m_root, m_index, m_depth, 0))) {
        return 0;
    }
    return size;
}

u32 MMSAddress::getChildNodeNum() const
{
    u32 count = 0;
    if (m_field == nullptr || klib_failed(m_field->getNumOfChildNodesFast(&count, m_root, m_index, m_depth))) {
        return 0;
    }
    return count;
}

// The result stays empty when the address is at full depth or n is not below the child count.
// Otherwise the child takes over its parents' channels: from depth 2 with n 3 it gets m_index[2] =
// 3, channel 0 at that level and depth 3.
MMSAddress MMSAddress::getChildAddress(u32 n) const
{
    MMSAddress child;
    if (m_field == nullptr || m_depth >= kLevels || n >= getChildNodeNum()) {
        return child;
    }
    child = *this;
    child.m_index[m_depth] = n;
    child.m_channel[m_depth] = 0;
    child.m_depth = m_depth + 1;
    return child;
}

u32 MMSAddress::getCh(u32 level) const
{
    return level < m_depth ? m_channel[level] : 0;
}

u32 MMSAddress::getChMin(u32 /*level*/) const
{
    return 0;
}

// Queries the node named by the first level + 1 child numbers; an array of 4 gives 3. A failed
// query gives 0, the same as a single element, so a loop up to and including this bound still runs
// once.
u32 MMSAddress::getChMax(u32 level) const
{
    u32 size = 0;
    if (level >= m_depth || m_field == nullptr ||
        klib_failed(m_field->getNodeArraySizeFast(&size, m_root, m_index, level + 1)) || size == 0) {
        return 0;
    }
    return size - 1;
}

bool MMSAddress::isValidCh(u32 level, u32 channel) const
{
    if (level >= m_depth) {
        return channel == ANY_CH;
    }
    return channel == ANY_CH || channel <= getChMax(level) - getChMin(level);
}

u32 MMSAddress::setCh(u32 level, u32 channel)
{
    if (!isValidCh(level, channel)) {
        return FAILED;
    }
    // isValidCh accepts ANY_CH at any level past the depth, so the array bound has to be tested
    // here. A slot past the depth is not read by getCh, match or expandInto, and getChildAddress
    // zeroes it before use.
    if (level < kLevels) {
        m_channel[level] = channel;
    }
    return OK;
}

void MMSAddress::setAnyCh(u32 level)
{
    if (level < m_depth) {
        m_channel[level] = ANY_CH;
    }
}

bool MMSAddress::isAnyCh(u32 level) const
{
    return level < m_depth && m_channel[level] == ANY_CH;
}

bool MMSAddress::isAnyCh() const
{
    for (u32 level = 0; level < m_depth; ++level) {
        if (m_channel[level] == ANY_CH) {
            return true;
        }
    }
    return false;
}

u32 MMSAddress::setChVector(u32 c0, u32 c1, u32 c2, u32 c3, u32 c4)
{
    // The five values need MMS_ADDRESS_LEVELS to be at least 5; with fewer levels this list does
    // not compile.
    const u32 channels[kLevels] = {c0, c1, c2, c3, c4};
    return setChVector(channels, kLevels);
}

u32 MMSAddress::setChVector(const u32* channels, u32 count)
{
    if (channels == nullptr && count > 0) {
        return FAILED;
    }
    u32 result = OK;
    for (u32 level = 0; level < m_depth; ++level) {
        // Levels beyond count go back to channel 0: with depth 3 and count 2 the third is reset. A
        // level whose channel is rejected keeps its old one while later levels are still set, so
        // FAILED can leave a partly changed address.
        if (setCh(level, level < count ? channels[level] : 0) != OK) {
            result = FAILED;
        }
    }
    return result;
}

// This address is the pattern and matches others at its own depth or deeper. ANY_CH here accepts
// any channel, but ANY_CH in other needs ANY_CH here too, so the test is not symmetric. Field and
// root are not compared.
bool MMSAddress::match(const MMSAddress& other) const
{
    if (m_depth > other.m_depth) {
        return false;
    }
    for (u32 level = 0; level < m_depth; ++level) {
        if (m_index[level] != other.m_index[level] ||
            (m_channel[level] != ANY_CH && m_channel[level] != other.m_channel[level])) {
            return false;
        }
    }
    return true;
}

std::vector<MMSAddress> MMSAddress::expand() const
{
    std::vector<MMSAddress> out;
    expandInto(out, 0);
    return out;
}

// Each call opens the first ANY_CH level from fromLevel on and leaves later ones to the recursion.
// With level 0 open over 2 elements and level 2 over 3, the result is 6 addresses, level 2
// changing fastest.
void MMSAddress::expandInto(std::vector<MMSAddress>& out, u32 fromLevel) const
{
    for (u32 level = fromLevel; level < m_depth; ++level) {
        if (m_channel[level] == ANY_CH) {
            const u32 last = getChMax(level);
            for (u32 channel = 0; channel <= last; ++channel) {
                MMSAddress concrete = *this;
                concrete.m_channel[level] = channel;
                concrete.expandInto(out, level + 1);
            }
            // Returning here keeps the still open address out of the list; only one without ANY_CH
            // from fromLevel on reaches push_back.
            return;
        }
    }
    out.push_back(*this);
}

u32 addUnpackPatternsToProjectFile()
{
    return 0;
}

} // namespace MMSFUNC
