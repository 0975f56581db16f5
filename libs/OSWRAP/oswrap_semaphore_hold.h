#pragma once
// Holds a task-layer semaphore for a scope. held() is false when it could not be taken (id 0,
// or the layer does not run); the destructor releases only what was taken.
#include "KLIB/klib_cfg.h"
#include "OSWRAP/oswrap.h"

class OswrapSemaphoreHold {
public:
    explicit OswrapSemaphoreHold(OSWRAP_ID id) : id_(id), held_(id != 0 && oswrap_WaiSem(id) == OSWRAP_E_OK) {}
    ~OswrapSemaphoreHold()
    {
        if (held_) {
            KLIB_CHECK_LOCK(oswrap_SigSem(id_));
        }
    }
    OswrapSemaphoreHold(const OswrapSemaphoreHold&) = delete;
    OswrapSemaphoreHold& operator=(const OswrapSemaphoreHold&) = delete;
    bool held() const { return held_; }

private:
    OSWRAP_ID id_;
    bool held_;
};
