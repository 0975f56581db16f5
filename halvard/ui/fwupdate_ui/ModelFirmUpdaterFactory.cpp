/*
 * Picks the rack updater class by model type; null can mean an unknown type or a failed
 * allocation, so callers must test the result before using it.
 */
#include "ui/fwupdate_ui/ModelFirmUpdaterFactory.h"

#include "ui/fwupdate_ui/ModelFirmUpdater.h"
#include "ui/fwupdate_ui/ModelFirmUpdater_Kovar.h"

#include <new>

IModelFirmUpdater* ModelFirmUpdaterFactory::createObject(u32 modelType)
{
    const bool overUpdateProtocol = (modelType >= 1 && modelType <= 5) || (modelType >= 7 && modelType <= 9);
    if (modelType == 6) {
        return new (std::nothrow) ModelFirmUpdater_Kovar();
    }
    if (!overUpdateProtocol) {
        return nullptr;
    }
    return new (std::nothrow) ModelFirmUpdater();
}
