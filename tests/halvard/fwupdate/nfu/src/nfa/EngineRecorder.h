#pragma once
// What the module engine called back, kept for the test thread, and the log of a simulated
// service read line by line.
#include "TestProcess.h"
#include "WaitUntil.h"
#include "fwupdate/nfu/src/nfa/nfa_api.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace nfatest {

struct Recorded {
    short result;
    u16 kind;
    u16 id;
    std::vector<u8> payload;

    template <typename Record>
    Record as() const
    {
        Record out{};
        std::memcpy(&out, payload.data(), sizeof(out));
        return out;
    }
};

class EngineRecorder {
public:
    static EngineRecorder& instance()
    {
        static EngineRecorder recorder;
        return recorder;
    }
    // The engine's callback.
    static void collect(short result, tag_nfa_api_param_t* record)
    {
        Recorded entry{result, record->kind, record->request_id,
                       std::vector<u8>(record->payload, record->payload + NFA_CALLBACK_PAYLOAD_SIZE)};
        EngineRecorder& self = instance();
        std::lock_guard<std::mutex> hold(self.lock_);
        self.entries_.push_back(entry);
        self.arrived_.notify_all();
    }
    void clear()
    {
        std::lock_guard<std::mutex> hold(lock_);
        entries_.clear();
    }
    size_t count()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return entries_.size();
    }
    // The first callback of that kind and id from entry `from` on; false after timeoutMs.
    bool waitFor(u16 kind, u16 id, Recorded* out, int timeoutMs = 15000, size_t from = 0)
    {
        std::unique_lock<std::mutex> hold(lock_);
        return arrived_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
            for (size_t i = from; i < entries_.size(); ++i) {
                if (entries_[i].kind == kind && entries_[i].id == id) {
                    *out = entries_[i];
                    return true;
                }
            }
            return false;
        });
    }
    // Every callback of that kind so far.
    std::vector<Recorded> ofKind(u16 kind)
    {
        std::lock_guard<std::mutex> hold(lock_);
        std::vector<Recorded> out;
        for (const Recorded& entry : entries_) {
            if (entry.kind == kind) {
                out.push_back(entry);
            }
        }
        return out;
    }

private:
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<Recorded> entries_;
};

// A simulated service's standard output, line by line.
class ServiceLines {
public:
    explicit ServiceLines(testsupport::BackgroundProcess& process) : process_(process) {}

    // The next line holding every text, after the last one taken; "" after timeoutMs.
    std::string next(const std::vector<std::string>& texts, int timeoutMs = 10000)
    {
        std::string found;
        const auto arrived = [&] {
            pull();
            for (size_t i = taken_; i < lines_.size(); ++i) {
                if (holdsAll(lines_[i], texts)) {
                    taken_ = i + 1;
                    found = lines_[i];
                    return true;
                }
            }
            return false;
        };
        (void)testsupport::waitUntil(arrived, timeoutMs, [&] { (void)process_.waitForOutput("\n", 20); });
        return found;
    }
    // True when no line with every text is there after waitMs.
    bool none(const std::vector<std::string>& texts, int waitMs = 300)
    {
        const size_t from = taken_;
        const bool found = !next(texts, waitMs).empty();
        taken_ = from;
        return !found;
    }

private:
    static bool holdsAll(const std::string& line, const std::vector<std::string>& texts)
    {
        for (const std::string& text : texts) {
            if (line.find(text) == std::string::npos) {
                return false;
            }
        }
        return true;
    }
    void pull()
    {
        pending_ += process_.readAvailable();
        size_t newline;
        while ((newline = pending_.find('\n')) != std::string::npos) {
            lines_.push_back(pending_.substr(0, newline));
            pending_.erase(0, newline + 1);
        }
    }

    testsupport::BackgroundProcess& process_;
    std::string pending_;
    std::vector<std::string> lines_;
    size_t taken_ = 0;
};

} // namespace nfatest
