#pragma once
// One rack's firmware update as a fixed chain of ten steps on its own update connection:
// connect, model check, version check, protocol choice, wait for the start, erase, transfer,
// state check, disconnect, end. The engine kicks it every 100 ms (ExecSequencer); each kick
// judges the current step from the rack's answers and advances, waits, tries the step again or
// gives up (to the disconnect step, with the step's error code). A step whose answer can no
// longer come (the rack closed the connection, or the transfer aborted) gives up at once; the
// end step closes a connection that the disconnect step could not.
//
// Everything runs on the update task, except GetReady, Start, getFileIsNewer and getVersion,
// which the engine makes for the GUI thread under the task's semaphore.
#include "KLIB/oswrap_timer.h"
#include "fwupdate/mfu/MfuInterfaces.h"
#include "fwupdate/mfu/ModelFirmwareUpdate.h"

class HlvdMfuSequence : public IMfuSequence {
public:
    enum STEP : u32 {
        STEP_BUILD = 0,
        STEP_CONNECT = 1,
        STEP_MODEL_CHECK = 2,
        STEP_VERSION_CHECK = 3,
        STEP_PROTOCOL_CHECK = 4,
        STEP_WAIT_RUN = 5,
        STEP_ERASE = 6,
        STEP_TRANSFER = 7,
        STEP_STATE_CHECK = 8,
        STEP_DISCONNECT = 9,
        STEP_END = 10,
    };
    enum JUDGE : u32 {
        JUDGE_WAIT = 0,
        JUDGE_ADVANCE = 1,
        JUDGE_RETRY = 2,
        JUDGE_GIVE_UP = 3,
    };
    static const u32 kLogMax = 128;

    HlvdMfuSequence() = default;
    ~HlvdMfuSequence() override = default;
    HlvdMfuSequence(const HlvdMfuSequence&) = delete;
    HlvdMfuSequence& operator=(const HlvdMfuSequence&) = delete;

    [[nodiscard]] s32 Initialize(MFUTaskWakeupIF* wakeup, u8 row, const char* ownAddress, const char* rackAddress,
                                 const char* filePath, MFU_DEVICE_TYPE fileType, const char* fileVersion) override;
    [[nodiscard]] s32 GetReady() override;
    [[nodiscard]] s32 Start() override;
    [[nodiscard]] s32 Stop();
    [[nodiscard]] s32 runCallback() override { return m_connection.runCallback(); }
    [[nodiscard]] s32 DriveMfu() override;
    MFU_SEQUENCE_EVENT ExecSequencer() override;
    u32 getError() const override { return m_error; }
    [[nodiscard]] s32 getFileIsNewer() const override { return m_fileIsNewer; }
    [[nodiscard]] s32 getVersion(char* out, u32 len) const override { return m_connection.getVersion(out, len); }
    u8 getTransferProgress() const override { return m_transferPercentage; }
    u8 getWriteProgress() const override { return 0; }

    [[nodiscard]] s32 copySequenceLog(char* out, u32 len) const;
    [[nodiscard]] s32 copyUpdateProtocolLog(char* out, u32 len) const;
    [[nodiscard]] s32 copyTransferLog(char* out, u32 len) const;
    [[nodiscard]] s32 copyConnectionLog(char* out, u32 len) const;
    [[nodiscard]] s32 setSequenceLog(const char* text);

    void enterNewStep(STEP step);
    JUDGE step_judge(STEP step);
    void step_try(STEP step);
    // The advance and give-up transitions outside a kick.
    void nextStep_OK();
    void nextStep_NG();

    STEP getStep() const { return m_step; }
    bool isRunning() const { return m_running; }
    ModelFirmwareUpdate& connection() { return m_connection; }

private:
    JUDGE takeTry(STEP step);
    JUDGE atTimeout(STEP step);
    JUDGE judgeAnswer(STEP step, u32 result);
    u32 resultOf(STEP step);
    // Gives the step up without its remaining tries: nothing more can answer it.
    JUDGE giveUpNow(STEP step);
    // Whether the step's answer can no longer come.
    bool answerImpossible(STEP step);

    STEP m_step = STEP_BUILD;
    u32 m_error = MFU_SEQUENCE_ERR_NONE;
    ModelFirmwareUpdate m_connection;
    bool m_initialized = false;
    bool m_running = false;
    s32 m_fileIsNewer = 1;
    s32 m_triesLeft = 0;
    char m_sequenceLog[kLogMax + 1] = {};
    u8 m_transferPercentage = 0;
    T_OSWRAP_TIMER m_stepTimer = {};
};
