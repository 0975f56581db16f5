/*
 * Builds small memories from definition texts for the tests and gives short ways to write, read
 * and export their values. TestField hands its locks and trigger to the memory by address and then
 * parses the texts in the order given, so the first text becomes the first root. A test checks
 * built() before it works through setText, getText and exportRoot, and then asks the trigger which
 * events the memory raised. The trigger can be called from inside such a write, so it keeps its
 * records behind a mutex of its own.
 */
#pragma once
// Memories for tests: built from definition text by the definition reader, with an owner's two
// recursive locks and a trigger that records every change event.
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MMS/Parser/XmlParser/mms_XmlParser.h"
#include "MMS/mms_Field.h"
#include "MMS/mms_TaskList.h"

namespace fieldtest {

// Two root definitions; "Backup" has arrays, bits and texts, "DevState" a few plain values.
inline const char* backupDefinition()
{
    // HAGain runs from -6 to 66, so a write of 90 is stored as 66. An address needs a channel for
    // the collection and one for the parameter: Out/Level takes 0 or 1 in both places, InCh/HAGain
    // takes 0 to 3 and then 0, and Version, directly under the root, takes a single 0.
    return R"(<?xml version="1.0"?>
<function name="Backup" collections="3" parameters="5" datasize="0" stringsize="64">
  <collections>
    <parameter name="Version" type="uint16_t"><default>1</default></parameter>
    <collection name="InCh" arraysize="4" datasize="0">
      <parameter name="HAGain" type="int16_t">
        <minimum>-6</minimum><maximum>66</maximum><default>0</default><step>1</step><unit>dB</unit>
      </parameter>
      <parameter name="Phantom" type="bit"><maximum>1</maximum><default>0</default></parameter>
      <parameter name="Label" type="string"><maximum>16</maximum><default>Ch</default></parameter>
    </collection>
    <collection name="Out" arraysize="2">
      <parameter name="Level" type="uint8_t" arraysize="2"><maximum>100</maximum><default>50</default></parameter>
    </collection>
  </collections>
</function>
)";
}

inline const char* devStateDefinition()
{
    return R"(<function name="DevState" collections="2" parameters="2" stringsize="0">
  <collections>
    <collection name="devstate">
      <parameter name="ConnectReq" type="uint8_t"><maximum>1</maximum><default>0</default></parameter>
      <parameter name="ConnectionState" type="uint8_t"><maximum>3</maximum><default>0</default></parameter>
    </collection>
  </collections>
</function>
)";
}

// The owner's locks: two recursive mutexes, as the device layer has them.
class RecursiveLocks : public MMS::IMutex {
public:
    u32 prmLock() override
    {
        m_prm.lock();
        ++prmLocks;
        return 0;
    }
    u32 prmUnlock() override
    {
        m_prm.unlock();
        return 0;
    }
    // A try that succeeds is not added to prmLocks, so the counter tells of blocking locks alone.
    u32 prmTryLock() override { return m_prm.try_lock() ? 0 : MMS::MMS_ERR_GENERIC; }
    u32 ctrlLock() override
    {
        m_ctrl.lock();
        ++ctrlLocks;
        return 0;
    }
    u32 ctrlUnlock() override
    {
        m_ctrl.unlock();
        return 0;
    }
    u32 ctrlTryLock() override { return m_ctrl.try_lock() ? 0 : MMS::MMS_ERR_GENERIC; }

    std::atomic<int> prmLocks{0};
    std::atomic<int> ctrlLocks{0};

private:
    std::recursive_mutex m_prm;
    std::recursive_mutex m_ctrl;
};

struct Wakeup {
    u8 flag;
    u32 subscribeId;
    std::vector<u32> subscribers; // the ids named by the task list
};

// Records each wakeup; called under the memory's locks, so it only takes its own.
class RecordingTrigger : public MMS::IEventFlagTrigger {
public:
    // The list is const and getTaskItem needs a list it can move along, so a copy of the head is
    // walked until it gives null. A null list leaves the subscribers empty.
    u32 wakeup(u8 flag, u32 subscribeId, const MMS::T_TASK_LIST* list) override
    {
        Wakeup w{flag, subscribeId, {}};
        if (list != nullptr) {
            MMS::T_TASK_LIST walk = *list;
            while (MMS::T_TASK_ITEM* item = MMS::getTaskItem(&walk)) {
                w.subscribers.push_back(item->subscribeId);
            }
        }
        std::lock_guard<std::mutex> guard(m_lock);
        m_wakeups.push_back(w);
        return 0;
    }
    // Returns a copy taken under the lock, so a test may keep it while further events arrive or
    // after clear().
    std::vector<Wakeup> wakeups() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_wakeups;
    }
    size_t count() const { return wakeups().size(); }
    void clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_wakeups.clear();
    }

private:
    mutable std::mutex m_lock;
    std::vector<Wakeup> m_wakeups;
};

struct FieldDeleter {
    void operator()(MMS::Field* field) const { delete field; }
};
using FieldPtr = std::unique_ptr<MMS::Field, FieldDeleter>;

// A memory with the given roots (entry name, definition text), built and ready.
using RootTexts = std::vector<std::pair<std::string, std::string>>;

struct TestField {
    explicit TestField(RootTexts roots, bool withLocks = true)
        : field(new MMS::Field(&trigger, withLocks ? &locks : nullptr, nullptr, nullptr, nullptr))
    {
        for (const auto& root : roots) {
            // The entry name's length counts its closing zero and the text's length does not:
            // "DevState" is passed as 9. A failed text does not stop the loop; its status is kept
            // for built().
            results.push_back(MMS::XmlParser::Parse(field.get(), nullptr, 0, root.first.c_str(),
                                                    static_cast<u32>(root.first.size() + 1), root.second.c_str(),
                                                    static_cast<u32>(root.second.size()), MMS::BUILD_FINISH));
        }
    }
    bool built() const
    {
        // Negative values are failures. With no roots there are no results, and the memory counts
        // as built.
        for (s32 r : results) {
            if (r < 0) {
                return false;
            }
        }
        return true;
    }

    // locks and trigger stand before field because the memory is given their addresses: members
    // are destroyed in reverse order, so the memory goes first.
    RecursiveLocks locks;
    RecordingTrigger trigger;
    FieldPtr field;
    std::vector<s32> results;
};

inline RootTexts twoRoots()
{
    return {{"Backup", backupDefinition()}, {"DevState", devStateDefinition()}};
}

inline u32 setText(MMS::IField& field, const char* root, const char* address, std::vector<u32> channels,
                   const KVariant& value, u32 subscriber = 1, u8 markWriter = 0)
{
    // The memory's status is passed on as it is; the tests look in it for bits such as 0x100, set
    // when the value changed.
    return field.setPrm(value, root, address, static_cast<u32>(std::strlen(address)), channels.data(),
                        static_cast<u32>(channels.size()), 1, markWriter, 0, subscriber, nullptr);
}

inline KVariant getText(MMS::IField& field, const char* root, const char* address, std::vector<u32> channels,
                        u32* status = nullptr)
{
    KVariant value;
    // On failure the value is returned all the same, so a caller that cares must pass status.
    const u32 r = field.getPrm(&value, nullptr, root, address, static_cast<u32>(std::strlen(address)), channels.data(),
                               static_cast<u32>(channels.size()), 0, 0);
    if (status != nullptr) {
        *status = r;
    }
    return value;
}

// The whole root as one export image in the given byte order.
inline std::vector<u8> exportRoot(MMS::IField& field, const char* root, u8 byteOrder = 1)
{
    u32 size = 0;
    if (field.getExportDataSize(&size, root, nullptr, 0, 1) != 0 || size == 0) {
        return {};
    }
    std::vector<u8> image(size);
    u32 written = 0;
    const u32 r =
        field.exportData(image.data(), &written, size, root, nullptr, 0, nullptr, 0, 1, 0, byteOrder, 0, 1, nullptr);
    if (klib_failed(r)) {
        return {};
    }
    image.resize(written);
    return image;
}

} // namespace fieldtest
