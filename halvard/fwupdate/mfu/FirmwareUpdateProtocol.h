#pragma once
// The host side of the rack's text update protocol (TCP 49552). Commands go out as "\r%s\r";
// the rack answers each with one line beginning "OK" or "ERROR" and may push "PUSH updatestate"
// lines; its text is cut into lines at runs of CR and LF. After "update fileput xmodem-1k" the
// stream belongs to the XMODEM transferer until the rack's next answer line.
//
// What the answers carry is kept with one result bit per command; the update state is the
// host's view of the rack's update. Every operation runs on the update task's thread.
//
// During the transfer the rack's text (printable bytes and line ends) goes to the line store and
// never to the sender, but for 'C', the receiver's start request. A line that
// holds "ERROR" ends the transfer at once, one that holds "OK" once the EOT is out (what garbled
// bytes stand in front of the word is dropped). Other lines are only counted.
// After a cancel ended the sender, whatever is no text in front of the closing line (the rest of a
// cancel, answers, garbled bytes), however much of it, is skipped, and 30 s of silence without the
// line abort the update. "ERROR COMMAND" to the state question (a stray EOT in front of it made a
// line of its own) sets the failure bit without aborting the update, so that the question can be
// asked again.
//
// The rack's bytes are outside input: lines are cut with the byte reader and never read beyond
// their end. A line over 1023 characters is handled as its first 1023 (the rest is dropped with
// a log line); 10000 bytes without a line end are dropped with a log line up to the next line
// end; a protocol name over 31 characters is skipped like an unknown one.
#include "KLIB/klib_status.h"
#include "KLIB/oswrap_timer.h"
#include "fwupdate/mfu/ITransferProtocol.h"
#include "fwupdate/mfu/mfu_xmodem.h"
#include "vcom/IVCom.h"

enum CMD_TYPE : u32 {
    CMD_TYPE_NONE = 0,
    CMD_TYPE_GET_PROTOCOL = 1,
    CMD_TYPE_GET_PRODUCTNAME = 2,
    CMD_TYPE_GET_VERSION = 3,
    CMD_TYPE_GET_UPDATESTATE = 4,
    CMD_TYPE_ERASE = 5,
    CMD_TYPE_FILEPUT = 6,
    CMD_TYPE_START_WRITE = 7,
    CMD_TYPE_REBOOT = 8,
    CMD_TYPE_END = 9, // ends the command table
};

enum UPDATE_STATE : u32 {
    UPDATE_STATE_INIT = 0,
    UPDATE_STATE_READY = 1,
    UPDATE_STATE_ABORTED = 2,
    UPDATE_STATE_ERASING = 3,
    UPDATE_STATE_TRANSFERING = 4,
    UPDATE_STATE_WRITING = 5,
    UPDATE_STATE_REBOOTING = 6,
};

// The rack's own state codes ("update get updatestate").
enum : u32 {
    RACK_STATE_UNKNOWN = 0,
    RACK_STATE_READY = 1,
    RACK_STATE_READY_REQBOOT = 2,
    RACK_STATE_READY_REQPOWERCYCLE = 3,
    RACK_STATE_BUSY_SELF = 4,
    RACK_STATE_BUSY_OTHER = 5,
    RACK_STATE_FAIL = 6,
    RACK_STATE_FAIL_REQBOOT = 7,
    RACK_STATE_FAIL_REQPOWERCYCLE = 8,
    RACK_STATE_FAIL_REQSERVICE = 9,
};

// Result bits.
enum : u32 {
    MFU_RESULT_PROTOCOL = 1u << 0,
    MFU_RESULT_PRODUCTNAME = 1u << 1,
    MFU_RESULT_VERSION = 1u << 2,
    MFU_RESULT_UPDATESTATE = 1u << 3,
    MFU_RESULT_ERASE = 1u << 4,
    MFU_RESULT_TRANSFER = 1u << 5,
    MFU_RESULT_START_WRITE = 1u << 6,
    MFU_RESULT_WRITE = 1u << 7,
    MFU_RESULT_REBOOT = 1u << 8,
    MFU_RESULT_FAILURE = 1u << 31,
};

const s32 MFU_E_TRANSFER_ABORTED = static_cast<s32>(0x80000002u);

struct MfuCommandSet {
    CMD_TYPE code;
    const char* logName; // empty for commands the log does not name
    const char* text;
};

class FirmwareUpdateProtocol : public ITransfererCallback {
public:
    static const u32 kReceiveBufferSize = 10000;
    static const u32 kLineMax = 1023;
    static const u32 kProtocolNameMax = 31;
    static const u32 kListMax = 255; // protocol list and product name
    static const u32 kVersionMax = 16;
    static const u32 kVersionMin = 5;  // shorter version texts are not kept
    static const u32 kPathLimit = 260; // paths must be shorter
    static const u32 kLogMax = 128;
    // Silence after the transfer's end that gives up waiting for the rack's closing line.
    static const u32 kClosingLineSilenceMs = 30000;

    FirmwareUpdateProtocol();
    ~FirmwareUpdateProtocol() override;
    FirmwareUpdateProtocol(const FirmwareUpdateProtocol&) = delete;
    FirmwareUpdateProtocol& operator=(const FirmwareUpdateProtocol&) = delete;

    // Set-up. The socket is the connection's (not owned); only receive and send are used.
    [[nodiscard]] s32 setSocket(VCOM::IVCom* socket);
    [[nodiscard]] s32 setFilePath(const char* path);
    [[nodiscard]] s32 setTransferProtocol();
    [[nodiscard]] s32 buildTransferer();
    [[nodiscard]] s32 setTransferer(ITransferProtocol* transferer);

    // Commands and answers.
    [[nodiscard]] s32 sendCommand(CMD_TYPE command);
    [[nodiscard]] s32 analyzeAnswer();
    bool isBusy();
    bool deviceIsReady() const { return m_rackState == RACK_STATE_READY; }

    u32 getResultOfProtocol() { return getResultCommon(MFU_RESULT_PROTOCOL); }
    u32 getResultOfModelName() { return getResultCommon(MFU_RESULT_PRODUCTNAME); }
    u32 getResultOfVersion() { return getResultCommon(MFU_RESULT_VERSION); }
    u32 getResultOfUpdateState() { return getResultCommon(MFU_RESULT_UPDATESTATE); }
    u32 getResultOfErase() { return getResultCommon(MFU_RESULT_ERASE); }
    u32 getResultOfTransfer() { return getResultCommon(MFU_RESULT_TRANSFER); }
    u32 getResultOfStartWriting() { return getResultCommon(MFU_RESULT_START_WRITE); }
    u32 getResultOfWrite() { return getResultCommon(MFU_RESULT_WRITE); }
    // 2 when the failure bit is set (which it clears), else 1 when a bit of the mask is set, else 0.
    u32 getResultCommon(u32 mask);

    [[nodiscard]] s32 getTargetDeviceType(char* out, u32 len) const;
    [[nodiscard]] s32 getTargetVersion(char* out, u32 len) const;
    [[nodiscard]] s32 setTargetDeviceType(const char* text);
    [[nodiscard]] s32 setTargetVersion(const char* text);
    u8 getWritePercentage() const { return m_writePercentage; }
    u8 getTransferPercentage() const;
    u32 getNoAckTimeInWriting();
    [[nodiscard]] s32 copyUpdateProtocolLog(char* out, u32 len) const;
    [[nodiscard]] s32 copyTransferLog(char* out, u32 len) const;

    // ITransfererCallback, for the transferer.
    [[nodiscard]] s32 sendData(const u8* data, u32 len) override;
    [[nodiscard]] s32 getReceivedData(u8* buffer, u32 max, u32& got) override;

    static const MfuCommandSet* getCommandSet(CMD_TYPE command);
    // Cuts the next line off `remaining` bytes at `cursor`: false without a line end; else the
    // line (at most lineSize - 1 characters, terminated; cut shows whether it was longer) and the
    // cursor and count moved past the whole run of CR and LF.
    static bool getOneLine(char* line, u32 lineSize, bool* cut, const u8*& cursor, u32& remaining);
    void clearInformation(CMD_TYPE command);
    // Always 0.
    s32 analyzeOtherMessage(const char*, UPDATE_STATE) { return 0; }
    [[nodiscard]] s32 setUpdateState(UPDATE_STATE state);
    void setState(CMD_TYPE command);

    UPDATE_STATE getUpdateState() const { return m_updateState; }
    u32 getRackState() const { return m_rackState; }
    u32 getResultBits() const { return m_resultBits; }
    bool isAsking() const { return m_isAsking; }
    CMD_TYPE getLastCommand() const { return m_lastCommand; }
    const char* getProtocolList() const { return m_protocolList; }
    ITransferProtocol* getTransferer() const { return m_transferer; }

private:
    [[nodiscard]] s32 proceedTransfering();
    [[nodiscard]] s32 analyzeAnswer_Asking();
    [[nodiscard]] s32 handleLine(const char* line);
    [[nodiscard]] s32 analyzeOkMessage(const char* parameter, UPDATE_STATE state);
    // Always 0.
    s32 analyzeNgMessage(const char* reason, UPDATE_STATE state);
    [[nodiscard]] s32 analyzeDeviceState(const char* text);
    void setProtocolLog(const char* text);
    void setTransferLog(const char* text);
    void clearAsking();
    void replaceTransferer(ITransferProtocol* transferer);
    // The rack's text read during the transfer, kept for its lines.
    void keepText(u8 byte);
    // The complete lines of the kept text while the sender runs: an answer among them ends the
    // transfer.
    [[nodiscard]] s32 takeTransferLines();
    // The transferer's state as the transfer log last told it.
    void logTransferState(u32 state);

    u32 m_resultBits = 0;
    UPDATE_STATE m_updateState = UPDATE_STATE_INIT;
    ITransferProtocol* m_transferer = nullptr;
    u32 m_rackState = RACK_STATE_UNKNOWN;
    u8 m_writePercentage = 0;
    VCOM::IVCom* m_socket = nullptr;
    bool m_isAsking = false;
    CMD_TYPE m_lastCommand = CMD_TYPE_NONE;
    char m_protocolList[kListMax + 1] = {};
    char m_productName[kListMax + 1] = {};
    char m_version[kVersionMax + 1] = {};
    char m_filePath[kPathLimit] = {};
    char m_protocolLog[kLogMax + 1] = {};
    char m_transferLog[kLogMax + 1] = {};
    u8 m_receiveBuffer[kReceiveBufferSize + 1] = {};
    u32 m_receiveKept = 0;
    bool m_dropToLineEnd = false; // the rest of an overlong run is dropped up to its line end
    u32 m_loggedTransferState = TRANSFER_STATE_MADE;
    u32 m_otherLines = 0;      // lines of the rack's text during the transfer that were no answer
    bool m_answerKept = false; // the store holds the rack's answer line: nothing more is read for now
    T_OSWRAP_TIMER m_noAnswerTimer = {};
    T_OSWRAP_TIMER m_closingLineTimer = {};
};
