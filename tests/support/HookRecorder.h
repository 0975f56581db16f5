#pragma once
// Records what library code reports through the KLIB hooks (debug break, device log, hard
// error) while the recorder lives. Header only: include it in tests that link KLIB.
#include "KLIB/klib_cfg.h"

#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

class HookRecorder {
public:
    struct Entry {
        KLIB_CFG_HOOK hook;
        std::string text;
    };

    HookRecorder() { klib_cfg_setSink(&HookRecorder::receive, this); }
    ~HookRecorder() { klib_cfg_setSink(nullptr, nullptr); }
    HookRecorder(const HookRecorder&) = delete;
    HookRecorder& operator=(const HookRecorder&) = delete;

    std::vector<Entry> entries() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return entries_;
    }

    // Texts of one hook, in the order reported.
    std::vector<std::string> texts(KLIB_CFG_HOOK hook) const
    {
        std::vector<std::string> out;
        for (const Entry& e : entries()) {
            if (e.hook == hook) {
                out.push_back(e.text);
            }
        }
        return out;
    }

    void clear()
    {
        std::lock_guard<std::mutex> guard(lock_);
        entries_.clear();
    }

private:
    static void receive(void* context, KLIB_CFG_HOOK hook, const char* text)
    {
        auto* self = static_cast<HookRecorder*>(context);
        std::lock_guard<std::mutex> guard(self->lock_);
        self->entries_.push_back(Entry{hook, text});
    }

    mutable std::mutex lock_;
    std::vector<Entry> entries_;
};

} // namespace testsupport
