#pragma once
// The per-rack cache from address text to parsed record, so each text is parsed once. Records
// are never changed after registration: a pointer handed out stays valid, and may be read
// without the lock, until the cache is emptied or destroyed.
#include "device/memory/MemAddrInfo.h"

#include <QObject>
#include <QString>
#include <map>
#include <memory>
#include <mutex>

namespace Hlvd {

class AddrArchiver : public QObject {
    Q_OBJECT
public:
    AddrArchiver();
    ~AddrArchiver() override;

    // KLIB_E_FAIL when the text is cached already (the first record stays) or no copy could be
    // made; else stores a copy of info and returns 0.
    [[nodiscard]] s32 registerAddr(const QString& text, const MemAddrInfo& info);
    MemAddrInfo* getAddr(const QString& text);
    // Always 0.
    s32 removeMap();

private:
    std::mutex m_mutex;
    std::map<QString, std::unique_ptr<MemAddrInfo>> m_map;
};

} // namespace Hlvd
