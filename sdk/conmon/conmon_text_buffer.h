#pragma once
// Appending to a caller's text buffer piece by piece: each piece takes what room is left and the
// text stays terminated; what does not fit is cut.
#include <cstdarg>
#include <cstddef>
#include <cstdio>

class ConmonTextBuffer {
public:
    ConmonTextBuffer(char* buffer, size_t size) : buffer_(buffer), size_(buffer ? size : 0)
    {
        if (size_ > 0)
            buffer_[0] = '\0';
    }

    void append(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        if (used_ + 1 >= size_)
            return;
        va_list args;
        va_start(args, format);
        const int wrote = std::vsnprintf(buffer_ + used_, size_ - used_, format, args);
        va_end(args);
        if (wrote < 0)
            return;
        const size_t room = size_ - used_ - 1;
        used_ += static_cast<size_t>(wrote) < room ? static_cast<size_t>(wrote) : room;
    }

    char* text() const { return buffer_; }

private:
    char* buffer_;
    size_t size_;
    size_t used_ = 0;
};
