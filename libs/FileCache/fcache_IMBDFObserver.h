#pragma once
// Progress and error reports of long MBDF reads, writes and extractions. Called synchronously on
// the working thread.
#include "KLIB/ktypes.h"

namespace FILECACHE {

class IMBDFObserver {
public:
    enum ProgressType : u32 {
        PROGRESS_READING = 0,
        PROGRESS_WRITING = 1 // also extracting
    };

    virtual ~IMBDFObserver() = default;
    virtual void onMBDFProgressChanged(ProgressType type, u32 current, u32 total, const char* path, const char* text,
                                       bool finished) = 0;
    virtual void onMBDFErrorOccurred(ProgressType type, const char* path, u32 code) = 0;
};

// Stands in when a caller passes no observer.
class DummyMBDFObserver : public IMBDFObserver {
public:
    void onMBDFProgressChanged(ProgressType, u32, u32, const char*, const char*, bool) override {}
    void onMBDFErrorOccurred(ProgressType, const char*, u32) override {}

    static DummyMBDFObserver& instance()
    {
        static DummyMBDFObserver observer;
        return observer;
    }
};

} // namespace FILECACHE
