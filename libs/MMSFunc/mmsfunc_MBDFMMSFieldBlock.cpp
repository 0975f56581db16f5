/*
 * Packs a root's export image into a tagged archive block and registers the block type with the
 * archive reader. The export form of initialize clears the block, writes the two tags, asks the
 * field for the size, exports into a temporary buffer and passes the bytes to setData; the two
 * forms below it go to the base class. isValid then tells whether a block, however it was filled,
 * has this tag and some data.
 */
#include "MMSFunc/mmsfunc_MBDFMMSFieldBlock.h"

#include <atomic>

#include "FileCache/fcache_BinaryAccessor.h"
#include "FileCache/fcache_MBDF.h"
#include "FileCache/fcache_MBDFBlockFactory.h"
#include "KLIB/kheapmanager.h"

namespace MMSFUNC {

namespace {

const char kBufferTag[] = "MBDFMMSFieldBlock";

// The export buffer, on heap 0 of the utility library.
class HeapBuffer {
public:
    explicit HeapBuffer(u32 size) : m_heap(KLIB::GetHeapManager(0)), m_bytes(nullptr)
    {
        if (m_heap != nullptr) {
            m_bytes = static_cast<u8*>(m_heap->allocateMemory(size, KLIB::GetHeapDebugOutputMode(0), kBufferTag));
        }
    }
    // A non-null m_bytes implies a non-null m_heap, since only that heap can have supplied it.
    ~HeapBuffer()
    {
        if (m_bytes != nullptr) {
            m_heap->freeMemory(m_bytes, KLIB::GetHeapDebugOutputMode(0));
        }
    }
    HeapBuffer(const HeapBuffer&) = delete;
    HeapBuffer& operator=(const HeapBuffer&) = delete;

    u8* data() const { return m_bytes; }

private:
    KLIB::IHeapManager* m_heap;
    u8* m_bytes;
};

} // namespace

u32 MBDFMMSFieldBlock::initialize(const char* subtag, MMS::IField* field, const char* rootName)
{
    clear();
    if (setBlockTag(tagText()) != 0 || setBlockSubTag(subtag) != 0) {
        return MMSFUNC_E_BLOCK;
    }
    u32 size = 0;
    if (field == nullptr || field->getExportDataSize(&size, rootName, nullptr, 0, 1) != 0 || size == 0) {
        return MMSFUNC_E_BLOCK;
    }
    HeapBuffer buffer(size);
    if (buffer.data() == nullptr) {
        return MMSFUNC_E_NO_MEMORY;
    }
    u32 written = 0;
    // Subscriber 0 subscribes to no root, so clearing its dirty marks changes nothing.
    const u32 exported =
        field->exportData(buffer.data(), &written, size, rootName, nullptr, 0, nullptr, 0, 1, 1, 0, 0, 1, nullptr);
    // A failed export leaves the block without data: half an image is no image.
    if (klib_failed(exported) || written == 0 || written > size) {
        return MMSFUNC_E_BLOCK;
    }
    // Passes the count the export reported, not the size asked for, as the image may turn out
    // shorter.
    return setData(buffer.data(), written) == 0 ? 0 : MMSFUNC_E_BLOCK;
}

// Declared again in this class because its other initialize forms would otherwise hide the base
// overloads of that name.
u32 MBDFMMSFieldBlock::initialize(const FILECACHE::MBDFAbstractBlock& other, bool deep)
{
    return MBDFAbstractBlock::initialize(other, deep);
}

u32 MBDFMMSFieldBlock::initialize(const void* bytes, u32 length, u32& used)
{
    return MBDFAbstractBlock::initialize(bytes, length, used);
}

bool MBDFMMSFieldBlock::isValid() const
{
    return FILECACHE::BinaryAccessor::isSameString(fixedHeader().tagArea, TAG_LENGTH, tagText()) && dataSize() != 0;
}

u32 MBDFMMSFieldBlock::blockTagLength() const
{
    return TAG_LENGTH;
}

u32 MBDFMMSFieldBlock::useThisBlock()
{
    static std::atomic<bool> installed{false};
    FILECACHE::IMBDFBlockFactory& factory = FILECACHE::MBDFBlockFactory<MBDFMMSFieldBlock>::instance();
    // exchange returns the old value, so of several callers, even on different threads, one alone
    // sees false and adds the factory.
    if (!installed.exchange(true)) {
        FILECACHE::MBDF::addFactory(tagText(), factory);
    }
    return 0;
}

} // namespace MMSFUNC
