#pragma once
// The program-wide log of Reflasher, written from any thread. Without a file name the lines go
// to standard error as they are; with one (switch "d") each line is appended to the file after
// the local time ("Mon Dec 14 09:48:57 2026") and a blank, and the file is flushed. The prefix
// starts a line only: an empty text writes nothing, the rest of a line begun earlier gets none.
// One mutex covers every write and the close-and-reopen of the file, so a line never meets a
// stream another thread is closing.
//
// The file has a bound (RFL_LOG_FILE_LIMIT bytes): workers log what hosts on the link send them,
// datagram by datagram, and a flood must not fill the disk. At the bound one last line says so
// and later lines are left out, until log_set_file names a file again.
#include <cstddef>
#include <cstdio>

#define RFL_LOG_FILENAME_SIZE 256
#define RFL_LOG_FILE_LIMIT    (64UL * 1024UL * 1024UL)

extern int g_log_enabled;                          // on from the start
extern char g_log_filename[RFL_LOG_FILENAME_SIZE]; // empty: standard error
extern FILE* g_log_fp;                             // the open file, or none

void log_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Sets the file the next line goes to (NULL or "": standard error); an open file is closed.
void log_set_file(const char* path);
// Closes the file; the next line opens it again for appending (workers that end do this).
void log_close_file();
// The file's bound in bytes (0: RFL_LOG_FILE_LIMIT); for tests.
void log_set_file_limit(size_t bytes);
