/*
 * Each group macro takes the name of another macro as X and applies it to its entries, so one
 * table yields declarations, overrides or forwarding bodies depending on what is passed in.
 * Parameters and arguments sit in their own parentheses, which keeps their commas from splitting
 * the entry and lets an expansion paste them straight after a function name. The argument list
 * must repeat the parameter names in the same order, since two swapped u32 or u8 names would still
 * compile. The declaring macros at the end drop the lock and the arguments, so only an expansion
 * that uses those columns is affected by them.
 */
#pragma once
// Every status operation of a parameter memory (MMS::IField), listed once with the lock that
// MMS::LockedField takes around it. An entry is X(lock, name, (parameters), (arguments)):
//   NONE       no lock (the build status),
//   CONTROL    the control lock (structure reads, range checks, descriptions, the dirty-area
//              exchange),
//   PARAMETER  the parameter lock (values, images, dumps, exports, walks),
//   BOTH       the control lock, then the parameter lock (structure changes, plugins, sharing).
// IField declares these operations, the cores (MMS::Base, and MMS::LinkBase through it) override
// them and LockedField forwards them, all from these lists: an operation is added here once.
// IField writes out the few operations of another shape (the trigger, the mutex, copyPrm).

// clang-format off
// The memory and its roots.
#define MMS_FIELD_STATUS_OPERATIONS(X)                                                                                 \
    X(NONE, getStatus, (u8* status), (status))                                                                         \
    X(CONTROL, getRootStatus, (const char* root, u8* status), (root, status))

// Build: roots, subscribers and nodes.
#define MMS_FIELD_BUILD_OPERATIONS(X)                                                                                  \
    X(BOTH, startBuild, (), ())                                                                                        \
    X(BOTH, linkBuild, (u8 setDefaults), (setDefaults))                                                                \
    X(BOTH, finishBuild, (u8 setDefaults), (setDefaults))                                                              \
    X(BOTH, createRoot, (const char* root, const char* topName, u32 collections, u32 parameters, u32 stringSize),      \
      (root, topName, collections, parameters, stringSize))                                                            \
    X(BOTH, addRoot, (const char* root, const sharedRootInfo& info), (root, info))                                     \
    X(BOTH, jointRoot, (const char* root, const sharedRootInfo& info, u8 mode), (root, info, mode))                    \
    X(BOTH, destroyRoot, (const char* root), (root))                                                                   \
    X(BOTH, subscribe, (u32 mode, u32 subscribeId, u32 ringLength, bool raise),                                        \
      (mode, subscribeId, ringLength, raise))                                                                          \
    X(BOTH, unsubscribe, (u32 subscribeId), (subscribeId))                                                             \
    X(BOTH, attachOrderedNotify, (const char* root, void* setter), (root, setter))                                     \
    X(CONTROL, setDescName, (const char* root, const char* name), (root, name))                                        \
    X(CONTROL, setDescVersion, (const char* root, const char* version), (root, version))                               \
    X(BOTH, addCollectionFast,                                                                                         \
      (u32* index, const char* root, const u32* addr, u32 n, const char* name, u32 arraySize),                         \
      (index, root, addr, n, name, arraySize))                                                                         \
    X(BOTH, addCollection, (u32* index, const char* root, const char* text, u32 len, const char* name, u32 arraySize), \
      (index, root, text, len, name, arraySize))                                                                       \
    X(BOTH, addPrmFast,                                                                                                \
      (u32* index, const char* root, const u32* addr, u32 n, const char* name, u32 arraySize, u32 type, KVariant* min, \
       KVariant* max, KVariant* def, KVariant* step, KVariant* nominal, const char* unit, u32 unitSize, u32 scaling,   \
       u32 kind),                                                                                                      \
      (index, root, addr, n, name, arraySize, type, min, max, def, step, nominal, unit, unitSize, scaling, kind))      \
    X(BOTH, addPrm,                                                                                                    \
      (u32* index, const char* root, const char* text, u32 len, const char* name, u32 arraySize, u32 type,             \
       KVariant* min, KVariant* max, KVariant* def, KVariant* step, KVariant* nominal, const char* unit, u32 unitSize, \
       u32 scaling, u32 kind),                                                                                         \
      (index, root, text, len, name, arraySize, type, min, max, def, step, nominal, unit, unitSize, scaling, kind))    \
    X(BOTH, delCollectionFast, (const char* root, const u32* addr, u32 n), (root, addr, n))                            \
    X(BOTH, delCollection, (const char* root, const char* text, u32 len), (root, text, len))                           \
    X(BOTH, delPrmFast, (const char* root, const u32* addr, u32 n), (root, addr, n))                                   \
    X(BOTH, delPrm, (const char* root, const char* text, u32 len), (root, text, len))

// Addresses and the dirty-area exchange.
#define MMS_FIELD_ADDRESS_OPERATIONS(X)                                                                                \
    X(CONTROL, cnvStrToFastAddr, (u32* addr, u32* n, u32 capacity, const char* root, const char* text, u32 len),       \
      (addr, n, capacity, root, text, len))                                                                            \
    X(CONTROL, cnvFastToStrAddr, (char* text, u32 size, const char* root, const u32* addr, u32 n, u8 withRoot),        \
      (text, size, root, addr, n, withRoot))                                                                           \
    X(CONTROL, cnvScalarToFastAddr, (u32* addr, u32* n, u32 capacity, const char* root, u32 scalar),                   \
      (addr, n, capacity, root, scalar))                                                                               \
    X(CONTROL, cnvFastToScalarAddr, (u32* scalar, const char* root, const u32* addr, u32 n), (scalar, root, addr, n))  \
    X(CONTROL, cnvPrmIndexToFastAddr, (u32* addr, u32* ch, u32* n, u32 capacity, const char* root, u32 prmIndex),      \
      (addr, ch, n, capacity, root, prmIndex))                                                                         \
    X(CONTROL, cnvPrmIndexToStrAddr,                                                                                   \
      (char* text, u32 size, u32* ch, u32* n, u32 capacity, const char* root, u32 prmIndex, u8 withRoot),              \
      (text, size, ch, n, capacity, root, prmIndex, withRoot))                                                         \
    X(CONTROL, exchangeSettingDirtyArea, (u32 subscribeId), (subscribeId))                                             \
    X(CONTROL, exchangeGettingDirtyArea, (u32 subscribeId), (subscribeId))

// Images and dumps.
#define MMS_FIELD_IMAGE_OPERATIONS(X)                                                                                  \
    X(PARAMETER, importDataUsingMuchMemoryFast,                                                                        \
      (const void* image, u32 len, const void* filter, u32 filterLen, const char* root, const u32* addr,               \
       const u32* ch, u32 n, u8 origin, u8 markWriter, u8 options, u32 subscribeId, const ISetChecker* checker),       \
      (image, len, filter, filterLen, root, addr, ch, n, origin, markWriter, options, subscribeId, checker))           \
    X(PARAMETER, importDataUsingMuchMemory,                                                                            \
      (const void* image, u32 len, const void* filter, u32 filterLen, const char* root, const char* text, u32 textLen, \
       const u32* ch, u32 n, u8 origin, u8 markWriter, u8 options, u32 subscribeId, const ISetChecker* checker),       \
      (image, len, filter, filterLen, root, text, textLen, ch, n, origin, markWriter, options, subscribeId, checker))  \
    X(PARAMETER, importDataFast,                                                                                       \
      (void* image, u32 len, const void* filter, u32 filterLen, const char* root, const u32* addr, const u32* ch,      \
       u32 n, u8 origin, u8 markWriter, u8 options, u32 subscribeId, const ISetChecker* checker),                      \
      (image, len, filter, filterLen, root, addr, ch, n, origin, markWriter, options, subscribeId, checker))           \
    X(PARAMETER, importData,                                                                                           \
      (void* image, u32 len, const void* filter, u32 filterLen, const char* root, const char* text, u32 textLen,       \
       const u32* ch, u32 n, u8 origin, u8 markWriter, u8 options, u32 subscribeId, const ISetChecker* checker),       \
      (image, len, filter, filterLen, root, text, textLen, ch, n, origin, markWriter, options, subscribeId, checker))  \
    X(PARAMETER, setDumpUsingMuchMemoryFast,                                                                           \
      (const void* dump, u32 len, const void* filterDump, u32 filterLen, u8 origin, u8 markWriter, u8 options,         \
       u32 subscribeId, const ISetChecker* checker),                                                                   \
      (dump, len, filterDump, filterLen, origin, markWriter, options, subscribeId, checker))                           \
    X(PARAMETER, setDumpFast,                                                                                          \
      (void* dump, u32 len, const void* filterDump, u32 filterLen, u8 origin, u8 markWriter, u8 options,               \
       u32 subscribeId, const ISetChecker* checker),                                                                   \
      (dump, len, filterDump, filterLen, origin, markWriter, options, subscribeId, checker))

// Values.
#define MMS_FIELD_VALUE_OPERATIONS(X)                                                                                  \
    X(PARAMETER, setPrmFast,                                                                                           \
      (const KVariant& value, const char* root, const u32* addr, const u32* ch, u32 n, u8 origin, u8 markWriter,       \
       u16 limitMode, u32 subscribeId, const ISetChecker* checker),                                                    \
      (value, root, addr, ch, n, origin, markWriter, limitMode, subscribeId, checker))                                 \
    X(PARAMETER, setPrm,                                                                                               \
      (const KVariant& value, const char* root, const char* text, u32 len, const u32* ch, u32 n, u8 origin,            \
       u8 markWriter, u16 limitMode, u32 subscribeId, const ISetChecker* checker),                                     \
      (value, root, text, len, ch, n, origin, markWriter, limitMode, subscribeId, checker))                            \
    X(PARAMETER, setPrmArrayFast,                                                                                      \
      (const KVariantArray& values, const char* root, const u32* addr, const u32* chFrom, const u32* chTo, u32 n,      \
       u8 origin, u8 repeat, u8 markWriter, u16 limitMode, u32 subscribeId, const ISetChecker* checker),               \
      (values, root, addr, chFrom, chTo, n, origin, repeat, markWriter, limitMode, subscribeId, checker))              \
    X(PARAMETER, setPrmArray,                                                                                          \
      (const KVariantArray& values, const char* root, const char* text, u32 len, const u32* chFrom, const u32* chTo,   \
       u32 n, u8 origin, u8 repeat, u8 markWriter, u16 limitMode, u32 subscribeId, const ISetChecker* checker),        \
      (values, root, text, len, chFrom, chTo, n, origin, repeat, markWriter, limitMode, subscribeId, checker))         \
    X(PARAMETER, setDefaultPrms, (const char* root, u8 origin, u8 markWriter, u32 subscribeId),                        \
      (root, origin, markWriter, subscribeId))                                                                         \
    X(CONTROL, checkPrmFast, (KVariant* value, const char* root, const u32* addr, u32 n, u16 limitMode),               \
      (value, root, addr, n, limitMode))                                                                               \
    X(CONTROL, checkPrm, (KVariant* value, const char* root, const char* text, u32 len, u16 limitMode),                \
      (value, root, text, len, limitMode))                                                                             \
    X(PARAMETER, isChangedFast,                                                                                        \
      (u8* changed, const char* root, const u32* addr, const u32* ch, u32 n, u8 clearDirty, u32 subscribeId),          \
      (changed, root, addr, ch, n, clearDirty, subscribeId))                                                           \
    X(PARAMETER, isChanged,                                                                                            \
      (u8* changed, const char* root, const char* text, u32 len, const u32* ch, u32 n, u8 clearDirty,                  \
       u32 subscribeId),                                                                                               \
      (changed, root, text, len, ch, n, clearDirty, subscribeId))                                                      \
    X(PARAMETER, isImportedFast,                                                                                       \
      (u8* imported, const char* root, const u32* addr, const u32* ch, u32 n, u8 clear, u32 subscribeId),              \
      (imported, root, addr, ch, n, clear, subscribeId))                                                               \
    X(PARAMETER, isImported,                                                                                           \
      (u8* imported, const char* root, const char* text, u32 len, const u32* ch, u32 n, u8 clear, u32 subscribeId),    \
      (imported, root, text, len, ch, n, clear, subscribeId))

// Plugins.
#define MMS_FIELD_PLUGIN_OPERATIONS(X)                                                                                 \
    X(BOTH, appendPluginFast, (ILinkPlugin* plugin, const char* root, const u32* addr, u32 n),                         \
      (plugin, root, addr, n))                                                                                         \
    X(BOTH, appendPlugin, (ILinkPlugin* plugin, const char* root, const char* text, u32 len),                          \
      (plugin, root, text, len))                                                                                       \
    X(BOTH, removePluginFast, (const char* root, const u32* addr, u32 n), (root, addr, n))                             \
    X(BOTH, removePlugin, (const char* root, const char* text, u32 len), (root, text, len))                            \
    X(CONTROL, isPluginFast, (u8* attached, const char* root, const u32* addr, u32 n), (attached, root, addr, n))      \
    X(CONTROL, isPlugin, (u8* attached, const char* root, const char* text, u32 len), (attached, root, text, len))     \
    X(CONTROL, getPluginFast, (ILinkPlugin** plugin, const char* root, const u32* addr, u32 n),                        \
      (plugin, root, addr, n))                                                                                         \
    X(CONTROL, getPlugin, (ILinkPlugin** plugin, const char* root, const char* text, u32 len),                         \
      (plugin, root, text, len))

// Roots, counts, exports and reads.
#define MMS_FIELD_ROOT_OPERATIONS(X)                                                                                   \
    X(CONTROL, getRootNum, (u32* count), (count))                                                                      \
    X(CONTROL, getRootIdentifier, (char* name, u32 index), (name, index))                                              \
    X(CONTROL, getColAddrNum, (u32* count, const char* root), (count, root))                                           \
    X(CONTROL, getPrmAddrNum, (u32* count, const char* root), (count, root))                                           \
    X(CONTROL, getDescName, (char* name, const char* root), (name, root))                                              \
    X(CONTROL, getDescVersion, (char* version, const char* root), (version, root))                                     \
    X(CONTROL, getDepth, (u32* depth, const char* root), (depth, root))                                                \
    X(CONTROL, getPrmNum, (u32* count, const char* root), (count, root))                                               \
    X(CONTROL, getStrAddrMaxSize, (u32* size, const char* root, u8 withRoot), (size, root, withRoot))                  \
    X(CONTROL, getStrAddrSize, (u32* size, const char* root, const u32* addr, u32 n, u8 withRoot),                     \
      (size, root, addr, n, withRoot))                                                                                 \
    X(PARAMETER, getTransactionDirty, (u8* dirty, const char* root, u32 subscribeId), (dirty, root, subscribeId))      \
    X(CONTROL, getExportDataSizeFast, (u32* size, const char* root, const u32* addr, u32 n, u8 wholeArray),            \
      (size, root, addr, n, wholeArray))                                                                               \
    X(CONTROL, getExportDataSize, (u32* size, const char* root, const char* text, u32 len, u8 wholeArray),             \
      (size, root, text, len, wholeArray))                                                                             \
    X(PARAMETER, exportDataFast,                                                                                       \
      (void* buf, u32* written, u32 size, const char* root, const u32* addr, const u32* ch, u32 n, u8 wholeArray,      \
       u8 clearDirty, u8 byteOrder, u32 subscribeId, u8 clearImportMarks, u8* origin),                                 \
      (buf, written, size, root, addr, ch, n, wholeArray, clearDirty, byteOrder, subscribeId, clearImportMarks,        \
       origin))                                                                                                        \
    X(PARAMETER, exportData,                                                                                           \
      (void* buf, u32* written, u32 size, const char* root, const char* text, u32 len, const u32* ch, u32 n,           \
       u8 wholeArray, u8 clearDirty, u8 byteOrder, u32 subscribeId, u8 clearImportMarks, u8* origin),                  \
      (buf, written, size, root, text, len, ch, n, wholeArray, clearDirty, byteOrder, subscribeId, clearImportMarks,   \
       origin))                                                                                                        \
    X(PARAMETER, getDumpSizeFast, (u32* size), (size))                                                                 \
    X(PARAMETER, getDumpFast, (void* buf, u32* written, u32 size, u8 clearDirty, u8 byteOrder, u32 subscribeId),       \
      (buf, written, size, clearDirty, byteOrder, subscribeId))                                                        \
    X(PARAMETER, getPrmFast,                                                                                           \
      (KVariant* value, u8* origin, const char* root, const u32* addr, const u32* ch, u32 n, u8 clearDirty,            \
       u32 subscribeId),                                                                                               \
      (value, origin, root, addr, ch, n, clearDirty, subscribeId))                                                     \
    X(PARAMETER, getPrm,                                                                                               \
      (KVariant* value, u8* origin, const char* root, const char* text, u32 len, const u32* ch, u32 n, u8 clearDirty,  \
       u32 subscribeId),                                                                                               \
      (value, origin, root, text, len, ch, n, clearDirty, subscribeId))                                                \
    X(PARAMETER, getPrmArrayFast,                                                                                      \
      (KVariantArray* values, u8* origins, u32 originsSize, const char* root, const u32* addr, const u32* chFrom,      \
       const u32* chTo, u32 n, u8 clearDirty, u32 subscribeId),                                                        \
      (values, origins, originsSize, root, addr, chFrom, chTo, n, clearDirty, subscribeId))                            \
    X(PARAMETER, getPrmArray,                                                                                          \
      (KVariantArray* values, u8* origins, u32 originsSize, const char* root, const char* text, u32 len,               \
       const u32* chFrom, const u32* chTo, u32 n, u8 clearDirty, u32 subscribeId),                                     \
      (values, origins, originsSize, root, text, len, chFrom, chTo, n, clearDirty, subscribeId))

// Walks.
#define MMS_FIELD_WALK_OPERATIONS(X)                                                                                   \
    X(PARAMETER, getChangedPrmAddrFast,                                                                                \
      (u32* addr, u32* ch, u32* n, u32 capacity, const char* root, const u32* startAddr, const u32* startCh,           \
       u32 startN, u8 clearDirty, u32 subscribeId),                                                                    \
      (addr, ch, n, capacity, root, startAddr, startCh, startN, clearDirty, subscribeId))                              \
    X(PARAMETER, getChangedPrmAddr,                                                                                    \
      (char* text, u32 size, u32* ch, u32* n, u32 capacity, const char* root, const char* startText, u32 startLen,     \
       const u32* startCh, u32 startN, u8 clearDirty, u32 subscribeId, u8 withRoot),                                   \
      (text, size, ch, n, capacity, root, startText, startLen, startCh, startN, clearDirty, subscribeId, withRoot))    \
    X(PARAMETER, getChangedPrmChFast,                                                                                  \
      (u32* outCh, u32* outN, u32 capacity, const char* root, const u32* addr, const u32* ch, u32 n, u8 clearDirty,    \
       u32 subscribeId),                                                                                               \
      (outCh, outN, capacity, root, addr, ch, n, clearDirty, subscribeId))                                             \
    X(PARAMETER, getChangedPrmCh,                                                                                      \
      (u32* outCh, u32* outN, u32 capacity, const char* root, const char* text, u32 len, const u32* ch, u32 n,         \
       u8 clearDirty, u32 subscribeId),                                                                                \
      (outCh, outN, capacity, root, text, len, ch, n, clearDirty, subscribeId))                                        \
    X(PARAMETER, getImportedCollectionAddrFast,                                                                        \
      (u32* addr, u32* ch, u32* n, u32 capacity, const char* root, const u32* startAddr, const u32* startCh,           \
       u32 startN, u8 clear, u32 subscribeId),                                                                         \
      (addr, ch, n, capacity, root, startAddr, startCh, startN, clear, subscribeId))                                   \
    X(PARAMETER, getImportedCollectionAddr,                                                                            \
      (char* text, u32 size, u32* ch, u32* n, u32 capacity, const char* root, const char* startText, u32 startLen,     \
       const u32* startCh, u32 startN, u8 clear, u32 subscribeId, u8 withRoot),                                        \
      (text, size, ch, n, capacity, root, startText, startLen, startCh, startN, clear, subscribeId, withRoot))

// Node attributes.
#define MMS_FIELD_NODE_OPERATIONS(X)                                                                                   \
    X(CONTROL, getNumOfChildNodesFast, (u32* out, const char* root, const u32* addr, u32 n), (out, root, addr, n))     \
    X(CONTROL, getNumOfChildNodes, (u32* out, const char* root, const char* text, u32 len), (out, root, text, len))    \
    X(CONTROL, getNodeNameFast, (char* out, const char* root, const u32* addr, u32 n), (out, root, addr, n))           \
    X(CONTROL, getChildNodeName, (char* out, const char* root, const char* text, u32 len, u32 childIndex),             \
      (out, root, text, len, childIndex))                                                                              \
    X(CONTROL, getNodeArraySizeFast, (u32* out, const char* root, const u32* addr, u32 n), (out, root, addr, n))       \
    X(CONTROL, getNodeArraySize, (u32* out, const char* root, const char* text, u32 len), (out, root, text, len))      \
    X(CONTROL, getNodeCategoryFast, (u8* out, const char* root, const u32* addr, u32 n), (out, root, addr, n))         \
    X(CONTROL, getNodeCategory, (u8* out, const char* root, const char* text, u32 len), (out, root, text, len))        \
    X(CONTROL, getNodePrmNumFast, (u32* out, const char* root, const u32* addr, u32 n), (out, root, addr, n))          \
    X(CONTROL, getNodePrmNum, (u32* out, const char* root, const char* text, u32 len), (out, root, text, len))         \
    X(CONTROL, getNodeDirtyBitNumFast, (u32* out, const char* root, const u32* addr, u32 n), (out, root, addr, n))     \
    X(CONTROL, getNodeDirtyBitNum, (u32* out, const char* root, const char* text, u32 len), (out, root, text, len))    \
    X(CONTROL, getNodeDataSizeFast, (u32* out, const char* root, const u32* addr, u32 n), (out, root, addr, n))        \
    X(CONTROL, getNodeDataSize, (u32* out, const char* root, const char* text, u32 len), (out, root, text, len))

// Parameter attributes.
#define MMS_FIELD_PARAMETER_OPERATIONS(X)                                                                              \
    X(CONTROL, getPrmAttribFast, (T_PRM_ATTRIB* out, const char* root, const u32* addr, u32 n), (out, root, addr, n))  \
    X(CONTROL, getPrmAttrib, (T_PRM_ATTRIB* out, const char* root, const char* text, u32 len), (out, root, text, len)) \
    X(CONTROL, getPrmTypeFast, (u32* out, const char* root, const u32* addr, u32 n), (out, root, addr, n))             \
    X(CONTROL, getPrmType, (u32* out, const char* root, const char* text, u32 len), (out, root, text, len))            \
    X(CONTROL, getPrmMinFast, (KVariant* out, const char* root, const u32* addr, u32 n), (out, root, addr, n))         \
    X(CONTROL, getPrmMin, (KVariant* out, const char* root, const char* text, u32 len), (out, root, text, len))        \
    X(CONTROL, getPrmMaxFast, (KVariant* out, const char* root, const u32* addr, u32 n), (out, root, addr, n))         \
    X(CONTROL, getPrmMax, (KVariant* out, const char* root, const char* text, u32 len), (out, root, text, len))        \
    X(CONTROL, getPrmDefFast, (KVariant* out, const char* root, const u32* addr, u32 n), (out, root, addr, n))         \
    X(CONTROL, getPrmDef, (KVariant* out, const char* root, const char* text, u32 len), (out, root, text, len))        \
    X(CONTROL, getPrmStepFast, (KVariant* out, const char* root, const u32* addr, u32 n), (out, root, addr, n))        \
    X(CONTROL, getPrmStep, (KVariant* out, const char* root, const char* text, u32 len), (out, root, text, len))       \
    X(CONTROL, getPrmNominalFast, (KVariant* out, const char* root, const u32* addr, u32 n), (out, root, addr, n))     \
    X(CONTROL, getPrmNominal, (KVariant* out, const char* root, const char* text, u32 len), (out, root, text, len))    \
    X(CONTROL, getPrmUnitSizeFast, (u32* out, const char* root, const u32* addr, u32 n), (out, root, addr, n))         \
    X(CONTROL, getPrmUnitSize, (u32* out, const char* root, const char* text, u32 len), (out, root, text, len))        \
    X(CONTROL, getPrmUnitFast, (char* out, const char* root, const u32* addr, u32 n), (out, root, addr, n))            \
    X(CONTROL, getPrmUnit, (char* out, const char* root, const char* text, u32 len), (out, root, text, len))           \
    X(CONTROL, getPrmScalingFast, (u32* out, const char* root, const u32* addr, u32 n), (out, root, addr, n))          \
    X(CONTROL, getPrmScaling, (u32* out, const char* root, const char* text, u32 len), (out, root, text, len))         \
    X(CONTROL, getPrmKindFast, (u32* out, const char* root, const u32* addr, u32 n), (out, root, addr, n))             \
    X(CONTROL, getPrmKind, (u32* out, const char* root, const char* text, u32 len), (out, root, text, len))

// Sharing.
#define MMS_FIELD_SHARING_OPERATIONS(X)                                                                                \
    X(BOTH, shareRootFast, (sharedRootInfo* info, const char* root, const u32* addr, const u32* ch, u32 n),            \
      (info, root, addr, ch, n))                                                                                       \
    X(BOTH, shareRoot, (sharedRootInfo* info, const char* root, const char* text, u32 len, const u32* ch, u32 n),      \
      (info, root, text, len, ch, n))

// Joins the groups by handing the same X to each, so a new group has no effect on users of this
// macro until it is named here. With MMS_FIELD_DECLARE_PURE as X, the first entry becomes
// [[nodiscard]] virtual u32 getStatus (u8* status) = 0; and startBuild, whose parameters are (),
// becomes a function without parameters. Entries have no separator between them, so X must produce
// text that is complete by itself, as the declaring macros do with their closing semicolon. The
// order here is also the order in which the virtual functions are declared, so moving a group
// requires rebuilding everything compiled against the interface.
#define MMS_FIELD_OPERATIONS(X)                                                                                        \
    MMS_FIELD_STATUS_OPERATIONS(X)                                                                                     \
    MMS_FIELD_BUILD_OPERATIONS(X)                                                                                      \
    MMS_FIELD_ADDRESS_OPERATIONS(X)                                                                                    \
    MMS_FIELD_IMAGE_OPERATIONS(X)                                                                                      \
    MMS_FIELD_VALUE_OPERATIONS(X)                                                                                      \
    MMS_FIELD_PLUGIN_OPERATIONS(X)                                                                                     \
    MMS_FIELD_ROOT_OPERATIONS(X)                                                                                       \
    MMS_FIELD_WALK_OPERATIONS(X)                                                                                       \
    MMS_FIELD_NODE_OPERATIONS(X)                                                                                       \
    MMS_FIELD_PARAMETER_OPERATIONS(X)                                                                                  \
    MMS_FIELD_SHARING_OPERATIONS(X)
// clang-format on

// Declares an operation of the lists as a pure virtual function of the interface.
#define MMS_FIELD_DECLARE_PURE(lock, name, parameters, arguments) [[nodiscard]] virtual u32 name parameters = 0;
// Declares an operation of the lists as an override.
#define MMS_FIELD_DECLARE_OVERRIDE(lock, name, parameters, arguments) [[nodiscard]] u32 name parameters override;
