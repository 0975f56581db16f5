/*
 * Holds the single instance of every factory and resolves a received command word to one of them.
 * The search walks pCommandFactoryTable from its first entry and stops at the first match, and the
 * caller gets a pointer to a global object that it must not delete.
 */
#include "scp/client/ScpClientCommandFactory.h"

#include "scp/client/ScpClientText.h"

namespace SCP {

ScpClientCommandFactoryMTR commandFactoryMTR;
ScpClientCommandFactorySET commandFactorySET;
ScpClientCommandFactoryGET commandFactoryGET;
ScpClientCommandFactoryEVENT commandFactoryEVENT;
ScpClientCommandFactoryMTRSTART commandFactoryMTRSTART;
ScpClientCommandFactoryMTRSTOP commandFactoryMTRSTOP;
ScpClientCommandFactorySCPMODE commandFactorySCPMODE;
ScpClientCommandFactoryDEVINFO commandFactoryDEVINFO;
ScpClientCommandFactoryDEVMODE commandFactoryDEVMODE;
ScpClientCommandFactoryDEVSTATUS commandFactoryDEVSTATUS;
ScpClientCommandFactorySETN commandFactorySETN;
ScpClientCommandFactorySETR commandFactorySETR;
ScpClientCommandFactorySETT commandFactorySETT;
ScpClientCommandFactoryGETN commandFactoryGETN;
ScpClientCommandFactoryGETT commandFactoryGETT;
ScpClientCommandFactoryPRMINFO commandFactoryPRMINFO;
ScpClientCommandFactoryPRMNUM commandFactoryPRMNUM;
ScpClientCommandFactoryMTRINFO commandFactoryMTRINFO;
ScpClientCommandFactoryMTRNUM commandFactoryMTRNUM;
ScpClientCommandFactorySSCURRENT commandFactorySSCURRENT;
ScpClientCommandFactorySSINFO commandFactorySSINFO;
ScpClientCommandFactorySSNUM commandFactorySSNUM;
ScpClientCommandFactorySSRECALL commandFactorySSRECALL;
ScpClientCommandFactorySSUPDATE commandFactorySSUPDATE;

// The entries are addresses of globals, so the table is filled before any constructor runs at
// start-up. The list must be as long as kScpClientCommandCount: a shorter one would leave null
// entries at the end, which the search below calls without a check.
IScpClientCommandFactory* const pCommandFactoryTable[kScpClientCommandCount] = {
    &commandFactoryMTR,      &commandFactorySET,       &commandFactoryGET,      &commandFactoryEVENT,
    &commandFactoryMTRSTART, &commandFactoryMTRSTOP,   &commandFactorySCPMODE,  &commandFactoryDEVINFO,
    &commandFactoryDEVMODE,  &commandFactoryDEVSTATUS, &commandFactorySETN,     &commandFactorySETR,
    &commandFactorySETT,     &commandFactoryGETN,      &commandFactoryGETT,     &commandFactoryPRMINFO,
    &commandFactoryPRMNUM,   &commandFactoryMTRINFO,   &commandFactoryMTRNUM,   &commandFactorySSCURRENT,
    &commandFactorySSINFO,   &commandFactorySSNUM,     &commandFactorySSRECALL, &commandFactorySSUPDATE,
};

IScpClientCommandFactory* findScpClientCommandFactory(const KString* name)
{
    for (IScpClientCommandFactory* factory : pCommandFactoryTable) {
        // The word comes from the factory itself, so no command object is made just to compare
        // names. A name that matches nothing costs 24 comparisons and ends in NULL.
        if (scpTokenIs(name, factory->getCommandName(), true))
            return factory;
    }
    return nullptr;
}

} // namespace SCP
