// Reflasher: the Orvik module update wizard.
#include "App/UpgradeGui.h"

wxIMPLEMENT_APP(UpgradeGui);
