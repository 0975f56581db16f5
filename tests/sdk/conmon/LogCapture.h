#pragma once
// A log whose lines the test reads back.
#include "conmon/conmon_seam.h"

#include <string>
#include <vector>

class LogCapture {
public:
    LogCapture() : log_{&LogCapture::keep, this} {}

    zup_log_t* log() { return &log_; }
    // Everything written so far, as one text.
    std::string text() const
    {
        std::string all;
        for (const auto& line : lines_)
            all += line;
        return all;
    }
    const std::vector<int>& levels() const { return levels_; }

private:
    static void keep(void* context, int level, const char* text)
    {
        auto* self = static_cast<LogCapture*>(context);
        self->lines_.emplace_back(text);
        self->levels_.push_back(level);
    }

    zup_log_t log_;
    std::vector<std::string> lines_;
    std::vector<int> levels_;
};
