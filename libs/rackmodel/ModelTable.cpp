/*
 * Answers lookups about rack models from one constant table, and replaces two device texts for one
 * model type. A type leads straight to its row, while a name is searched for row by row. The texts
 * returned are static or the caller's own pointer, so there is nothing to free.
 */
#include "rackmodel/ModelTable.h"

#include <cstring>

namespace Hlvd {

namespace {

struct ModelRow {
    int type;
    const char* name;
    const char* fieldTag;
};

// Mount names are handed out as char*; callers never write through them.
char kBlank[] = "BLANK";
// Seven characters and the NUL fill an entry, as in "Tarn-A2"; a longer name would not compile.
char kNames[kModelTypeCount][8] = {"Tarn-A",  "Tarn-B",  "Tarn-C",  "Tarn-E", "Strom-A",
                                   "Kovar-A", "Ilmar-A", "Tarn-A2", "Tarn-B2"};

// Row order matters: type n is read at index n - 1, so type 5 takes row 4, "Strom-A". The names
// point into kNames, so a write through a mount name would change the model name too.
const ModelRow t_modelToType[kModelTypeCount] = {
    {1, kNames[0], "Tarn"},  {2, kNames[1], "Tarn"},  {3, kNames[2], "Tarn"},
    {4, kNames[3], "Tarn"},  {5, kNames[4], "Strom"}, {6, kNames[5], "Kovar"},
    {7, kNames[6], "Ilmar"}, {8, kNames[7], "Tarn2"}, {9, kNames[8], "Tarn2"},
};

constexpr unsigned char kConvertedModel = 5;

bool known(int modelType)
{
    return modelType >= 1 && modelType <= kModelTypeCount;
}

} // namespace

const char* getModelName(int modelType)
{
    return known(modelType) ? t_modelToType[modelType - 1].name : nullptr;
}

int getModelType(const char* modelName)
{
    if (!modelName)
        return 0;
    for (const ModelRow& row : t_modelToType) {
        if (std::strcmp(row.name, modelName) == 0)
            return row.type;
    }
    // The match is exact, so "tarn-a" ends here as well.
    return 0;
}

char* getMountName(int modelType)
{
    if (modelType == 0)
        return kBlank;
    return known(modelType) ? kNames[modelType - 1] : nullptr;
}

const char* getModelFileFieldTag(int modelType)
{
    return known(modelType) ? t_modelToType[modelType - 1].fieldTag : nullptr;
}

StrConvModelType getConvModelType(unsigned char modelType)
{
    return modelType == kConvertedModel ? STRCONV_CONVERT : STRCONV_NONE;
}

bool typeMatched(StrConvModelType a, StrConvModelType b)
{
    return a == b;
}

const char* convertDevInfoString_version(unsigned char modelType, const char* version)
{
    // A null version skips the strcmp and comes back as null.
    if (modelType == kConvertedModel && version && std::strcmp(version, "0.0.0") == 0)
        return "1.0.0";
    return version;
}

const char* convertDevInfoString_runmode(unsigned char modelType, const char* runmode)
{
    if (modelType == kConvertedModel && runmode && std::strcmp(runmode, "booting") == 0)
        return "initialize";
    return runmode;
}

} // namespace Hlvd
