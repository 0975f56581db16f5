#pragma once
// Where both loggers send system-log lines: syslog(priority, "%s", text), unless a test installs a
// writer of its own to see the priorities.
typedef void (*zup_system_log_writer_fn)(int priority, const char* text);

void zup_system_log_write(int priority, const char* text);
// Installs writer (NULL: syslog again) and returns the one it replaces.
zup_system_log_writer_fn zup_system_log_set_writer(zup_system_log_writer_fn writer);
