/*
 * Backs the server tests with in-memory parameter, meter and device tables whose contents are
 * fixed, and drives a server against them without real connections. The fixture puts bytes into a
 * child of the memory socket and calls the server's receive entry point itself; the server then
 * calls the tables, and the answer is read back from the same child as text lines. Numeric writes,
 * whether by value, ratio, step or text, meet in one clamping store that logs the change and then
 * informs the table's callback. The server must be created and initialized before a child
 * connects, and is destroyed before the owner-call log is detached.
 */
#include "ServerTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace servertest {
namespace {

// The position of a row is its parameter index, so reordering breaks kFailingIndex, kWideIndex,
// the text preset under index 1 and the replies the tests expect.
const TestAddress kAddresses[] = {
    {"Test:Gain", 8, 2, -60, 10, SCP::ScpAddressAttrib::ACCESS_RW, false},
    {"Test:Name", 1, 1, 0, 0, SCP::ScpAddressAttrib::ACCESS_RW, true},
    {"Test:Status", 1, 1, 0, 3, SCP::ScpAddressAttrib::ACCESS_R, false},
    {"Test:Failing", 4, 2, 0, 100, SCP::ScpAddressAttrib::ACCESS_RW, false},
    {"Test:Empty", 0, 1, 0, 1, SCP::ScpAddressAttrib::ACCESS_RW, false},
    {"Test:Wide", 300, 1, 0, 1000, SCP::ScpAddressAttrib::ACCESS_RW, false},
};
const u32 kAddressCount = sizeof(kAddresses) / sizeof(kAddresses[0]);
const u32 kFailingIndex = 3;
const u32 kWideIndex = 5;

const char* const kMeterNames[] = {"Test:Level", "Test:Peak", "Test:Short"};
// Same names in the same order as kMeterNames; the meter attributes take a wide string, while
// address lookup compares the narrow one.
const wchar_t* const kMeterWideNames[] = {L"Test:Level", L"Test:Peak", L"Test:Short"};

// The owner callback is a plain function without a context argument, so it finds the running
// fixture's log through this pointer. While it is null, calls are dropped.
std::vector<std::string>* s_ownerCalls = nullptr;

u32 recordOwnerCall(u16, u8 session, u32 index, u32 x, u32 y)
{
    if (s_ownerCalls != nullptr) {
        s_ownerCalls->push_back(std::to_string(session) + " " + std::to_string(index) + " " + std::to_string(x) + " " +
                                std::to_string(y));
    }
    return 0;
}

// An address matched without regard to case, as a rack does.
bool sameName(const SCP::KString& address, const char* name)
{
    // compare yields true on a match, unlike strcmp, which is why callers below negate it to
    // detect a mismatch.
    return address.compare(name, KLIB::kCompareIgnoreCase);
}

} // namespace

std::string utf8(const SCP::KString& value)
{
    std::string out;
    for (const auto& c : value) {
        u8 bytes[6];
        u32 used = 0;
        // A character that fails to convert is left out and the rest still follows. The buffer is
        // not terminated, so the length must come from used.
        if (c.toUTF8(bytes, sizeof(bytes), &used) == 0)
            out.append(reinterpret_cast<const char*>(bytes), used);
    }
    return out;
}

SCP::KString text(const std::string& ascii, u32 capacity)
{
    SCP::KString out(capacity, 0, "UnicodeString");
    (void)out.fromAscii(ascii.c_str(), static_cast<u32>(ascii.size())); // a longer text is cut, as on the rack
    return out;
}

TestParameterTable::TestParameterTable()
{
    m_texts[key(1, 0, 0)] = "Rack A";
}

bool TestParameterTable::valid(u32 index, u32 x, u32 y) const
{
    // The index test comes first because it guards the array accesses after it. With xnum 0,
    // "Test:Empty" has no valid cell at all.
    return index < kAddressCount && x < kAddresses[index].xnum && y < kAddresses[index].ynum;
}

u32 TestParameterTable::getIndexFromAddress(u32& index, const SCP::KString& address)
{
    for (u32 i = 0; i < kAddressCount; ++i) {
        // On a miss the loop ends without touching index, so callers may use it only after a
        // return of 0.
        if (sameName(address, kAddresses[i].name)) {
            index = i;
            return 0;
        }
    }
    return SCP::ScpError::UnknownAddress;
}

u32 TestParameterTable::getAddress(SCP::KString& out, u32 index)
{
    if (index >= kAddressCount)
        return SCP::ScpError::UnknownAddress;
    (void)out.fromAscii(kAddresses[index].name, 0xFFFFFFFF); // a longer text is cut, as on the rack
    return 0;
}

u32 TestParameterTable::getAddressNum()
{
    return kAddressCount;
}

s32 TestParameterTable::value(u32 index, u32 x, u32 y) const
{
    // A cell never written reads as 0, and find keeps the read from adding an entry. Coordinates
    // are not checked here.
    const auto found = m_values.find(key(index, x, y));
    return found == m_values.end() ? 0 : found->second;
}

// Takes the wanted value as 64 bits so that sums and ratios computed by the callers cannot wrap
// before they are clamped. Both 0 and 1 mean stored: writing 50 to "Test:Gain" (-60..10) stores 10
// and returns 1, which the client sees as "OKm".
u32 TestParameterTable::store(u8 session, u32 index, u32 x, u32 y, s64 wanted)
{
    if (!valid(index, x, y))
        return SCP::ScpError::InvalidArgument;
    const TestAddress& address = kAddresses[index];
    const s64 stored = std::max<s64>(address.min, std::min<s64>(address.max, wanted));
    m_values[key(index, x, y)] = static_cast<s32>(stored);
    // Logged before the callbacks run, and also when the new value equals the old one.
    changes.push_back(std::to_string(session) + " " + std::to_string(index) + " " + std::to_string(x) + " " +
                      std::to_string(y));
    if (m_callback != nullptr) {
        m_callback->onParameterChanged(session, index, x, y);
        m_callback->onFoundDirty(session, index, x, y);
    }
    return stored == wanted ? 0 : 1;
}

u32 TestParameterTable::setValue(u8 session, u32 index, u32 x, u32 y, const KVariant& value)
{
    // Text cells bypass store, since there is no range to clamp to; only onFoundDirty is called
    // and changes gets no entry.
    if (index < kAddressCount && kAddresses[index].text) {
        const char* stored = value.toString();
        m_texts[key(index, x, y)] = stored != nullptr ? stored : "";
        if (m_callback != nullptr)
            m_callback->onFoundDirty(session, index, x, y);
        return 0;
    }
    bool ok = false;
    const s32 wanted = value.toInt32(&ok);
    return ok ? store(session, index, x, y, wanted) : SCP::ScpError::InvalidArgument;
}

u32 TestParameterTable::setRatio(u8 session, u32 index, u32 x, u32 y, u32 ratio, u32 resolution)
{
    if (index >= kAddressCount || resolution == 0)
        return SCP::ScpError::InvalidArgument;
    const TestAddress& address = kAddresses[index];
    // Maps 0..resolution linearly onto min..max. For "Test:Gain", 500 of 1000 gives -60 + 500 * 70
    // / 1000 = -25. A ratio above the resolution lands beyond max and is clamped by store.
    return store(session, index, x, y, address.min + s64(ratio) * (address.max - address.min) / resolution);
}

u32 TestParameterTable::incDec(u8 session, u32 index, u32 x, u32 y, int step, u32, u32)
{
    // A step of 3 on a cell holding -20 stores -17. For a cell outside the table value gives 0 and
    // store then refuses the write.
    return store(session, index, x, y, s64(value(index, x, y)) + step);
}

u32 TestParameterTable::setText(u8 session, u32 index, u32 x, u32 y, const SCP::KString& textValue)
{
    // atoi reads only the leading number, so "7dB" would store 7 and a text without one stores 0.
    return store(session, index, x, y, std::atoi(utf8(textValue).c_str()));
}

u32 TestParameterTable::getValue(KVariant& out, u32 index, u32 x, u32 y)
{
    if (!valid(index, x, y))
        return 0x80000006;
    // One cell of an otherwise readable row fails, which lets a test see what the server does with
    // an error in the middle of a block.
    if (index == kFailingIndex && x == 2 && y == 1)
        return kFailingReadStatus;
    if (kAddresses[index].text) {
        const std::string& stored = m_texts[key(index, x, y)];
        (void)out.setString(stored.c_str(), static_cast<u32>(stored.size())); // as on the rack
    } else {
        out.setInt32(value(index, x, y));
    }
    return 0;
}

u32 TestParameterTable::getRatio(u32& ratio, u32 resolution, u32 index, u32 x, u32 y)
{
    if (!valid(index, x, y))
        return 0x80000006;
    const TestAddress& address = kAddresses[index];
    // Inverse of setRatio, with the fraction cut off: 7 in -60..10 at resolution 1000 gives 67 *
    // 1000 / 70 = 957.
    ratio = static_cast<u32>(s64(value(index, x, y) - address.min) * resolution / (address.max - address.min));
    return 0;
}

u32 TestParameterTable::getText(SCP::KString& out, u32 index, u32 x, u32 y)
{
    if (!valid(index, x, y))
        return 0x80000006;
    if (index == kFailingIndex && x == 2 && y == 1)
        return kFailingReadStatus;
    std::string shown = kAddresses[index].text ? m_texts[key(index, x, y)] : std::to_string(value(index, x, y)) + "dB";
    // The suffix makes 300 cells of text far longer than 300 numbers, enough to overrun a reply.
    if (index == kWideIndex)
        shown += " on the wide test row";
    (void)out.fromAscii(shown.c_str(), static_cast<u32>(shown.size())); // a longer text is cut, as on the rack
    return 0;
}

u32 TestParameterTable::getAttrib(SCP::ScpAddressAttrib& out, u32 index)
{
    // Cleared before the index check, so a refused call leaves empty attributes rather than those
    // of an earlier one.
    out.clear();
    if (index >= kAddressCount)
        return SCP::ScpError::UnknownAddress;
    const TestAddress& address = kAddresses[index];
    (void)out.address.fromAscii(address.name, 0xFFFFFFFF); // a longer text is cut, as on the rack
    out.xnum = address.xnum;
    out.ynum = address.ynum;
    out.min = address.min;
    out.max = address.max;
    out.defaultValue = 0;
    out.unit = address.text ? nullptr : "dB";
    out.type = SCP::ScpAddressAttrib::TYPE_INTEGER;
    out.uiType = SCP::ScpAddressAttrib::UI_FADER;
    out.access = address.access;
    out.scaling = 1;
    return 0;
}

u32 TestParameterTable::getSnapshotAttrib(SCP::ScpSnapshotAttrib& out, u32 index)
{
    out.clear();
    if (index >= 3)
        return SCP::ScpError::InvalidArgument;
    // The displayed number counts from 1 while the index counts from 0; only index 0 is marked as
    // preinstalled.
    const std::string number = std::to_string(index + 1);
    (void)out.numtext.fromAscii(number.c_str(), 0xFFFFFFFF); // a longer text is cut, as on the rack
    (void)out.title.fromAscii("Scene", 0xFFFFFFFF);          // a longer text is cut, as on the rack
    (void)out.comment.fromAscii("first take", 0xFFFFFFFF);   // a longer text is cut, as on the rack
    out.attrib = index == 0 ? SCP::ScpSnapshotAttrib::ATTRIB_PREINST : SCP::ScpSnapshotAttrib::ATTRIB_USER;
    return 0;
}

u32 TestParameterTable::getCurrentSnapshot(u32& index, bool& flag)
{
    index = currentSnapshot;
    flag = modified;
    return 0;
}

u32 TestParameterTable::recallSnapshot(u32 index)
{
    if (index >= 3)
        return SCP::ScpError::InvalidArgument;
    // The state is updated before the callback, so a listener that asks for the current snapshot
    // gets the new one. A refused index changes nothing.
    currentSnapshot = index;
    modified = false;
    if (m_callback != nullptr)
        m_callback->onSnapshotChanged(index, SCP::IScpParameterCallback::SS_CHANGED_CURRENT);
    return 0;
}

u32 TestParameterTable::updateSnapshot()
{
    modified = false;
    return 0;
}

// The parentheses matter for peak: they make 200 elements of 0x7f, where braces would make just
// two elements.
TestMeterTable::TestMeterTable() : level{1, 2, 10, 255}, peak(200, 0x7f), shortOne{9, 8, 7} {}

u32 TestMeterTable::getIndexFromAddress(u32& index, const SCP::KString& address)
{
    for (u32 i = 0; i < 3; ++i) {
        if (sameName(address, kMeterNames[i])) {
            index = i;
            return 0;
        }
    }
    return SCP::ScpError::UnknownAddress;
}

u32 TestMeterTable::getAddress(SCP::KString& out, u32 index)
{
    if (index >= 3)
        return SCP::ScpError::UnknownAddress;
    (void)out.fromAscii(kMeterNames[index], 0xFFFFFFFF); // a longer text is cut, as on the rack
    return 0;
}

u32 TestMeterTable::getMeters(const u8*& bytes, u32& count, u32 index)
{
    const std::vector<u8>* values = index == 0 ? &level : index == 1 ? &peak : index == 2 ? &shortOne : nullptr;
    if (values == nullptr)
        return SCP::ScpError::UnknownAddress;
    // Hands out a pointer into the table's own vector; it stays usable only until that vector is
    // resized or destroyed.
    bytes = values->data();
    count = static_cast<u32>(values->size());
    return 0;
}

u32 TestMeterTable::getAttrib(SCP::ScpMeterAttrib& out, u32 index)
{
    if (index >= 3)
        return SCP::ScpError::InvalidArgument;
    out.address = kMeterWideNames[index];
    // The third meter announces 8 values while getMeters delivers 3, so the two counts must not be
    // unified.
    out.num = index == 0 ? 4 : index == 1 ? 200 : 8;
    out.type = index == 1 ? SCP::ScpMeterAttrib::TYPE_HOLD : SCP::ScpMeterAttrib::TYPE_LEVEL;
    return 0;
}

u32 TestDeviceController::getDeviceInfo(SCP::KString& out, const SCP::KString& key)
{
    if (!key.compare("productname", KLIB::kCompareExact))
        return SCP::ScpError::UnknownAddress;
    (void)out.fromAscii("Tarn-A", 0xFFFFFFFF); // a longer text is cut, as on the rack
    return 0;
}

u32 TestDeviceController::getDeviceStatus(SCP::KString& out, const SCP::KString& key)
{
    if (!key.compare("runmode", KLIB::kCompareExact))
        return SCP::ScpError::UnknownAddress;
    (void)out.fromAscii(mode.c_str(), 0xFFFFFFFF); // a longer text is cut, as on the rack
    return 0;
}

u32 TestDeviceController::changeDeviceMode(const SCP::KString& newMode)
{
    if (!newMode.compare("normal", KLIB::kCompareExact) && !newMode.compare("test", KLIB::kCompareExact))
        return SCP::ScpError::UnknownAddress;
    mode = utf8(newMode);
    return 0;
}

u32 TestDeviceController::runEvent(const SCP::KString& id, const SCP::KString& data)
{
    // Recorded before the id is judged, so refused events show up in events too.
    events.push_back(utf8(id) + " " + utf8(data));
    return id.compare("identify", KLIB::kCompareExact) ? 0 : SCP::ScpError::UnknownEventID;
}

void ServerFixture::SetUp()
{
    s_ownerCalls = &ownerCalls;
    server = static_cast<SCP::ScpServer*>(SCP::createScpServer(0));
    // A fatal assertion leaves SetUp at once, so initialize is not called through a null pointer.
    ASSERT_NE(server, nullptr);
    ASSERT_EQ(server->initialize(&recordOwnerCall, socket, device, parameter, meter), 0u);
}

void ServerFixture::TearDown()
{
    // Destroyed here, while the socket and tables it was given are still alive as fixture members;
    // owner calls made during destruction can still be logged.
    EXPECT_EQ(SCP::destroyScpServer(server), 0u);
    s_ownerCalls = nullptr;
}

void ServerFixture::connect(s8 child)
{
    socket.openChild(child);
    // The child is opened first so that the server finds it ready when told of it. No event
    // arrives by itself: the test makes each call.
    EXPECT_EQ(server->onAccepted(0, 0, child), 0u);
}

void ServerFixture::disconnect(s8 child)
{
    socket.closeChild(child);
    EXPECT_EQ(server->onDisconnected(0, child), 0u);
}

void ServerFixture::feed(s8 child, const std::string& bytes)
{
    socket.child(child).inject(bytes);
    EXPECT_EQ(server->onReceived(0, child), 0u);
}

std::vector<std::string> ServerFixture::take(s8 child)
{
    std::vector<std::string> lines;
    const std::string sent = socket.child(child).takeSent();
    size_t start = 0;
    // Splits at each newline and keeps blank lines as empty strings. After the loop start must
    // equal the length sent; "OK a\nOK" would leave start at 5 of 7 and fail.
    for (size_t end = sent.find('\n'); end != std::string::npos; end = sent.find('\n', start)) {
        lines.push_back(sent.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(start, sent.size()) << "a line was sent without its end";
    return lines;
}

std::string ServerFixture::ask(const std::string& line, s8 child)
{
    feed(child, line + "\n");
    const std::vector<std::string> lines = take(child);
    // Lines still waiting from earlier, such as notifications, count as well, so call take first
    // when some may be pending.
    EXPECT_EQ(lines.size(), 1u) << line;
    return lines.empty() ? std::string() : lines.back();
}

} // namespace servertest
