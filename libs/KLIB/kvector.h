#pragma once
// A dynamic array with a capacity fixed when it is built: the storage for the limit is reserved
// once from the allocator's heap, and nothing ever grows the vector beyond it, so a container in
// use never allocates. Operations that could grow or reallocate are not offered.
#include "KLIB/kallocator.h"
#include "KLIB/kcharstatus.h"

#include <cstddef>
#include <vector>

namespace KLIB {

template <class T>
class KVector : public std::vector<T, KAllocator<T>> {
    typedef std::vector<T, KAllocator<T>> Base;

public:
    typedef KAllocator<T> allocator_type;

    KVector(u32 capacity, const KAllocator<T>& allocator) : Base(allocator), m_limit(0)
    {
        (void)reserveLimit(capacity); // a refused reservation leaves limit 0: every push_back reports it
    }

    KVector(const KVector& other) : Base(other.get_allocator()), m_limit(0)
    {
        (void)reserveLimit(static_cast<u32>(other.capacity())); // limit 0 on failure, reported by push_back
        copyElementsFrom(other);
    }

    virtual ~KVector() {}

    // Keeps this vector's own capacity limit: elements beyond it are dropped without error.
    KVector& operator=(const KVector& other)
    {
        if (this == &other)
            return *this;
        clear();
        copyElementsFrom(other);
        return *this;
    }

    u32 capacityLimit() const { return m_limit; }

    // 0, or KLIB_E_ARGUMENT when the limit is reached (nothing stored).
    [[nodiscard]] u32 push_back(const T& value)
    {
        if (this->size() >= m_limit)
            return CharStatus::NullPointer;
        Base::push_back(value);
        return CharStatus::Ok;
    }

    // Destroys the elements and keeps the storage for the limit. 0, or KLIB_E_ARGUMENT when the
    // storage had to be reserved again and that failed (the limit is then 0, which the next
    // push_back reports: callers need not check).
    u32 clear()
    {
        Base::clear();
        if (this->capacity() >= m_limit)
            return CharStatus::Ok;
        return reserveAgain();
    }

    template <class... Args>
    void emplace_back(Args&&...) = delete;
    template <class... Args>
    void emplace(Args&&...) = delete;
    template <class... Args>
    void insert(Args&&...) = delete;
    template <class... Args>
    void assign(Args&&...) = delete;
    template <class... Args>
    void resize(Args&&...) = delete;
    void reserve(typename Base::size_type) = delete;
    void shrink_to_fit() = delete;
    void swap(Base&) = delete;

protected:
    // Reserves storage for count elements; the limit becomes what was really reserved. False
    // (limit 0) when the heap refused.
    [[nodiscard]] bool reserveLimit(u32 count)
    {
        try {
            Base::reserve(count);
        } catch (...) {
            m_limit = 0;
            return false;
        }
        m_limit = static_cast<u32>(this->capacity());
        return true;
    }

private:
    // Out of line: clear is on every parser's path, the storage is almost never gone.
    __attribute__((noinline)) u32 reserveAgain()
    {
        return reserveLimit(m_limit) ? CharStatus::Ok : CharStatus::NullPointer;
    }

    void copyElementsFrom(const KVector& other)
    {
        const size_t room = m_limit > this->size() ? m_limit - this->size() : 0;
        const size_t count = other.size() < room ? other.size() : room;
        // push_back within the reserved storage: the growing paths of the vector would ask the
        // heap for its largest block on every call.
        for (size_t i = 0; i < count; ++i)
            Base::push_back(other[i]);
    }

    u32 m_limit;
};

} // namespace KLIB
