#pragma once
// The DAW applications of the catalogue.
#include "workgroup/ModelInfo.h"

class VasqueModel : public DAWModel {
public:
    VasqueModel();
    const char* name() override;
};

class LorentModel : public DAWModel {
public:
    LorentModel();
    const char* name() override;
};

// Never "DAW A"; admitted only while "DAW B" or "DAW C" is free.
class ProToolsModel : public DAWModel {
public:
    ProToolsModel();
    const char* name() override;
    bool isValidRegist(WorkgroupDocument* doc, u64 deviceId, QString* error) override;
    bool isValidOverwrite(WorkgroupDocument* doc, u64 foundId, u64 registeredId, QString* error) override;
    bool assignMemberList(WorkgroupDocument* doc, int role, QList<WorkgroupMember*>& list) override;
};
