#pragma once
// Reads an older project file (".hlv") into the document. The file is XML:
//
//   <tarn_device version="0.0">            format version, "0.0" when missing
//     <tarn devid="3">                     slot index 0 to 23
//       <param_set version="0.1">          format version, required
//         <param address="IO:Current/InCh/HAGain" x="2" y="0" val="30"/>
//
// A version passes when it is two decimal parts a.b with 10 * a + b below 2 (0.0 and 0.1). Each
// named slot is made to hold a model of types 1 to 4 (an empty or other slot without a
// connection gets "Tarn-A"; a slot with a connection and another model is left alone), then
// every param is converted from its control-protocol address and value into the rack memory's
// and written straight into the slot (context 1, without the family's parameter rules). The
// document changes rack by rack: what was applied before a failing element stays.
//
// Elements the format does not name are passed over wherever they stand (a param with a child
// element loads). A file with a document type declaration, or with elements nested deeper than 64
// levels (real files have the four above), is refused with "Different kind of data." before the
// DOM reader sees it: the format has no declaration, the DOM reader expands internal entities
// without a limit in total, and it recurses once per level of nesting. The file is read through
// the file-system wrapper, so a FIFO, socket or device is refused at once ("Not a regular file.")
// instead of holding the GUI thread until a writer comes.
#include "app/HlvdStatus.h"

class QDomElement;
class QString;

namespace Hlvd {
class HlvdObject;
}

class FileLoaderV1 {
public:
    explicit FileLoaderV1(Hlvd::HlvdObject& document) : m_document(document) {}
    virtual ~FileLoaderV1() {}
    FileLoaderV1(const FileLoaderV1&) = delete;
    FileLoaderV1& operator=(const FileLoaderV1&) = delete;

    // 0, or KLIB_E_FAIL with the reason in errorText: the system's reason when the file cannot be
    // opened or read ("Not a regular file." for a FIFO, socket or device), else "Different kind
    // of data." or "Version error.".
    [[nodiscard]] kerr_t loadFile(const QString& path, QString& errorText);
    // Applies one "tarn" element's parameters to the slot; 0 or KLIB_E_FAIL with the reason.
    [[nodiscard]] kerr_t searchV1ParamAndSet(u32 slot, const QDomElement& tarnElement, QString& errorText);
    // A slot with a connection must hold a model of types 1 to 4; one without gets "Tarn-A" when
    // it holds none of them. 0, else KLIB_E_FAIL or the mount's failure.
    [[nodiscard]] kerr_t setupModel(u32 slot);
    // Types 1 to 4: "Tarn-A", "Tarn-B", "Tarn-C", "Tarn-E".
    static bool isCompatibleModel(int modelType);

private:
    Hlvd::HlvdObject& m_document;
};
