#pragma once
// Picks the memory constructor and the memory object of a rack by model type: 5 the Strom
// family, 6 the Kovar family, every other type from 1 to 9 the Tarn family; none otherwise.
#include "KLIB/ktypes.h"

class HMemConstructor;
class HMemObject;
class MMSArchiver;
class QObject;

class MemObjFactory {
public:
    MemObjFactory() {}
    virtual ~MemObjFactory() {}

    static HMemConstructor* createMemConstructor(u32 modelType);
    static HMemObject* createMemObject(u32 modelType, u32 rackIndex, QObject* parent, MMSArchiver* archive);
};
