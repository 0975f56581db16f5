/*
 * Callbacks append text entries to one list under a mutex and wake waitFor, so a test thread can
 * block on an entry's opening text while another thread reports. The facade pointer has no such
 * guard, so set it before callbacks can arrive. While it is null, entries are still recorded, but
 * label, state, progress and sent bytes are not read.
 */
#pragma once
// The firmware-update dialog's side of the module updater facade, for tests: it records every
// call as text ("cb 5", "err 8 0x8003 mod-a", "send 0 5"), and like the dialog reads the target's
// label inside each callback, and the bytes sent at each sent block.
#include "fwupdate/nfu/src/OrvikFirmwareUpdateModule.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace nfutest {

class RecordingDialog final : public INfuAppCallback {
public:
    explicit RecordingDialog(OrvikFirmwareUpdateModule* facade = nullptr) : m_facade(facade) {}
    virtual ~RecordingDialog() = default;
    RecordingDialog(const RecordingDialog&) = delete;
    RecordingDialog& operator=(const RecordingDialog&) = delete;
    void setFacade(OrvikFirmwareUpdateModule* facade) { m_facade = facade; }

    bool NfuAppCallbackFunc(NFU_CALLBACK_TYPE type) override
    {
        readLabel();
        std::string entry = "cb " + std::to_string(type);
        if (type == NfuCallback_UPDATE_STATUS && m_facade != nullptr) {
            entry += " state " + std::to_string(m_facade->getTargetDeviceUpdateState()) + " progress " +
                     std::to_string(m_facade->getWriteProgress());
        }
        add(entry);
        return true;
    }
    bool NfuAppErrorCallbackFunc(nfu_error_t* error) override
    {
        readLabel();
        add("err " + std::to_string(error->kind) + " " + hex(error->result));
        return true;
    }
    bool NfuAppErrorCallbackFuncWithDeviceLabel(nfu_error_t* error, const char* label) override
    {
        readLabel();
        add("err " + std::to_string(error->kind) + " " + hex(error->result) + " " + label);
        return true;
    }
    bool NfuSendDataCallbackFunc(unsigned short child, NFU_SEND_CALLBACK_TYPE type) override
    {
        std::string entry = "send " + std::to_string(child) + " " + std::to_string(type);
        if (type == NfuSend_DATA_SENT && m_facade != nullptr) {
            // This inner block ends before add() takes the same mutex; std::mutex is not
            // recursive, so still holding it there would deadlock.
            std::lock_guard<std::mutex> hold(m_lock);
            m_lastCommed = m_facade->getCommedSize(child);
        }
        add(entry);
        return true;
    }

    // Returns a copy, so the caller can walk it while further callbacks arrive.
    std::vector<std::string> entries()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_entries;
    }
    size_t count()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_entries.size();
    }
    u32 lastCommedSize()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_lastCommed;
    }
    // Waits until an entry from index `from` on starts with the text; its index, or -1.
    long waitFor(const std::string& prefix, size_t from = 0, int timeoutMs = 20000)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        long found = -1;
        // The condition is tested before the first sleep, so an entry already recorded is found at
        // once. Only the beginning is compared: "cb 5" finds "cb 5 state 2 progress 40", but "cb
        // 1" would also find "cb 12".
        m_changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
            for (size_t i = from; i < m_entries.size(); ++i) {
                if (m_entries[i].compare(0, prefix.size(), prefix) == 0) {
                    found = static_cast<long>(i);
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    // Indexes and counts taken earlier no longer fit the list after this; the last sent size is
    // kept.
    void clear()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_entries.clear();
    }

    static std::string hex(s16 value)
    {
        // The cast to u16 stops sign extension: -32765 prints as 0x8003, not 0xFFFF8003. Six
        // characters and the terminator fit in the eight bytes.
        char text[8];
        std::snprintf(text, sizeof(text), "0x%04X", static_cast<u16>(value));
        return text;
    }

private:
    void readLabel()
    {
        if (m_facade != nullptr) {
            // One zeroed byte more than the size passed on, so the label stays terminated even
            // when it fills that size.
            char label[NFA_DEVICE_NAME_SIZE + 1] = {};
            (void)m_facade->getTargetDeviceLabel(label, NFA_DEVICE_NAME_SIZE);
        }
    }
    void add(const std::string& entry)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_entries.push_back(entry);
        m_changed.notify_all();
    }

    OrvikFirmwareUpdateModule* m_facade;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_entries;
    u32 m_lastCommed = 0;
};

} // namespace nfutest
