/*
 * Copies a path as file name bytes into a fixed buffer, cut to size - 1 and terminated.
 */
#include "Shared/NarrowPath.h"

#include <cstring>

void narrow_path_copy(const wxString& path, char* buffer, size_t size)
{
    if (buffer == nullptr || size == 0)
        return;
    const wxCharBuffer bytes = path.fn_str();
    // A conversion without data yields an empty text.
    const char* text = bytes.data() != nullptr ? bytes.data() : "";
    std::strncpy(buffer, text, size - 1);
    buffer[size - 1] = '\0';
}
