#pragma once
// (SDK tests) An SDK log whose lines the test reads back: the stream sink writes into memory, without
// timestamps, and each message's level name is taken off again.
#include "env/zup_log.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

class LogCapture {
public:
    LogCapture() : log_(zup_log_new()), stream_(open_memstream(&buffer_, &size_))
    {
        zup_log_set_all_thresholds(log_, ZUP_LOGLEVEL_NONE);
        zup_log_set_threshold(log_, ZUP_LOG_SINK_STREAM, ZUP_LOGLEVEL_VERBOSE);
        zup_log_set_all_timestamping(log_, 0);
        zup_log_set_stream(log_, stream_);
    }
    ~LogCapture()
    {
        zup_log_delete(log_);
        std::fclose(stream_);
        std::free(buffer_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    zup_log_t* log() { return log_; }
    // Everything written so far, as one text, without the level names.
    std::string text() const
    {
        std::string all;
        split(&all, nullptr);
        return all;
    }
    // The level of each message, in order.
    std::vector<int> levels() const
    {
        std::vector<int> found;
        split(nullptr, &found);
        return found;
    }

private:
    // A line that begins with a level name and a blank begins a message.
    void split(std::string* text, std::vector<int>* levels) const
    {
        std::fflush(stream_);
        const std::string all(buffer_ ? buffer_ : "", size_);
        for (size_t at = 0; at < all.size();) {
            size_t end = all.find('\n', at);
            end = end == std::string::npos ? all.size() : end + 1;
            std::string line = all.substr(at, end - at);
            for (int level = ZUP_LOGLEVEL_CRITICAL; level <= ZUP_LOGLEVEL_VERBOSE; ++level) {
                const std::string name = std::string(zup_loglevel_to_string(level)) + " ";
                if (line.compare(0, name.size(), name) == 0) {
                    line.erase(0, name.size());
                    if (levels)
                        levels->push_back(level);
                    break;
                }
            }
            if (text)
                *text += line;
            at = end;
        }
    }

    zup_log_t* log_;
    char* buffer_ = nullptr;
    size_t size_ = 0;
    FILE* stream_;
};
