// The developers' console of the engine: one command line at a time. Nothing in the system calls
// it; it prints straight to standard output.
#include "fwupdate/nfu/src/nfa/nfa_api.h"
#include "fwupdate/nfu/src/nfa/nfa_cmm.h"
#include "fwupdate/nfu/src/nfa/nfa_device.h"
#include "fwupdate/nfu/src/nfa/nfa_task.h"

#include <cstdio>
#include <cstring>

namespace {

// Compares only as many characters as the word has, so longer input still matches: "task list"
// passes for "task".
bool starts_with(const char* text, const char* word)
{
    return std::strncmp(text, word, std::strlen(word)) == 0;
}

void print_help()
{
    std::puts("-- nfa_debug");
    std::puts("device_list      : print device_list");
    std::puts("device | index   : print device_info (index: from 'device_list')");
    std::puts("iface_info       : print interface info");
    std::puts("iface_lock | lock: lock/unlock interface (lock: 0[unlock] 1[lock])");
    std::puts("task             : print current task list");
    std::puts("log | level      : set log_level(level: 0[none], 1[error], 2[error+info])");
}

} // namespace

// Returns 1 when the line was taken as a command, even if its argument was missing and nothing
// ran; 0 when it was not, including after printing the help; -1 for a null or empty text or a zero
// flag.
int nfa_debug_func(const char* text, int flag)
{
    if (text == nullptr || flag == 0 || text[0] == '\0') {
        return -1;
    }
    if (text[0] == '\r') {
        return 1;
    }
    // Has to be tested before "device", which is a prefix of it and would otherwise catch this
    // command.
    if (starts_with(text, "device_list")) {
        (void)nfa_device_print_list(stdout);
        return 1;
    }
    if (starts_with(text, "device")) {
        unsigned index = 0;
        if (std::sscanf(text, "device %u", &index) == 1) {
            (void)nfa_device_print_info(stdout, index);
        }
        return 1;
    }
    if (starts_with(text, "iface_info")) {
        (void)nfa_cmm_test_print_info();
        return 1;
    }
    if (starts_with(text, "iface_lock")) {
        unsigned lock = 0;
        if (std::sscanf(text, "iface_lock %u", &lock) == 1) {
            (void)nfa_cmm_lock_iface(lock);
        }
        return 1;
    }
    if (starts_with(text, "task")) {
        (void)nfa_task_print_info(stdout);
        return 1;
    }
    if (starts_with(text, "log")) {
        int level = 0;
        if (std::sscanf(text, "log %d", &level) == 1) {
            // The cast turns a negative level into a huge number, so one comparison catches both
            // ends: "log 7" and "log -1" both set level 0. This also keeps the level inside
            // names[] and within what nfa_debug_set_log_level asserts.
            if (static_cast<unsigned>(level) > 2) {
                level = 0;
            }
            (void)nfa_debug_set_log_level(level);
            static const char* const names[] = {"[none]", "[error]", "[error+info]"};
            std::printf("set log_level %d %s\n", level, names[level]);
        }
        return 1;
    }
    if (text[0] == 'h' || starts_with(text, "help") || text[0] == '?') {
        print_help();
    }
    return 0;
}
