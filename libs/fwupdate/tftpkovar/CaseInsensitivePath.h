#pragma once
// Finds an existing file below a folder by a relative name whose letter case may differ from the
// file's own (racks ask for "MAIN.BIN" where the folder holds "main.bin").
#include <QString>

// The existing file's path (folder followed by the real names), or empty when there is none.
// folder ends with "/"; an exact match wins over other spellings.
QString findFileIgnoringCase(const QString& folder, const QString& relativeName);
