/*
 * Ties each command class to the word that selects it, by way of one factory object per class and
 * a table of their addresses. A lookup compares the request's word with getCommandName, then
 * create makes a fresh command for that line and destroy frees it after the reply. The command
 * must go back to the factory that made it, because destroy casts the base pointer to its own
 * Command type without a check.
 */
#include "scp/server/ScpServerCommandFactory.h"

#include "scp/server/ScpServer.h"

#include "scp/server/ScpServerCommandDevice.h"
#include "scp/server/ScpServerCommandMeter.h"
#include "scp/server/ScpServerCommandParameter.h"
#include "scp/server/ScpServerCommandSCPMODE.h"
#include "scp/server/ScpServerCommandSnapshot.h"

namespace SCP {

// A class named here has to be complete and offer a public kWord and kClassName, which the
// template reads, and it must be constructible without arguments. The template argument alone
// decides which word a factory answers to; the typedef's name has no influence on it.
typedef ScpServerCommandFactoryOf<ScpServerCommandSET> ScpServerCommandFactorySET;
typedef ScpServerCommandFactoryOf<ScpServerCommandSETN> ScpServerCommandFactorySETN;
typedef ScpServerCommandFactoryOf<ScpServerCommandSETR> ScpServerCommandFactorySETR;
typedef ScpServerCommandFactoryOf<ScpServerCommandSETT> ScpServerCommandFactorySETT;
typedef ScpServerCommandFactoryOf<ScpServerCommandGET> ScpServerCommandFactoryGET;
typedef ScpServerCommandFactoryOf<ScpServerCommandGETN> ScpServerCommandFactoryGETN;
typedef ScpServerCommandFactoryOf<ScpServerCommandGETT> ScpServerCommandFactoryGETT;
typedef ScpServerCommandFactoryOf<ScpServerCommandPRMINFO> ScpServerCommandFactoryPRMINFO;
typedef ScpServerCommandFactoryOf<ScpServerCommandPRMNUM> ScpServerCommandFactoryPRMNUM;
typedef ScpServerCommandFactoryOf<ScpServerCommandMTRSTART> ScpServerCommandFactoryMTRSTART;
typedef ScpServerCommandFactoryOf<ScpServerCommandMTRSTOP> ScpServerCommandFactoryMTRSTOP;
typedef ScpServerCommandFactoryOf<ScpServerCommandMTRINFO> ScpServerCommandFactoryMTRINFO;
typedef ScpServerCommandFactoryOf<ScpServerCommandMTRNUM> ScpServerCommandFactoryMTRNUM;
typedef ScpServerCommandFactoryOf<ScpServerCommandSSCURRENT> ScpServerCommandFactorySSCURRENT;
typedef ScpServerCommandFactoryOf<ScpServerCommandSSRECALL> ScpServerCommandFactorySSRECALL;
typedef ScpServerCommandFactoryOf<ScpServerCommandSSUPDATE> ScpServerCommandFactorySSUPDATE;
typedef ScpServerCommandFactoryOf<ScpServerCommandSSINFO> ScpServerCommandFactorySSINFO;
typedef ScpServerCommandFactoryOf<ScpServerCommandSSNUM> ScpServerCommandFactorySSNUM;
typedef ScpServerCommandFactoryOf<ScpServerCommandEVENT> ScpServerCommandFactoryEVENT;
typedef ScpServerCommandFactoryOf<ScpServerCommandDEVSTATUS> ScpServerCommandFactoryDEVSTATUS;
typedef ScpServerCommandFactoryOf<ScpServerCommandDEVINFO> ScpServerCommandFactoryDEVINFO;
typedef ScpServerCommandFactoryOf<ScpServerCommandDEVMODE> ScpServerCommandFactoryDEVMODE;
typedef ScpServerCommandFactoryOf<ScpServerCommandSCPMODE> ScpServerCommandFactorySCPMODE;

namespace {

// The factories have no data members, so one const object of each can serve all sessions; whatever
// belongs to a line lives in the command it creates. They are local to this source file, which is
// why the server's table is defined here too.
const ScpServerCommandFactorySET factorySET;
const ScpServerCommandFactorySETN factorySETN;
const ScpServerCommandFactorySETR factorySETR;
const ScpServerCommandFactorySETT factorySETT;
const ScpServerCommandFactoryGET factoryGET;
const ScpServerCommandFactoryGETN factoryGETN;
const ScpServerCommandFactoryGETT factoryGETT;
const ScpServerCommandFactoryPRMINFO factoryPRMINFO;
const ScpServerCommandFactoryPRMNUM factoryPRMNUM;
const ScpServerCommandFactoryMTRSTART factoryMTRSTART;
const ScpServerCommandFactoryMTRSTOP factoryMTRSTOP;
const ScpServerCommandFactoryMTRINFO factoryMTRINFO;
const ScpServerCommandFactoryMTRNUM factoryMTRNUM;
const ScpServerCommandFactorySSCURRENT factorySSCURRENT;
const ScpServerCommandFactorySSRECALL factorySSRECALL;
const ScpServerCommandFactorySSUPDATE factorySSUPDATE;
const ScpServerCommandFactorySSINFO factorySSINFO;
const ScpServerCommandFactorySSNUM factorySSNUM;
const ScpServerCommandFactoryEVENT factoryEVENT;
const ScpServerCommandFactoryDEVSTATUS factoryDEVSTATUS;
const ScpServerCommandFactoryDEVINFO factoryDEVINFO;
const ScpServerCommandFactoryDEVMODE factoryDEVMODE;
const ScpServerCommandFactorySCPMODE factorySCPMODE;

} // namespace

// The entries run from index 0 to 22. One entry more than kCommandCount does not compile, but one
// fewer leaves a null pointer in the last slot without an error, so a new command needs its
// typedef, its object, its entry and a higher count together. The table holds just addresses of
// static objects and is therefore filled before any dynamic initialization runs.
const IScpServerCommandFactory* const ScpServer::pCommandFactoryTable[ScpServer::kCommandCount] = {
    &factorySET,    &factorySETN,      &factorySETR,     &factorySETT,     &factoryGET,     &factoryGETN,
    &factoryGETT,   &factoryPRMINFO,   &factoryPRMNUM,   &factoryMTRSTART, &factoryMTRSTOP, &factoryMTRINFO,
    &factoryMTRNUM, &factorySSCURRENT, &factorySSRECALL, &factorySSUPDATE, &factorySSINFO,  &factorySSNUM,
    &factoryEVENT,  &factoryDEVSTATUS, &factoryDEVINFO,  &factoryDEVMODE,  &factorySCPMODE,
};

} // namespace SCP
