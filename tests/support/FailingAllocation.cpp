#include "FailingAllocation.h"

#include <atomic>
#include <new>

namespace testsupport {
namespace {

// 0: nothing to fail. Other threads allocate too, so only the size the test names fails.
std::atomic<std::size_t> g_failSize{0};

} // namespace

void failNextNothrowAllocationOf(std::size_t size)
{
    g_failSize.store(size);
}

} // namespace testsupport

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    std::size_t expected = size;
    if (size != 0 && testsupport::g_failSize.compare_exchange_strong(expected, 0))
        return nullptr;
    // Through the throwing form, so that the ordinary delete (and a sanitizer's) matches it.
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}
