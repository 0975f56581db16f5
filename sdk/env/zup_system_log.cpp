/*
 * Hands each line to the writer held in one atomic pointer, which starts as writeSyslog and is
 * never null, so a write needs no check.
 */
#include "env/zup_system_log.h"

#include <atomic>
#include <syslog.h>

namespace {

void writeSyslog(int priority, const char* text)
{
    syslog(priority, "%s", text);
}

std::atomic<zup_system_log_writer_fn> g_writer{writeSyslog};

} // namespace

void zup_system_log_write(int priority, const char* text)
{
    g_writer.load()(priority, text);
}

zup_system_log_writer_fn zup_system_log_set_writer(zup_system_log_writer_fn writer)
{
    return g_writer.exchange(writer ? writer : writeSyslog);
}
