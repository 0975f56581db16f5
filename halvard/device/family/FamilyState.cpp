/*
 * Reads single values out of a rack memory for the family classes, which use them to decide
 * whether a write or an import may go on. The two state reads share one pattern: a fixed address,
 * getParam, and an out parameter left untouched on failure, so callers test the result first.
 */
#include "device/family/FamilyState.h"

#include "device/memory/HMemObject.h"
#include "device/memory/MMSAccessor.h"
#include "device/memory/MemAddressParser.h"
#include "KLIB/klib_status.h"

namespace FamilyState {

namespace {

MemAddrInfo parsed(const char* text)
{
    MemAddrInfo info;
    // the texts are this file's constants, all of them valid addresses
    (void)MemAddressParser::parseStrAddr(QString::fromLatin1(text), info);
    return info;
}

} // namespace

bool readConnectionState(HMemObject& memory, int& state)
{
    // Parsed on the first call and kept, so later reads skip the text parsing.
    static const MemAddrInfo address = parsed("/DevState/devstate:0/ConnectionState:0");
    KVariant value;
    if (memory.getParam(address, value) < 0)
        return false;
    state = value.toInt32();
    return true;
}

bool readRunMode(HMemObject& memory, QString& runMode)
{
    static const MemAddrInfo address = parsed("/DevInfo/devstatus:0/runmode:0");
    KVariant value;
    if (memory.getParam(address, value) < 0)
        return false;
    const char* text = value.toString();
    runMode = text ? QString::fromUtf8(text) : QString();
    return true;
}

s32 nominalOf(HMemObject& memory, const MemAddrInfo& address, KVariant& out)
{
    MMSAccessor* accessor = memory.getMMS(address.function.c_str());
    if (!accessor)
        return KLIB_E_FAIL_S32;
    return accessor->getPrmNominal(&out, address.path.c_str(), static_cast<u32>(address.path.size()));
}

} // namespace FamilyState
