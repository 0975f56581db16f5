#pragma once
// The model catalogue: the eight workgroup models, looked up by model code. A code it does not
// know answers the last model (the A8D8 I/O unit): the MADI racks announce 83 and rely on it.
#include "KLIB/ktypes.h"

#include <QObject>

#include <memory>
#include <vector>

class ModelInfo;

class ModelInfoList : public QObject {
    Q_OBJECT
public:
    explicit ModelInfoList(QObject* parent = nullptr);
    ~ModelInfoList() override;

    ModelInfo* modelInfo(u16 code) const;

private:
    std::vector<std::unique_ptr<ModelInfo>> m_models;
};
