#pragma once
// Builds the five roots of a Tarn-family rack (Backup, Current, Event, DevInfo, DevState) from
// the definitions held in the program or from the definition files beside the program.
#include "device/memory/HMemConstructor.h"

#include <QString>

class TarnMemConstructor : public HMemConstructor {
public:
    TarnMemConstructor() {}
    ~TarnMemConstructor() override {}

    // All roots are attempted; 0, or the code of the last root that failed.
    [[nodiscard]] s32 constructMMS(MMSArchiver& archive, bool fromFiles) override;
    // The files "TarnA_backup.xml" ... "TarnA_devstate.xml" of the folder.
    [[nodiscard]] s32 constructMMSFromFolder(MMSArchiver& archive, const QString& folder);
};
