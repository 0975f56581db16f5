#pragma once
// A toolkit file name as the C library's bytes (normally UTF-8), cut to size - 1 bytes and
// terminated, for the SDK and C library buffers (log file, TFTP root, worker logs).
#include <cstddef>
#include <wx/string.h>

void narrow_path_copy(const wxString& path, char* buffer, size_t size);
