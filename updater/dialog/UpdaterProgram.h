#pragma once
// The updater's start: "updater" runs in program mode, "updater boot" in boot mode, which needs
// "boot.bin" beside the program.
#include "worker/Updater.h"

#include <QStringList>

// The mode the arguments ask for; false, after a critical box "File 'boot.bin' not found!", when
// boot mode lacks its image.
[[nodiscard]] bool chooseUpdateMode(const QStringList& arguments, UPDATE_MODE& mode);

// Runs the program in the application made by the caller; its exit code (-1 without boot.bin).
int runUpdater(const QStringList& arguments);
