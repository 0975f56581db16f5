#pragma once
// Factories that make an empty block of one class; the container's registry maps tags to them.
// Libraries with block classes of their own register a factory with MBDF::addFactory.
#include <new>

namespace FILECACHE {

class MBDFAbstractBlock;

class IMBDFBlockFactory {
public:
    // A new empty block; null when memory is short.
    virtual MBDFAbstractBlock* create() = 0;
    virtual ~IMBDFBlockFactory() = default;
};

template <typename T>
class MBDFBlockFactory : public IMBDFBlockFactory {
public:
    MBDFAbstractBlock* create() override { return new (std::nothrow) T(); }

    // The one factory of the class, made on first use.
    static MBDFBlockFactory& instance()
    {
        static MBDFBlockFactory factory;
        return factory;
    }
};

} // namespace FILECACHE
