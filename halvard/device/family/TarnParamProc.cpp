/*
 * Maps an address without its indices to a function that carries out the write and its side
 * effects. prepareFunc fills the table, hasParamFunc asks it, and setParam calls the function
 * found, which reads and writes through the memory object handed in.
 */
#include "device/family/TarnParamProc.h"

#include "device/family/TarnMemObject.h"
#include "KLIB/klib_status.h"

#include <mutex>

namespace Tarn {

namespace {

// Covers the filling only; lookups take no lock, so prepareFunc must have run before them, as the
// TarnMemObject constructor ensures.
std::mutex s_prepareMutex;

// Copies one gain parameter of the written channel into another.
s32 copyChannelParam(TarnMemObject& memory, const MemAddrInfo& written, const char* fromPath, const char* toPath,
                     u32 context)
{
    // Reusing the written indices keeps the copy within the same channel.
    MemAddrInfo from{written.function, fromPath, written.indices};
    MemAddrInfo to{written.function, toPath, written.indices};
    KVariant value;
    const s32 read = memory.getParam(from, value);
    if (read < 0)
        return read;
    return memory.setParamDirect(to, value, context);
}

} // namespace

std::map<QString, ParamProc::ProcFunc> ParamProc::m_paramProcFunc;
bool ParamProc::m_prepared = false;

ParamProc::ParamProc()
{
    prepareFunc();
}

s32 ParamProc::prepareFunc()
{
    std::lock_guard<std::mutex> hold(s_prepareMutex);
    if (!m_prepared && m_paramProcFunc.empty())
        m_paramProcFunc.emplace(QStringLiteral("/Backup/InCh/GainCompOn"), &ParamProc::paramProcFunc_GainCompOn);
    m_prepared = true;
    return 0;
}

QString ParamProc::getTargetAddr(const MemAddrInfo& address)
{
    // Function "Backup" and path "InCh/GainCompOn" give "/Backup/InCh/GainCompOn", so one table
    // row serves every channel.
    return QStringLiteral("/") + QString::fromStdString(address.function) + QStringLiteral("/") +
           QString::fromStdString(address.path);
}

bool ParamProc::hasParamFunc(const MemAddrInfo& address)
{
    return m_paramProcFunc.count(getTargetAddr(address)) != 0;
}

s32 ParamProc::setParam(TarnMemObject& memory, const MemAddrInfo& address, const KVariant& value, u32 context)
{
    const auto found = m_paramProcFunc.find(getTargetAddr(address));
    if (found == m_paramProcFunc.end())
        return KLIB_E_FAIL_S32;
    return found->second(memory, address, value, context);
}

s32 ParamProc::paramProcFunc_GainCompOn(TarnMemObject& memory, const MemAddrInfo& address, const KVariant& value,
                                        u32 context)
{
    KVariant previous;
    // The old state has to be read before the write, because the copy depends on a change of state
    // and not on the new value alone.
    const s32 read = memory.getParam(address, previous);
    if (read < 0)
        return read;
    const s32 written = memory.setParamDirect(address, value, context);
    if (written < 0)
        return written;
    const u32 wasOn = previous.toUInt32();
    const u32 isOn = value.toUInt32();
    // Going from 1 to 0 copies CompGain into HAGain; writing 1 over 1 copies nothing and returns
    // the write's own result.
    if (wasOn != 0 && isOn == 0)
        return copyChannelParam(memory, address, "InCh/CompGain", "InCh/HAGain", context);
    if (wasOn == 0 && isOn != 0)
        return copyChannelParam(memory, address, "InCh/HAGain", "InCh/CompGain", context);
    return written;
}

} // namespace Tarn
