#pragma once
// The nine rack models the program knows, by model type 1 to 9 (0: no model mounted), with
// their names, mount names and the field tags naming their data in project files.
#include "KLIB/ktypes.h"

namespace Hlvd {

enum StrConvModelType {
    STRCONV_NONE = 0,    // device texts are taken as they come
    STRCONV_CONVERT = 1, // device texts of this model are adjusted (type 5)
};

constexpr int kModelTypeCount = 9;

const char* getModelName(int modelType);
int getModelType(const char* modelName);
char* getMountName(int modelType);
const char* getModelFileFieldTag(int modelType);
StrConvModelType getConvModelType(unsigned char modelType);
bool typeMatched(StrConvModelType a, StrConvModelType b);
const char* convertDevInfoString_version(unsigned char modelType, const char* version);
const char* convertDevInfoString_runmode(unsigned char modelType, const char* runmode);

} // namespace Hlvd
