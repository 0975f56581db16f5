/*
 * Ties a command word to the creation and release of its command class, so that callers need not
 * know the concrete type. A lookup by word yields a factory, create makes a fresh object, and
 * destroy on that same factory releases it, so the factory has to be remembered along with the
 * object. The template builds these steps from the static names in the command class. The
 * factories hold no data and keep no state between calls.
 */
#pragma once
// The factories that make a command object for a received line, one per command word, and the
// table the dispatcher searches in its fixed order.
#include "scp/client/ScpClientCommandDevice.h"
#include "scp/client/ScpClientCommandMeter.h"
#include "scp/client/ScpClientCommandParameter.h"
#include "scp/client/ScpClientCommandSnapshot.h"

#include "KLIB/knew.h"

namespace SCP {

class IScpClientCommandFactory {
public:
    virtual ~IScpClientCommandFactory() {}
    // The command word, lower case.
    virtual const char* getCommandName() const = 0;
    // A new command object on the protocol heap, tagged with its class name; NULL when memory is
    // short.
    virtual ScpClientCommand* create() = 0;
    // Releases an object this factory made and forgets it.
    [[nodiscard]] virtual u32 destroy(ScpClientCommand*& command) = 0;
};

// Command must derive from ScpClientCommand and have the static commandWord and className that
// SCP_CLIENT_COMMAND_NAMES writes. Being static, both can be read while no command object exists.
template <class Command>
class ScpClientCommandFactory : public IScpClientCommandFactory {
public:
    const char* getCommandName() const override { return Command::commandWord(); }
    // The object belongs to the caller until it is handed back to destroy of this factory. The
    // result has to be tested before use, since a shortage of memory gives NULL here.
    ScpClientCommand* create() override { return KLIB::KNew<Command>(getScpHeapId(), Command::className(), 1); }
    [[nodiscard]] u32 destroy(ScpClientCommand*& command) override
    {
        // Nothing to release counts as success, so a second call with the same variable returns 0.
        if (command == nullptr)
            return 0;
        // The cast back to the concrete class is not checked at run time. The command must
        // therefore come from create of this same factory; an object of another command class here
        // is undefined behaviour.
        const u32 result = KLIB::KDelete(static_cast<Command*>(command));
        // The caller's pointer is cleared whatever KDelete returned, so a failed release is
        // reported by the result but cannot be tried again through this variable.
        command = nullptr;
        return result;
    }
};

// A new command needs its typedef here, the extern declaration below, the definition and table
// entry in the source file, and a higher kScpClientCommandCount.
typedef ScpClientCommandFactory<ScpClientCommandMTR> ScpClientCommandFactoryMTR;
typedef ScpClientCommandFactory<ScpClientCommandSET> ScpClientCommandFactorySET;
typedef ScpClientCommandFactory<ScpClientCommandGET> ScpClientCommandFactoryGET;
typedef ScpClientCommandFactory<ScpClientCommandEVENT> ScpClientCommandFactoryEVENT;
typedef ScpClientCommandFactory<ScpClientCommandMTRSTART> ScpClientCommandFactoryMTRSTART;
typedef ScpClientCommandFactory<ScpClientCommandMTRSTOP> ScpClientCommandFactoryMTRSTOP;
typedef ScpClientCommandFactory<ScpClientCommandSCPMODE> ScpClientCommandFactorySCPMODE;
typedef ScpClientCommandFactory<ScpClientCommandDEVINFO> ScpClientCommandFactoryDEVINFO;
typedef ScpClientCommandFactory<ScpClientCommandDEVMODE> ScpClientCommandFactoryDEVMODE;
typedef ScpClientCommandFactory<ScpClientCommandDEVSTATUS> ScpClientCommandFactoryDEVSTATUS;
typedef ScpClientCommandFactory<ScpClientCommandSETN> ScpClientCommandFactorySETN;
typedef ScpClientCommandFactory<ScpClientCommandSETR> ScpClientCommandFactorySETR;
typedef ScpClientCommandFactory<ScpClientCommandSETT> ScpClientCommandFactorySETT;
typedef ScpClientCommandFactory<ScpClientCommandGETN> ScpClientCommandFactoryGETN;
typedef ScpClientCommandFactory<ScpClientCommandGETT> ScpClientCommandFactoryGETT;
typedef ScpClientCommandFactory<ScpClientCommandPRMINFO> ScpClientCommandFactoryPRMINFO;
typedef ScpClientCommandFactory<ScpClientCommandPRMNUM> ScpClientCommandFactoryPRMNUM;
typedef ScpClientCommandFactory<ScpClientCommandMTRINFO> ScpClientCommandFactoryMTRINFO;
typedef ScpClientCommandFactory<ScpClientCommandMTRNUM> ScpClientCommandFactoryMTRNUM;
typedef ScpClientCommandFactory<ScpClientCommandSSCURRENT> ScpClientCommandFactorySSCURRENT;
typedef ScpClientCommandFactory<ScpClientCommandSSINFO> ScpClientCommandFactorySSINFO;
typedef ScpClientCommandFactory<ScpClientCommandSSNUM> ScpClientCommandFactorySSNUM;
typedef ScpClientCommandFactory<ScpClientCommandSSRECALL> ScpClientCommandFactorySSRECALL;
typedef ScpClientCommandFactory<ScpClientCommandSSUPDATE> ScpClientCommandFactorySSUPDATE;

extern ScpClientCommandFactoryMTR commandFactoryMTR;
extern ScpClientCommandFactorySET commandFactorySET;
extern ScpClientCommandFactoryGET commandFactoryGET;
extern ScpClientCommandFactoryEVENT commandFactoryEVENT;
extern ScpClientCommandFactoryMTRSTART commandFactoryMTRSTART;
extern ScpClientCommandFactoryMTRSTOP commandFactoryMTRSTOP;
extern ScpClientCommandFactorySCPMODE commandFactorySCPMODE;
extern ScpClientCommandFactoryDEVINFO commandFactoryDEVINFO;
extern ScpClientCommandFactoryDEVMODE commandFactoryDEVMODE;
extern ScpClientCommandFactoryDEVSTATUS commandFactoryDEVSTATUS;
extern ScpClientCommandFactorySETN commandFactorySETN;
extern ScpClientCommandFactorySETR commandFactorySETR;
extern ScpClientCommandFactorySETT commandFactorySETT;
extern ScpClientCommandFactoryGETN commandFactoryGETN;
extern ScpClientCommandFactoryGETT commandFactoryGETT;
extern ScpClientCommandFactoryPRMINFO commandFactoryPRMINFO;
extern ScpClientCommandFactoryPRMNUM commandFactoryPRMNUM;
extern ScpClientCommandFactoryMTRINFO commandFactoryMTRINFO;
extern ScpClientCommandFactoryMTRNUM commandFactoryMTRNUM;
extern ScpClientCommandFactorySSCURRENT commandFactorySSCURRENT;
extern ScpClientCommandFactorySSINFO commandFactorySSINFO;
extern ScpClientCommandFactorySSNUM commandFactorySSNUM;
extern ScpClientCommandFactorySSRECALL commandFactorySSRECALL;
extern ScpClientCommandFactorySSUPDATE commandFactorySSUPDATE;

// This is the array size for both the declaration and the definition of the table. With more
// entries than this the definition does not compile, but with fewer it does and the rest become
// null, so change the number together with the list.
const u32 kScpClientCommandCount = 24;

// The factories in the order a command word is searched.
extern IScpClientCommandFactory* const pCommandFactoryTable[kScpClientCommandCount];

// The first factory whose word equals name (outer quotes removed, case ignored), or NULL.
IScpClientCommandFactory* findScpClientCommandFactory(const KString* name);

} // namespace SCP
