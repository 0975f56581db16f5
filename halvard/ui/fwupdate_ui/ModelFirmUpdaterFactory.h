#pragma once
// Makes the rack updater for a model type.
#include "ui/fwupdate_ui/IModelFirmUpdater.h"

class ModelFirmUpdaterFactory {
public:
    // A new updater over the rack update engine for model types 1 to 5 and 7 to 9, the Kovar
    // updater for type 6; null for any other type or when allocation fails. The caller owns it
    // and deletes it through the interface.
    static IModelFirmUpdater* createObject(u32 modelType);
};
