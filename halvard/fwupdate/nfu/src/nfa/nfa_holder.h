#pragma once
// The settings the facade hands to the engine: the TFTP server that serves the module firmware
// file, the file's name and the override for the flash request. Written on the facade's thread,
// read on the engine thread; every access copies a whole record under the holder mutex.
#include "KLIB/ktypes.h"
#include "fwupdate/nfu/src/nfa/nfa_api.h"

#include <cwchar>

// Closes a mutex left from an earlier run, zeroes the settings, makes the mutex; 0 or 0x80000014.
[[nodiscard]] u32 nfa_holder_setup();
u32 nfa_holder_clean();
// A folder without a final '/' or '\\' gets '/' appended while it has room (78 characters).
[[nodiscard]] u32 nfa_holder_set_tftp_server_info(const tag_nfa_tftp_server_info_t* info);
[[nodiscard]] u32 nfa_holder_get_tftp_server_info(tag_nfa_tftp_server_info_t* info);
[[nodiscard]] u32 nfa_holder_set_ovk_file(const tag_nfa_ovk_file_t* file);
[[nodiscard]] u32 nfa_holder_get_ovk_file(tag_nfa_ovk_file_t* file);
[[nodiscard]] u32 nfa_holder_set_override(const tag_nfa_override_t* override_info);
[[nodiscard]] u32 nfa_holder_get_override(tag_nfa_override_t* override_info);
// The folder and the file name joined by one separator (the file name alone without a server),
// written without terminator into capacity wide characters: the caller passes a zeroed buffer.
// 0x8000000A without a file name, 0x8000000C when the path and its terminator do not fit.
[[nodiscard]] u32 nfa_holder_get_ovk_path(wchar_t* out, size_t capacity);
