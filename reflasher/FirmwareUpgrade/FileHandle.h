#pragma once
// One open stdio file, closed with the handle.
#include "platform/zup_error.h"

#include <cstdio>

class FileHandle {
public:
    FileHandle() = default;
    ~FileHandle() { (void)close(); } // a writer checks close() itself; here the file is only let go
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    // ALREADY when a file is held; else opens it (fopen modes) and gives 0 or the system error.
    [[nodiscard]] zup_error_t open(const char* path, const char* mode);
    // 0, or the error of the flush and close (also of an earlier failed open).
    [[nodiscard]] zup_error_t close();

    FILE* file() const { return m_file; }
    zup_error_t result() const { return m_result; }

private:
    FILE* m_file = nullptr;
    zup_error_t m_result = ZUP_ERR_SUCCESS;
};
