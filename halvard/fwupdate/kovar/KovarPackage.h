#pragma once
// The files of a Kovar update package on disk: the private working folder it is unpacked into,
// its removal, and the copy of the contents list that keeps the racks from rebooting after the
// update.
#include <QByteArray>
#include <QString>

namespace KovarPackage {

// A folder made new in parent: base, else base1, base2, ... (any existing entry, a link
// included, counts as taken, also one that appears meanwhile), mode 0700. Its path ending in "/",
// or empty when parent cannot hold it.
QString makeFreshFolder(const QString& parent, const QString& base);

// The working folder of a package: named after the package file, in the temporary folder, else in
// the home folder; empty when neither works.
QString makeWorkDir(const QString& packagePath);

// Removes the folder with everything in it; links inside are removed, never followed, and a
// folder path that is itself a link is left alone. True when nothing is left.
bool removeTree(const QString& folder);

// Sets the value of every "REBOOT_AFTER_UPDATE VALUE" attribute of the line to "0".
void switchRebootOff(QByteArray& line);

// Rewrites the list under its own name with the reboot switched off, line by line: the list is
// moved to "temp_setting_noReboot.xml" in its folder, copied back and the moved file deleted.
// False (the list as it was) when the list cannot be moved or copied.
bool writeNoRebootCopy(const QString& listPath);

} // namespace KovarPackage
