/*
 * Supplies the concrete bridge of ArchiveFile, which carries items in plain MBDFFileBlock objects
 * and keeps no options for them. The constructors call useThisBlock on the three block classes and
 * then install the bridge; the destructor deletes it.
 */
#include "FileCache/fcache_ArchiveFile.h"

#include <new>

namespace FILECACHE {

ArchiveFile::ArchiveFile() : AbstractArchiveFile()
{
    MBDFTopBlock::useThisBlock();
    MBDFEndBlock::useThisBlock();
    MBDFFileBlock::useThisBlock();
    setBridge(new (std::nothrow) FileBlockBridge());
}

ArchiveFile::ArchiveFile(u32 kind) : AbstractArchiveFile(kind)
{
    MBDFTopBlock::useThisBlock();
    MBDFEndBlock::useThisBlock();
    MBDFFileBlock::useThisBlock();
    setBridge(new (std::nothrow) FileBlockBridge());
}

ArchiveFile::~ArchiveFile()
{
    // Items' options go through the bridge before it goes.
    clear();
    delete bridge();
    // The base destructor runs next and calls clear() again, so it must not find the deleted
    // bridge.
    setBridge(nullptr);
}

MBDFFileBlock* ArchiveFile::FileBlockBridge::createBlock() const
{
    // Null when memory runs out; addBlocks then counts the item as failed and goes on.
    return new (std::nothrow) MBDFFileBlock();
}

void ArchiveFile::FileBlockBridge::destroyBlock(MBDFFileBlock* block) const
{
    delete block;
}

u32 ArchiveFile::FileBlockBridge::addBlock(MBDF& mbdf, MBDFFileBlock& block) const
{
    // Adding at the tail keeps the blocks in list order, folders ahead of their contents.
    return mbdf.addBlock<MBDFFileBlock>(MBDF::m_BLOCKINDEX_TAIL, block);
}

MBDFFileBlock* ArchiveFile::FileBlockBridge::blockPtr(MBDF& mbdf, const MBDF::iterator& position) const
{
    return mbdf.blockPtr<MBDFFileBlock>(position);
}

const MBDFFileBlock* ArchiveFile::FileBlockBridge::blockPtr(const MBDF& mbdf,
                                                            const MBDF::const_iterator& position) const
{
    return mbdf.blockPtr<MBDFFileBlock>(position);
}

void* ArchiveFile::FileBlockBridge::createOptions(const MBDFFileBlock*) const
{
    // destroyOptions can stay empty because both makers of options return null.
    return nullptr;
}

void* ArchiveFile::FileBlockBridge::copyOptions(const void*) const
{
    return nullptr;
}

void ArchiveFile::FileBlockBridge::destroyOptions(const void*) const {}

} // namespace FILECACHE
