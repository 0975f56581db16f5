#include "panels/tarn/TarnModels.h"

namespace Tarn {

namespace {

const char kBackgroundA[] = ":tarn/images/bg_dev_TarnA.png";
const char kBackgroundB[] = ":tarn/images/bg_dev_TarnB.png";

const TarnModel kModels[] = {
    {1, 32, 4, kBackgroundA, true, true, false},                     // Tarn-A
    {2, 16, 2, kBackgroundB, true, true, false},                     // Tarn-B
    {3, 8, 1, ":tarn/images/bg_dev_TarnC.png", true, true, false},   // Tarn-C
    {4, 0, 0, ":tarn/images/bg_dev_TarnE.png", false, false, false}, // Tarn-E
    {7, 16, 2, kBackgroundB, true, true, true},                      // Ilmar-A
    {8, 32, 4, kBackgroundA, true, true, false},                     // Tarn-A2
    {9, 16, 2, kBackgroundB, true, true, false},                     // Tarn-B2
};

const TarnModel kNoModel = {0, 0, 0, "", false, false, false};

} // namespace

const TarnModel& tarnModel(int type)
{
    for (const TarnModel& model : kModels) {
        if (model.type == type)
            return model;
    }
    return kNoModel;
}

} // namespace Tarn
