#pragma once
// The version the updater shows in its title and About dialog.
#define UPDATER_VERSION_TEXT "1.0.0"
