/*
 * Drives one rack's update as a state machine over a table that gives each step its log text,
 * tries, time per try and error code. A kick judges the current step from what the connection has
 * gathered; the verdict repeats the request, enters the next step or turns to the disconnect step.
 * Entering a step loads its tries, and a try restarts the one step timer. Initialize has to come
 * first, then GetReady lets the kicks run; the chain halts itself at the waiting step until Start,
 * and again at the end step. m_running gates both the kicks and the transfer work.
 */
#include "fwupdate/mfu/HlvdMfuSequence.h"

#include "AppLog/hlvdLogger.h"
#include "KLIB/klib_status.h"

#include <cstring>
#include <string>

namespace {

struct StepRow {
    const char* log; // null: the log stays as it is
    // Counts the first request too: 4 means one request and up to three repeats.
    s32 tries;
    // Time for one try, not for the whole step: an unanswered model check gives up after about 4 x
    // 1000 ms.
    u32 timeoutMs;
    // When false, giving the step up leaves m_error alone, so a failed disconnect keeps the code
    // of the step that failed before it.
    bool hasError;
    u32 error;
};

// Indexed by STEP value, so the rows must stay in the order of that enum, with one row for each
// step.
const StepRow kSteps[] = {
    {nullptr, 1, 1000, false, 0},
    {"STEP 1 : Connect ", 4, 1000, true, MFU_SEQUENCE_ERR_CONNECTION},
    {"STEP 2 : Model Check", 4, 1000, true, MFU_SEQUENCE_ERR_GET_INFO},
    {"STEP 3 : Version Check ", 4, 1000, true, MFU_SEQUENCE_ERR_GET_INFO},
    {"STEP 4 : Protocol Check ", 4, 1000, true, MFU_SEQUENCE_ERR_GET_INFO},
    {"STEP 5 : STOP! Waiting For RUN", 1, 1000, false, 0},
    {"STEP 6 : Erace ", 1, 60000, true, MFU_SEQUENCE_ERR_ERASE},
    {"STEP 7 : Transfer / Update ", 1, 300000, true, MFU_SEQUENCE_ERR_TRANSFER},
    {"STEP 8 : State Check ", 10, 1000, true, MFU_SEQUENCE_ERR_GET_INFO},
    {"STEP 9 : Disconnect ", 1, 1000, false, 0},
    {"STEP 10 : End ", 1, 1000, false, 0},
};

// The device types this sequence updates; the list ends with 0.
const MFU_DEVICE_TYPE kSupportedTypes[] = {MFU_DEVICE_TYPE_H_SERIES, MFU_DEVICE_TYPE_TARN_2, MFU_DEVICE_TYPE_STROM_A,
                                           MFU_DEVICE_TYPE_ILMAR_A, MFU_DEVICE_TYPE_NONE};

// A value past the end step gets the end row (11 reads row 10), so the index stays inside the
// table.
const StepRow& rowOf(HlvdMfuSequence::STEP step)
{
    return kSteps[step <= HlvdMfuSequence::STEP_END ? step : HlvdMfuSequence::STEP_END];
}

// Cuts the text to len - 1 characters and always terminates it: with len 8, "STEP 1 : Connect "
// becomes "STEP 1 ". The check for len 0 must come first, since len - 1 would wrap around.
s32 copyOut(char* out, u32 len, const char* text)
{
    if (out == nullptr || len == 0) {
        return KLIB_E_FAIL_S32;
    }
    const size_t length = strnlen(text, len - 1);
    std::memcpy(out, text, length);
    out[length] = '\0';
    return 0;
}

} // namespace

// Stops at the first setter that fails, before m_initialized is set, so the kicks of a new
// sequence stay without effect. On success the sequence stands at the build step but does not run
// yet.
s32 HlvdMfuSequence::Initialize(MFUTaskWakeupIF* wakeup, u8 row, const char* ownAddress, const char* rackAddress,
                                const char* filePath, MFU_DEVICE_TYPE fileType, const char* fileVersion)
{
    if (m_connection.setMyIPAddress(ownAddress) < 0 || m_connection.setTargetIPAddress(rackAddress) < 0 ||
        m_connection.setFirmware(filePath, fileType, fileVersion) < 0 ||
        m_connection.setWakeupInterface(wakeup, row) < 0) {
        return KLIB_E_FAIL_S32;
    }
    m_initialized = true;
    m_step = STEP_BUILD;
    m_triesLeft = 1;
    const s32 built = m_connection.Build();
    const u32 timer = oswrap_svcStartOneshotTimerMs(&m_stepTimer, rowOf(STEP_BUILD).timeoutMs);
    // The OR keeps the sign bit of either status, so the result is negative when one of the two
    // is.
    return built | static_cast<s32>(timer);
}

s32 HlvdMfuSequence::GetReady()
{
    if (m_step != STEP_BUILD) {
        return KLIB_E_FAIL_S32;
    }
    m_running = true;
    return 0;
}

// Accepted only at the waiting step; the next kick then judges that step as done and enters the
// erase step.
s32 HlvdMfuSequence::Start()
{
    if (m_step != STEP_WAIT_RUN) {
        return KLIB_E_FAIL_S32;
    }
    m_running = true;
    return 0;
}

s32 HlvdMfuSequence::Stop()
{
    if (!m_running) {
        return KLIB_E_FAIL_S32;
    }
    m_running = false;
    return 0;
}

// Outside the transfer step there is nothing to drive, and that is no error: the answer is 0.
s32 HlvdMfuSequence::DriveMfu()
{
    if (!m_initialized || !m_running || m_step != STEP_TRANSFER) {
        return 0;
    }
    return m_connection.driveTransferring();
}

MFU_SEQUENCE_EVENT HlvdMfuSequence::ExecSequencer()
{
    if (!m_initialized || !m_running) {
        return MFU_SEQUENCE_EVENT_NONE;
    }
    const STEP before = m_step;
    bool entered = false;
    switch (step_judge(m_step)) {
    case JUDGE_RETRY:
        step_try(m_step);
        break;
    case JUDGE_ADVANCE:
        // At the end step nextStep_OK enters nothing, so the finish is not reported a second time.
        entered = before < STEP_END;
        nextStep_OK();
        break;
    case JUDGE_GIVE_UP:
        entered = true;
        nextStep_NG();
        break;
    default:
        break;
    }
    if (entered && m_step == STEP_WAIT_RUN) {
        return MFU_SEQUENCE_EVENT_WAITING_START;
    }
    if (entered && m_step == STEP_END) {
        return MFU_SEQUENCE_EVENT_FINISHED;
    }
    if (m_step == STEP_TRANSFER) {
        const u8 percentage = m_connection.protocol().getTransferPercentage();
        // Reports a percentage only when it differs from the last one, so kicks between two
        // changes stay silent.
        if (percentage != m_transferPercentage) {
            m_transferPercentage = percentage;
            return MFU_SEQUENCE_EVENT_TRANSFER_PROGRESS;
        }
    }
    return MFU_SEQUENCE_EVENT_NONE;
}

void HlvdMfuSequence::nextStep_OK()
{
    if (m_step >= STEP_END) {
        m_running = false;
        return;
    }
    // Relies on the STEP values being consecutive.
    enterNewStep(static_cast<STEP>(m_step + 1));
}

// Steps that may have a connection go through the disconnect step; a failure in the build or
// disconnect step itself goes straight to the end.
void HlvdMfuSequence::nextStep_NG()
{
    if (m_step >= STEP_CONNECT && m_step <= STEP_STATE_CHECK) {
        enterNewStep(STEP_DISCONNECT);
        return;
    }
    if (m_step >= STEP_END) {
        m_running = false;
    }
    enterNewStep(STEP_END);
}

// Sets the step and its tries before the first request goes out, because the next verdict counts
// against them. The waiting and end steps clear m_running here, which is what halts the chain.
void HlvdMfuSequence::enterNewStep(STEP step)
{
    m_step = step;
    const StepRow& row = rowOf(step);
    m_triesLeft = row.tries;
    if (step == STEP_BUILD) {
        (void)m_connection.Build();
    }
    if (row.log != nullptr) {
        (void)setSequenceLog(row.log);
    }
    if (step == STEP_WAIT_RUN || step == STEP_END) {
        m_running = false;
    }
    if (step == STEP_END) {
        // A rack serves one host at a time: a connection left open would hold it.
        m_connection.closeLink();
    }
    step_try(step);
}

// The request's status is dropped on purpose of the flow: a request that failed shows up in the
// next verdicts, as a missing answer or an unchanged connection state.
void HlvdMfuSequence::step_try(STEP step)
{
    (void)oswrap_svcStartOneshotTimerMs(&m_stepTimer, rowOf(step).timeoutMs);
    switch (step) {
    case STEP_CONNECT:
        (void)m_connection.Connect();
        break;
    case STEP_MODEL_CHECK:
        (void)m_connection.askDeviceType();
        break;
    case STEP_VERSION_CHECK:
        (void)m_connection.askDeviceVersion();
        break;
    case STEP_PROTOCOL_CHECK:
        (void)m_connection.askAvailableTransferProtocol();
        break;
    case STEP_ERASE:
        (void)m_connection.eraseFirmware();
        break;
    case STEP_TRANSFER:
        (void)m_connection.startTransfer();
        break;
    case STEP_STATE_CHECK:
        (void)m_connection.askUpdateState();
        break;
    case STEP_DISCONNECT:
        (void)m_connection.Disconnect();
        break;
    default:
        break;
    }
}

// Uses up one try. With 4 tries the count goes 3, 2, 1 with a retry each time, then 0: the step's
// error code is stored and the step given up.
HlvdMfuSequence::JUDGE HlvdMfuSequence::takeTry(STEP step)
{
    --m_triesLeft;
    if (m_triesLeft > 0) {
        return JUDGE_RETRY;
    }
    const StepRow& row = rowOf(step);
    if (row.hasError) {
        m_error = row.error;
    }
    return JUDGE_GIVE_UP;
}

HlvdMfuSequence::JUDGE HlvdMfuSequence::giveUpNow(STEP step)
{
    // One try left makes takeTry count down to 0, so the error code is recorded in the same way as
    // after the last try.
    m_triesLeft = 1;
    return takeTry(step);
}

bool HlvdMfuSequence::answerImpossible(STEP step)
{
    if (m_connection.isLinkLost()) {
        return true;
    }
    // An aborted transfer sets no failure bit, and the aborted protocol reads nothing more.
    return step == STEP_TRANSFER && m_connection.protocol().getUpdateState() == UPDATE_STATE_ABORTED;
}

// A running timer costs no try; only when the time is reached does the step lose one.
HlvdMfuSequence::JUDGE HlvdMfuSequence::atTimeout(STEP step)
{
    if (oswrap_svcCheckOneshotTimerMs(&m_stepTimer) != OSWRAP_TIMER_TIME_REACHED) {
        return JUDGE_WAIT;
    }
    return takeTry(step);
}

u32 HlvdMfuSequence::resultOf(STEP step)
{
    FirmwareUpdateProtocol& protocol = m_connection.protocol();
    switch (step) {
    case STEP_MODEL_CHECK:
        return protocol.getResultOfModelName();
    case STEP_VERSION_CHECK:
        return protocol.getResultOfVersion();
    case STEP_PROTOCOL_CHECK:
        return protocol.getResultOfProtocol();
    case STEP_ERASE:
        return protocol.getResultOfErase();
    case STEP_TRANSFER:
        return protocol.getResultOfTransfer();
    default:
        return protocol.getResultOfUpdateState();
    }
}

// Result 0 means no answer yet, and 2 costs a try at once without waiting for the timer. Other
// results count as an answer, which some steps still examine.
HlvdMfuSequence::JUDGE HlvdMfuSequence::judgeAnswer(STEP step, u32 result)
{
    if (result == 0) {
        // A lost link matters only while the answer is missing; a result that arrived before the
        // rack closed is still used.
        return answerImpossible(step) ? giveUpNow(step) : atTimeout(step);
    }
    if (result == 2) {
        return takeTry(step);
    }
    switch (step) {
    case STEP_MODEL_CHECK: {
        const u32 fits = m_connection.cmpDeviceType(kSupportedTypes);
        // A type that does not fit (1) costs a try at once; a comparison that could not be made
        // (4) waits for the timer.
        return fits == 0 ? JUDGE_ADVANCE : fits == 1 ? takeTry(step) : atTimeout(step);
    }
    // No comparison result stops the update here: an older file only sets m_fileIsNewer to -1.
    // Versions of different families (1) count as newer, like a greater text (2).
    case STEP_VERSION_CHECK:
        switch (m_connection.cmpVersion()) {
        case 0:
            m_fileIsNewer = 0;
            return JUDGE_ADVANCE;
        case 1:
        case 2:
            m_fileIsNewer = 1;
            return JUDGE_ADVANCE;
        case 3:
            m_fileIsNewer = -1;
            return JUDGE_ADVANCE;
        default:
            return atTimeout(step);
        }
    case STEP_PROTOCOL_CHECK:
        return m_connection.setTransferProtocol() >= 0 ? JUDGE_ADVANCE : takeTry(step);
    case STEP_STATE_CHECK:
        // A rack that answers but is not ready costs one of the ten tries straight away, and the
        // question is sent again in the same kick.
        return m_connection.protocol().deviceIsReady() ? JUDGE_ADVANCE : takeTry(step);
    default:
        return JUDGE_ADVANCE;
    }
}

HlvdMfuSequence::JUDGE HlvdMfuSequence::step_judge(STEP step)
{
    switch (step) {
    case STEP_BUILD:
    case STEP_WAIT_RUN:
        return JUDGE_ADVANCE;
    case STEP_CONNECT: {
        const CONNECTION_STATE state = m_connection.getConnectionState();
        if (state == CONNECTION_STATE_CONNECTED) {
            return JUDGE_ADVANCE;
        }
        // Any state but connecting means that the attempt did not get under way, so waiting for
        // the timer would gain nothing.
        return state == CONNECTION_STATE_CONNECTING ? atTimeout(step) : takeTry(step);
    }
    case STEP_DISCONNECT: {
        const CONNECTION_STATE state = m_connection.getConnectionState();
        if (state == CONNECTION_STATE_INITIALIZED) {
            return JUDGE_ADVANCE;
        }
        // This step has a single try: a refused disconnect gives up here, and the end step then
        // closes the link.
        return state == CONNECTION_STATE_DISCONNECTING ? atTimeout(step) : takeTry(step);
    }
    case STEP_MODEL_CHECK:
    case STEP_VERSION_CHECK:
    case STEP_PROTOCOL_CHECK:
    case STEP_ERASE:
    case STEP_TRANSFER:
    case STEP_STATE_CHECK:
        return judgeAnswer(step, resultOf(step));
    default:
        m_running = false;
        return JUDGE_ADVANCE;
    }
}

s32 HlvdMfuSequence::copySequenceLog(char* out, u32 len) const
{
    return copyOut(out, len, m_sequenceLog);
}

s32 HlvdMfuSequence::copyUpdateProtocolLog(char* out, u32 len) const
{
    return out == nullptr || len == 0 ? KLIB_E_FAIL_S32 : m_connection.copyUpdateProtocolLog(out, len);
}

s32 HlvdMfuSequence::copyTransferLog(char* out, u32 len) const
{
    return out == nullptr || len == 0 ? KLIB_E_FAIL_S32 : m_connection.copyTransferLog(out, len);
}

s32 HlvdMfuSequence::copyConnectionLog(char* out, u32 len) const
{
    return out == nullptr || len == 0 ? KLIB_E_FAIL_S32 : m_connection.copyConnectionLog(out, len);
}

// The application log gets the stored text, so both show the same cut at kLogMax characters.
s32 HlvdMfuSequence::setSequenceLog(const char* text)
{
    if (text == nullptr) {
        return KLIB_E_FAIL_S32;
    }
    (void)copyOut(m_sequenceLog, sizeof m_sequenceLog, text);
    // The steps a rack went through stay readable in the application log.
    const std::string line = std::string("[HlvdMfuSequence] ") + m_sequenceLog;
    hlvdLogger_addLog(line.c_str());
    return 0;
}
