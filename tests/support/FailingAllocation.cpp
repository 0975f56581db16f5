#include "FailingAllocation.h"

#include <atomic>
#include <new>

namespace testsupport {
namespace {

// 0: nothing to fail. Other threads allocate too, so only the size the test names fails.
std::atomic<std::size_t> g_failSize{0};

bool failsNow(std::size_t size)
{
    std::size_t expected = size;
    return size != 0 && g_failSize.compare_exchange_strong(expected, 0);
}

} // namespace

void failNextNothrowAllocationOf(std::size_t size)
{
    g_failSize.store(size);
}

} // namespace testsupport

#ifdef HALVARD_WRAP_NOTHROW_NEW
// clang's static ThreadSanitizer runtime defines the operator inside the program, so the linker
// sends the program's calls here instead (--wrap) and the runtime's own form does the allocating.
extern "C" void* __real__ZnwmRKSt9nothrow_t(std::size_t size, const std::nothrow_t& tag) noexcept;

extern "C" void* __wrap__ZnwmRKSt9nothrow_t(std::size_t size, const std::nothrow_t& tag) noexcept
{
    return testsupport::failsNow(size) ? nullptr : __real__ZnwmRKSt9nothrow_t(size, tag);
}
#else
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (testsupport::failsNow(size))
        return nullptr;
    // Through the throwing form, so that the ordinary delete (and a sanitizer's) matches it.
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}
#endif
