#pragma once
// Device information and status texts as the application keeps them: 8-bit Latin-1 text of at
// most 63 characters, a character outside Latin-1 shown as a blank.
#include "scp/common/ScpTypes.h"

#include <string>

const u32 kMaxScpDeviceText = 63;

std::string scpDeviceText(const SCP::KString& value);
