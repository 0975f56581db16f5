/*
 * Builds the catalogue once and searches it in order of insertion; the list owns the models, so a
 * pointer from modelInfo must not be deleted or outlive it.
 */
#include "workgroup/ModelInfoList.h"

#include "workgroup/ConsoleModels.h"
#include "workgroup/DawModels.h"
#include "workgroup/IoUnitModels.h"

ModelInfoList::ModelInfoList(QObject* parent) : QObject(parent)
{
    m_models.emplace_back(new VasqueModel);
    m_models.emplace_back(new LorentModel);
    m_models.emplace_back(new ProToolsModel);
    m_models.emplace_back(new FDHModel);
    m_models.emplace_back(new CTHModel);
    m_models.emplace_back(new SIO800_D16Model);
    m_models.emplace_back(new SIO800_A16Model);
    // Has to stay the last entry, because modelInfo falls back to the back of the vector.
    m_models.emplace_back(new SIO800_A8D8Model);
}

ModelInfoList::~ModelInfoList() = default;

ModelInfo* ModelInfoList::modelInfo(u16 code) const
{
    for (const auto& model : m_models) {
        if (model->modelCode() == code)
            return model.get();
    }
    return m_models.empty() ? nullptr : m_models.back().get();
}
