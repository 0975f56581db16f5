/*
 * Talks to a rack in text lines over a socket: it sends one command, then turns the answers into
 * result bits, stored texts and an update state. sendCommand records the command and sets the
 * state; analyzeAnswer, called again and again, reads lines and passes them to handleLine, which
 * interprets an OK by state and last command. During a file transfer the sender reads the socket
 * through getReceivedData, which sifts the rack's text into the same receive buffer. A socket must
 * be set before a command, and the file path and protocol list before setTransferProtocol.
 */
#include "fwupdate/mfu/FirmwareUpdateProtocol.h"

#include "AppLog/hlvdLogger.h"
#include "KLIB/kbytes.h"
#include "KLIB/klib_ctype.h"
#include "fwupdate/mfu/TransfererFactory.h"
#include "fwupdate/mfu/mfu_xmodem.h"
#include "vcom/VComTypes.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// getCommandSet searches this table by code and stops at the CMD_TYPE_END row, so new commands
// belong in front of it. The log name is filled for the commands that setState logs as open
// questions and empty for the others.
const MfuCommandSet kCommands[] = {
    {CMD_TYPE_GET_PROTOCOL, "CMD_TYPE_GET_PROTOCOL", "update get protocol"},
    {CMD_TYPE_GET_PRODUCTNAME, "CMD_TYPE_GET_PRODUCTNAME", "update get productname"},
    {CMD_TYPE_GET_VERSION, "CMD_TYPE_GET_VERSION", "update get version"},
    {CMD_TYPE_GET_UPDATESTATE, "CMD_TYPE_GET_UPDATESTATE", "update get updatestate"},
    {CMD_TYPE_ERASE, "", "update erase _flashrom"},
    {CMD_TYPE_FILEPUT, "", "update fileput xmodem-1k"},
    {CMD_TYPE_START_WRITE, "CMD_TYPE_START_WRITE", "update write"},
    {CMD_TYPE_REBOOT, "", "update reboot"},
    {CMD_TYPE_END, "", ""},
};

// setUpdateState indexes this table with the state's value, so a new state needs its name at the
// matching position.
const char* const kStateNames[] = {
    "UPDATE_STATE_INIT",        "UPDATE_STATE_READY",   "UPDATE_STATE_ABORTED",   "UPDATE_STATE_ERASING",
    "UPDATE_STATE_TRANSFERING", "UPDATE_STATE_WRITING", "UPDATE_STATE_REBOOTING",
};

// Rack state words, matched as prefixes in this order ("READY REQBOOT" before "READY").
struct RackStateWord {
    const char* word;
    u32 code;
    // Says where the write percentage comes from: FIXED_101 uses the text "101%", AFTER_WORD the
    // rack's own figure, and NONE leaves the stored value as it was.
    enum { NONE, FIXED_101, AFTER_WORD } percentage;
    u32 offset; // where the percentage text starts (the word and one separator)
};

// The offsets count the word and its separator: "BUSY SELF" has 9 characters, so in "BUSY SELF
// 45%" the percentage starts at 10. A longer word must stand before any shorter one that is its
// prefix, or it would not be reached.
const RackStateWord kRackStates[] = {
    {"READY REQBOOT", RACK_STATE_READY_REQBOOT, RackStateWord::FIXED_101, 0},
    {"READY REQPOWERCYCLE", RACK_STATE_READY_REQPOWERCYCLE, RackStateWord::FIXED_101, 0},
    {"READY", RACK_STATE_READY, RackStateWord::NONE, 0},
    {"BUSY SELF", RACK_STATE_BUSY_SELF, RackStateWord::AFTER_WORD, 10},
    {"BUSY OTHER", RACK_STATE_BUSY_OTHER, RackStateWord::AFTER_WORD, 11},
    {"FAIL REQBOOT", RACK_STATE_FAIL_REQBOOT, RackStateWord::NONE, 0},
    {"FAIL REQPOWERCYCLE", RACK_STATE_FAIL_REQPOWERCYCLE, RackStateWord::NONE, 0},
    {"FAIL REQSERVICE", RACK_STATE_FAIL_REQSERVICE, RackStateWord::NONE, 0},
    {"FAIL", RACK_STATE_FAIL, RackStateWord::NONE, 0},
};

const u32 kPercentageTextMax = 15;
// The application log takes lines of at most 1000 characters: a received line is shown cut.
const u32 kLoggedLineMax = 900;

bool isLineEnd(u8 byte)
{
    return byte == '\r' || byte == '\n';
}

// The rack's text: what its command reader writes, never an XMODEM answer.
bool isRackText(u8 value)
{
    return klib_isprint(value) != 0 || isLineEnd(value);
}

// What a receiver sends during a transfer: left in the stream in front of the rack's closing line
// (answers to resent packets, a racing sender's surplus answers by the thousand, the rest of a
// cancel: lrzsz's rx sends its CAN bytes with as many backspaces behind them, an answer garbled on
// the line), it is no part of that line, however much of it there is.
bool isTransferControl(u8 value)
{
    // Line ends are not printable either, so empty lines in front of the closing line are skipped
    // along with the control bytes.
    return klib_isprint(value) == 0 || value == XMODEM_CRC_REQUEST;
}

// Where the rack's answer word starts in `length` bytes of text: "ERROR" anywhere in the line (a
// line that says ERROR is an error, whatever else it says), else "OK" when it counts; null when
// there is none. "OK" is a word of its own, with no letter on either side: a console line's "LOOK"
// or "BROKEN" is no answer. Other bytes in front of the word were garbled on the line.
const char* answerIn(const char* text, size_t length, bool okCounts)
{
    // The whole text is searched for ERROR before OK is tried, so "OK ERROR" counts as an error.
    // The bound keeps the comparison inside the text, which has no terminator.
    for (size_t at = 0; at + 5 <= length; ++at) {
        if (std::memcmp(text + at, "ERROR", 5) == 0) {
            return text + at;
        }
    }
    if (!okCounts) {
        return nullptr;
    }
    for (size_t at = 0; at + 2 <= length; ++at) {
        // A receiver's 'C' in front is no letter of the rack's.
        const u8 before = at > 0 ? static_cast<u8>(text[at - 1]) : 0;
        const bool letterBefore = klib_isalpha(before) != 0 && before != XMODEM_CRC_REQUEST;
        const bool letterAfter = at + 2 < length && klib_isalpha(static_cast<u8>(text[at + 2])) != 0;
        if (text[at] == 'O' && text[at + 1] == 'K' && !letterBefore && !letterAfter) {
            return text + at;
        }
    }
    return nullptr;
}

bool startsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The field that starts `offset` characters into a text, empty when the text is shorter.
const char* fieldFrom(const char* text, u32 offset)
{
    // Without this check a bare "OK" read from offset 3 would start behind its terminator. At
    // exactly `offset` characters the result points at the terminator and is empty too.
    return strnlen(text, offset) < offset ? "" : text + offset;
}

// Copies at most size - 1 characters, always terminated.
void copyText(char* out, u32 size, const char* text)
{
    if (out == nullptr || size == 0) {
        return;
    }
    const size_t length = strnlen(text, size - 1);
    std::memcpy(out, text, length);
    out[length] = '\0';
}

void logLine(const char* prefix, const char* text)
{
    std::string line(prefix);
    line.append(text, strnlen(text, kLoggedLineMax));
    hlvdLogger_addLog(line.c_str());
}

// The number just before the first '%' of a percentage text; false when there is no '%'.
bool readPercentage(const char* text, u8* value)
{
    char field[kPercentageTextMax + 1];
    copyText(field, sizeof field, text);
    const char* percent = std::strchr(field, '%');
    if (percent == nullptr) {
        return false;
    }
    const char* digits = percent;
    // Walks back from the '%' over the digits: in "45% done" the sign is at index 2 and the digits
    // start at 0, which gives 45. A '%' with no digit in front counts as 0 and still answers true.
    while (digits > field && digits[-1] >= '0' && digits[-1] <= '9') {
        --digits;
    }
    u32 number = 0;
    for (const char* at = digits; at < percent; ++at) {
        number = number * 10 + static_cast<u32>(*at - '0');
        // Capping in every round keeps a long run of digits from overflowing: the largest value in
        // between is 255 * 10 + 9 = 2559. The result also fits the u8.
        if (number > 255) {
            number = 255;
        }
    }
    *value = static_cast<u8>(number);
    return true;
}

} // namespace

FirmwareUpdateProtocol::FirmwareUpdateProtocol()
{
    // The timer runs from construction on, so getNoAckTimeInWriting has something to read even
    // before the first write command.
    m_noAnswerTimer.state = OSWRAP_TIMER_STATE_FREERUN;
    (void)oswrap_svcStartFreerunTimerMs(&m_noAnswerTimer);
}

FirmwareUpdateProtocol::~FirmwareUpdateProtocol()
{
    // The sender belongs to this object; the socket does not and is left to whoever set it.
    delete m_transferer;
}

s32 FirmwareUpdateProtocol::setSocket(VCOM::IVCom* socket)
{
    if (socket == nullptr) {
        return KLIB_E_FAIL_S32;
    }
    m_socket = socket;
    // Bytes kept from an earlier connection are no answer on this one.
    m_receiveKept = 0;
    m_dropToLineEnd = false;
    m_answerKept = false;
    (void)oswrap_svcStopTimerMs(&m_closingLineTimer);
    // The state becomes READY whatever it was before, ABORTED included, so the new connection
    // accepts commands.
    return setUpdateState(UPDATE_STATE_READY);
}

s32 FirmwareUpdateProtocol::setFilePath(const char* path)
{
    // A path that is too long is refused and not cut, because a shortened path would name another
    // file.
    if (path == nullptr || strnlen(path, kPathLimit) >= kPathLimit) {
        return KLIB_E_FAIL_S32;
    }
    copyText(m_filePath, sizeof m_filePath, path);
    return 0;
}

void FirmwareUpdateProtocol::replaceTransferer(ITransferProtocol* transferer)
{
    // Setting the sender that is already held must not delete it; otherwise the member would point
    // at freed memory.
    if (m_transferer != transferer) {
        delete m_transferer;
    }
    m_transferer = transferer;
}

// Walks the rack's list of names separated by '|' and settles on the first one the factory can
// make a sender for. In "foo|bar" the first round copies "foo" and moves on to "bar". An empty
// list, or one without a usable name, gives KLIB_E_FAIL_S32, so the protocol question has to be
// answered first.
s32 FirmwareUpdateProtocol::setTransferProtocol()
{
    const char* cursor = m_protocolList;
    while (*cursor != '\0') {
        const char* bar = std::strchr(cursor, '|');
        const size_t length = bar != nullptr ? static_cast<size_t>(bar - cursor) : std::strlen(cursor);
        const char* next = bar != nullptr ? bar + 1 : cursor + length;
        // A name too long for the buffer is passed over and not cut, since the shortened name
        // could match another protocol.
        if (length > kProtocolNameMax) {
            cursor = next;
            continue;
        }
        char name[kProtocolNameMax + 1];
        std::memcpy(name, cursor, length);
        name[length] = '\0';
        // The cursor moves on before the checks below, whose `continue` would otherwise repeat the
        // same name without end.
        cursor = next;
        ITransferProtocol* transferer = TransfererFactory::createTransferer(name);
        if (transferer == nullptr) {
            continue;
        }
        if (m_updateState != UPDATE_STATE_READY) {
            delete transferer;
            continue;
        }
        // A path the sender cannot keep whole stops here, before anything is erased.
        if (transferer->setFilePath(m_filePath, kPathLimit) < 0 || transferer->setTransferFunc(this) < 0) {
            delete transferer;
            return KLIB_E_FAIL_S32;
        }
        // The sender held before is given up here, after the new one has accepted its path and
        // callback.
        replaceTransferer(transferer);
        return 0;
    }
    return KLIB_E_FAIL_S32;
}

s32 FirmwareUpdateProtocol::buildTransferer()
{
    return m_transferer != nullptr ? m_transferer->build() : KLIB_E_FAIL_S32;
}

// Ownership passes with replaceTransferer. A null sender or a state other than READY is refused
// before that, and the caller keeps the object; after a failure of the path or the callback it
// already belongs to this object and the caller must not delete it.
s32 FirmwareUpdateProtocol::setTransferer(ITransferProtocol* transferer)
{
    if (m_updateState != UPDATE_STATE_READY || transferer == nullptr) {
        return KLIB_E_FAIL_S32;
    }
    replaceTransferer(transferer);
    const s32 path = transferer->setFilePath(m_filePath, kPathLimit);
    if (path < 0) {
        return path;
    }
    const s32 callback = transferer->setTransferFunc(this);
    return callback < 0 ? callback : 0;
}

const MfuCommandSet* FirmwareUpdateProtocol::getCommandSet(CMD_TYPE command)
{
    for (const MfuCommandSet& row : kCommands) {
        if (row.code == CMD_TYPE_END) {
            break;
        }
        if (row.code == command) {
            return &row;
        }
    }
    return nullptr;
}

bool FirmwareUpdateProtocol::isBusy()
{
    // WRITING does not count as busy, because the rack is asked for its state while it writes.
    // INIT and ABORTED do, so no command goes out before a connection is set or after a failure.
    switch (m_updateState) {
    case UPDATE_STATE_READY:
    case UPDATE_STATE_WRITING:
        return false;
    case UPDATE_STATE_INIT:
        return true;
    case UPDATE_STATE_ERASING:
        hlvdLogger_addLog("device is busy because of : state is ERASING ");
        return true;
    case UPDATE_STATE_TRANSFERING:
        hlvdLogger_addLog("device is busy because of : state is TRANSFERRING ");
        return true;
    case UPDATE_STATE_REBOOTING:
        hlvdLogger_addLog("device is busy because of : state is REBOOTING ");
        return true;
    default:
        hlvdLogger_addLog("device is busy because of : state is OTHERS ");
        return true;
    }
}

s32 FirmwareUpdateProtocol::sendCommand(CMD_TYPE command)
{
    // This is just a note in the log: a question may be sent again while its answer is
    // outstanding. What refuses a command is isBusy.
    if (m_isAsking) {
        hlvdLogger_addLog("device is busy because of : m_IsAsking ");
    }
    if (isBusy()) {
        setProtocolLog("NG! Module Is Busy. ");
        return KLIB_E_FAIL_S32;
    }
    const MfuCommandSet* row = getCommandSet(command);
    if (row == nullptr) {
        setProtocolLog("NG! Wrong Command. ");
        return KLIB_E_FAIL_S32;
    }
    if (command == CMD_TYPE_FILEPUT && m_transferer == nullptr) {
        setProtocolLog("NG! Transfer Protocol Is Not Set. ");
        return KLIB_E_FAIL_S32;
    }
    char frame[128];
    // The carriage return in front closes whatever partial text stands on the rack's input line,
    // so the command starts on a line of its own, as in "\rupdate write\r".
    const int length = std::snprintf(frame, sizeof frame, "\r%s\r", row->text);
    const s32 sent = sendData(reinterpret_cast<const u8*>(frame), static_cast<u32>(length));
    // A negative status ends the update: in ABORTED, isBusy refuses every further command until
    // the state is set anew.
    if (sent < 0) {
        setProtocolLog("NG! Cannot Send Command ");
        (void)setUpdateState(UPDATE_STATE_ABORTED);
        return sent;
    }
    // The command is recorded and its old results cleared after the send has succeeded and before
    // an answer is read. A result bit seen later therefore belongs to this command.
    m_lastCommand = command;
    clearInformation(command);
    setState(command);
    return 0;
}

// Each command clears its own bits and text and no others, so the product name, for example, stays
// readable while the version is being asked for.
void FirmwareUpdateProtocol::clearInformation(CMD_TYPE command)
{
    switch (command) {
    case CMD_TYPE_GET_PROTOCOL:
        m_resultBits &= ~MFU_RESULT_PROTOCOL;
        m_protocolList[0] = '\0';
        break;
    case CMD_TYPE_GET_PRODUCTNAME:
        m_resultBits &= ~MFU_RESULT_PRODUCTNAME;
        m_productName[0] = '\0';
        break;
    case CMD_TYPE_GET_VERSION:
        m_resultBits &= ~MFU_RESULT_VERSION;
        m_version[0] = '\0';
        break;
    case CMD_TYPE_GET_UPDATESTATE:
        m_resultBits &= ~MFU_RESULT_UPDATESTATE;
        break;
    case CMD_TYPE_ERASE:
        m_resultBits &= ~MFU_RESULT_ERASE;
        break;
    case CMD_TYPE_FILEPUT:
        m_resultBits &= ~MFU_RESULT_TRANSFER;
        break;
    case CMD_TYPE_START_WRITE:
        // Writing has two results: the rack accepting the command and, later, the pushed OK at the
        // end. Both are cleared, and the wait for signs of progress starts from zero.
        m_resultBits &= ~(MFU_RESULT_START_WRITE | MFU_RESULT_WRITE);
        m_writePercentage = 0;
        (void)oswrap_svcStartFreerunTimerMs(&m_noAnswerTimer);
        break;
    case CMD_TYPE_REBOOT:
        m_resultBits &= ~MFU_RESULT_REBOOT;
        break;
    default:
        break;
    }
}

// A question sets m_isAsking and leaves the state alone; even the write command stays in READY
// until the rack's OK moves it to WRITING. Erase, file transfer and reboot change the state at
// once, which makes isBusy refuse other commands meanwhile.
void FirmwareUpdateProtocol::setState(CMD_TYPE command)
{
    switch (command) {
    case CMD_TYPE_GET_PROTOCOL:
    case CMD_TYPE_GET_PRODUCTNAME:
    case CMD_TYPE_GET_VERSION:
    case CMD_TYPE_GET_UPDATESTATE:
    case CMD_TYPE_START_WRITE: {
        m_isAsking = true;
        const MfuCommandSet* row = getCommandSet(command);
        logLine("m_isAsking TRUE : ", row != nullptr ? row->logName : "");
        break;
    }
    case CMD_TYPE_ERASE:
        (void)setUpdateState(UPDATE_STATE_ERASING);
        break;
    case CMD_TYPE_FILEPUT:
        // Log state, line counter and kept answer start afresh, so nothing from an earlier
        // transfer is taken for part of this one.
        m_loggedTransferState = TRANSFER_STATE_BUILT;
        m_otherLines = 0;
        m_answerKept = false;
        (void)oswrap_svcStopTimerMs(&m_closingLineTimer);
        (void)setUpdateState(UPDATE_STATE_TRANSFERING);
        break;
    case CMD_TYPE_REBOOT:
        (void)setUpdateState(UPDATE_STATE_REBOOTING);
        break;
    default:
        break;
    }
}

s32 FirmwareUpdateProtocol::setUpdateState(UPDATE_STATE state)
{
    // Guards the index into kStateNames; an out-of-range value leaves the state unchanged.
    if (state > UPDATE_STATE_REBOOTING) {
        return KLIB_E_FAIL_S32;
    }
    logLine("setUpdateState ", kStateNames[state]);
    m_updateState = state;
    return 0;
}

// Does one step of work per call, chosen by the update state, and is meant to be called
// repeatedly. While the sender is active it does the reading; analyzeAnswer_Asking must not run
// then, or the two would take each other's bytes from the socket.
s32 FirmwareUpdateProtocol::analyzeAnswer()
{
    switch (m_updateState) {
    case UPDATE_STATE_TRANSFERING:
        if (m_transferer != nullptr && !m_transferer->isEndOfTransfer()) {
            const s32 step = proceedTransfering();
            if (step < 0) {
                (void)setUpdateState(UPDATE_STATE_ABORTED);
                hlvdLogger_addLog("[ERROR] MFU Transfer Aborted!!! (probably cause by 30sec timeout)");
                return MFU_E_TRANSFER_ABORTED;
            }
            // The step above may have kept the rack's answer in the buffer, so it is looked at
            // right after.
            const s32 answered = takeTransferLines();
            // If the rack's line has moved the state on, its result counts; otherwise the sender's
            // step does.
            return m_updateState == UPDATE_STATE_TRANSFERING ? step : answered;
        }
        if (m_transferer != nullptr &&
            oswrap_svcCheckOneshotTimerMs(&m_closingLineTimer) == OSWRAP_TIMER_TIME_REACHED) {
            // The receiver's end was taken from its answers, but the rack never said how it ended:
            // the transfer's own silence limit ends the wait.
            (void)setUpdateState(UPDATE_STATE_ABORTED);
            hlvdLogger_addLog("[ERROR] MFU Transfer Aborted!!! (no closing line after 30sec of silence)");
            return MFU_E_TRANSFER_ABORTED;
        }
        return analyzeAnswer_Asking();
    case UPDATE_STATE_READY:
    case UPDATE_STATE_ERASING:
    case UPDATE_STATE_WRITING:
        return analyzeAnswer_Asking();
    // In INIT, ABORTED and REBOOTING nothing is read from the socket, and the answer is 0.
    default:
        return 0;
    }
}

// Lets the sender take one step and judges it by the state it is in afterwards. An aborted sender
// gives a failure even when the step itself returned a good status.
s32 FirmwareUpdateProtocol::proceedTransfering()
{
    const s32 pushed = m_transferer->pushTransfer();
    const u32 state = m_transferer->getState();
    logTransferState(state);
    switch (state) {
    case TRANSFER_STATE_FINISHED:
        m_isAsking = false;
        // Ended by the receiver's cancel: the rack's line says how, or 30 s of silence.
        (void)oswrap_svcStartOneshotTimerMs(&m_closingLineTimer, kClosingLineSilenceMs);
        return pushed;
    case TRANSFER_STATE_ABORTED:
        m_isAsking = false;
        return KLIB_E_FAIL_S32;
    default:
        return pushed;
    }
}

void FirmwareUpdateProtocol::logTransferState(u32 state)
{
    // Once per state, however many steps it lasts.
    if (state == m_loggedTransferState) {
        return;
    }
    m_loggedTransferState = state;
    switch (state) {
    case TRANSFER_STATE_EOT_WAITING:
        setTransferLog("[proceedTransfering] EOT Waiting...");
        break;
    case TRANSFER_STATE_FINISHED:
        setTransferLog("[proceedTransfering] Transfer Finished");
        break;
    case TRANSFER_STATE_ABORTED:
        setTransferLog("[proceedTransfering] Transfer Aborted");
        break;
    default:
        break;
    }
}

// Collects the rack's text during a transfer, one byte per call. A finished line is kept if it
// holds an answer word and is counted and dropped otherwise. With the EOT out, "##OK" and a
// carriage return find the answer at index 2: the count falls from 4 to 2, "OK" moves to the
// front, and the line end makes it 3.
void FirmwareUpdateProtocol::keepText(u8 byte)
{
    // The tail of an overlong line is swallowed up to and including its line end.
    if (m_dropToLineEnd) {
        m_dropToLineEnd = !isLineEnd(byte);
        return;
    }
    if (isLineEnd(byte)) {
        if (m_receiveKept == 0) {
            return; // the rest of a run of line ends
        }
        // Until the sender waits on its EOT the file is not complete, so an OK cannot be the
        // answer to it. ERROR counts at any time and can end the transfer early.
        const bool eotOut = m_transferer != nullptr && m_transferer->getState() == TRANSFER_STATE_EOT_WAITING;
        const char* kept = reinterpret_cast<const char*>(m_receiveBuffer);
        if (const char* answer = answerIn(kept, m_receiveKept, eotOut)) {
            // The line is kept from its answer word on: what stood in front was garbled.
            const u32 from = static_cast<u32>(answer - kept);
            m_receiveKept -= from;
            std::memmove(m_receiveBuffer, m_receiveBuffer + from, m_receiveKept);
            m_receiveBuffer[m_receiveKept++] = byte; // the buffer has room for one byte more
            m_answerKept = true;
            return;
        }
        ++m_otherLines;
        m_receiveKept = 0;
        return;
    }
    if (m_receiveKept == kReceiveBufferSize) {
        hlvdLogger_addLog("[FirmwareUpdateProtocol] 10000 bytes without a line end dropped");
        m_receiveKept = 0;
        m_dropToLineEnd = true;
        return;
    }
    m_receiveBuffer[m_receiveKept++] = byte;
}

s32 FirmwareUpdateProtocol::takeTransferLines()
{
    if (!m_answerKept) {
        return 0;
    }
    // The flag must fall before the line is handled, or getReceivedData would go on refusing to
    // read.
    m_answerKept = false;
    const u8* cursor = m_receiveBuffer;
    u32 remaining = m_receiveKept;
    char line[kLineMax + 1];
    bool cut = false;
    // This resets the count and not the bytes: the cursor still reads them, and nothing new is
    // received before getOneLine has copied the line.
    m_receiveKept = 0;
    if (!getOneLine(line, sizeof line, &cut, cursor, remaining)) {
        return 0;
    }
    if (m_otherLines > 0) {
        char counted[96];
        std::snprintf(counted, sizeof counted, "[FirmwareUpdateProtocol] %u other lines of text during the transfer",
                      static_cast<unsigned>(m_otherLines));
        hlvdLogger_addLog(counted);
        m_otherLines = 0;
    }
    // The line starts with the answer word, found when the line ended.
    logLine("[FirmwareUpdateProtocol] Received One Line : ", line);
    // The sender hears the outcome before handleLine changes the update state, so its last state
    // is logged first. The one caller has already checked that m_transferer is set.
    m_transferer->rackAnswered(std::strncmp(line, "OK", 2) == 0);
    logTransferState(m_transferer->getState());
    return handleLine(line);
}

// Takes one line and the whole run of line ends behind it: "OK 1\r\nREADY" gives "OK 1" and leaves
// the cursor at "READY". Without a line end it returns false and leaves cursor and remaining
// untouched, so the caller can keep the partial line. Text that starts with a line end gives an
// empty line first.
bool FirmwareUpdateProtocol::getOneLine(char* line, u32 lineSize, bool* cut, const u8*& cursor, u32& remaining)
{
    KLIB::ByteReader reader(cursor, remaining);
    size_t length = 0;
    while (reader.peekable(length, 1) && !isLineEnd(reader.peekU8(length))) {
        ++length;
    }
    if (length == reader.remaining()) {
        return false;
    }
    const u8* text = reader.take(length);
    while (reader.peekable(0, 1) && isLineEnd(reader.peekU8())) {
        reader.skip(1);
    }
    // With a lineSize of 1 nothing but the terminator is stored; this is how the tail of a dropped
    // line is skipped.
    const size_t kept = lineSize == 0 ? 0 : (length < lineSize - 1 ? length : lineSize - 1);
    if (lineSize != 0) {
        if (kept != 0) {
            std::memcpy(line, text, kept);
        }
        line[kept] = '\0';
    }
    if (cut != nullptr) {
        *cut = kept < length;
    }
    cursor = reader.current();
    remaining = static_cast<u32>(reader.remaining());
    return true;
}

// Appends what the socket has to the bytes kept from the last call, handles each complete line and
// keeps an unfinished one for the next call. The return value is the receive status until a line
// is handled, and then the result of the last line.
s32 FirmwareUpdateProtocol::analyzeAnswer_Asking()
{
    if (m_socket == nullptr) {
        return KLIB_E_FAIL_S32;
    }
    u32 got = 0;
    const u32 room = kReceiveBufferSize - m_receiveKept;
    const u32 before = m_receiveKept;
    s32 result = static_cast<s32>(m_socket->receive(m_receiveBuffer + before, room, got));
    // The clamp keeps the count within the buffer even if the socket reports more bytes than there
    // was room for.
    m_receiveKept += got < room ? got : room;
    if (m_updateState == UPDATE_STATE_TRANSFERING && got > 0) {
        (void)oswrap_svcStartOneshotTimerMs(&m_closingLineTimer, kClosingLineSilenceMs);
    }
    // The kept bytes hold no line end: only the new ones are searched, so a rack that trickles a
    // long line costs a pass over each byte once, not once per read.
    if (before > 0 && m_receiveKept < kReceiveBufferSize) {
        bool lineEnd = false;
        for (u32 at = before; at < m_receiveKept && !lineEnd; ++at) {
            lineEnd = isLineEnd(m_receiveBuffer[at]);
        }
        if (!lineEnd) {
            return result;
        }
    }
    const u8* cursor = m_receiveBuffer;
    u32 remaining = m_receiveKept;
    char line[kLineMax + 1];
    // An overlong line was dropped earlier and its end has not been seen yet. Text up to that end
    // is skipped; without one, everything just read goes and the flag stays set.
    if (m_dropToLineEnd && remaining > 0) {
        bool cut = false;
        if (getOneLine(line, 1, &cut, cursor, remaining)) {
            m_dropToLineEnd = false;
        } else {
            remaining = 0;
        }
    }
    while (remaining > 0) {
        // The state is looked at anew for every line, because handleLine may have ended the
        // transfer with the line before.
        if (m_updateState == UPDATE_STATE_TRANSFERING) {
            while (remaining > 0 && isTransferControl(*cursor)) {
                ++cursor;
                --remaining;
            }
            if (remaining == 0) {
                break;
            }
        }
        bool cut = false;
        if (!getOneLine(line, sizeof line, &cut, cursor, remaining)) {
            // A full buffer without a line end could not take another byte and would block all
            // further answers, so it is emptied and the rest of that line skipped.
            if (remaining >= kReceiveBufferSize) {
                hlvdLogger_addLog("[FirmwareUpdateProtocol] 10000 bytes without a line end dropped");
                m_dropToLineEnd = true;
                break;
            }
            // The unfinished line moves to the front so that the next read continues it; memmove
            // is needed because the two ranges may overlap.
            std::memmove(m_receiveBuffer, cursor, remaining);
            m_receiveKept = remaining;
            return result;
        }
        if (cut) {
            hlvdLogger_addLog("[FirmwareUpdateProtocol] Line over 1023 characters: the rest is dropped");
        }
        logLine("[FirmwareUpdateProtocol] Received One Line : ", line);
        result = handleLine(line);
    }
    // Reached when every byte has been handled or dropped.
    m_receiveKept = 0;
    return result;
}

// Sorts a line into OK, ERROR or other text, after removing a push prefix. In "PUSH updatestate
// OK" the prefix and its separators take 5 + 12 = 17 characters and "OK" remains; "PUSH OK" is
// read from offset 5.
s32 FirmwareUpdateProtocol::handleLine(const char* line)
{
    bool push = false;
    const char* rest = line;
    if (startsWith(line, "PUSH")) {
        push = true;
        rest = std::strncmp(fieldFrom(line, 5), "updatestate", 11) == 0 ? fieldFrom(line, 17) : fieldFrom(line, 5);
    }
    if (startsWith(rest, "OK")) {
        if (push) {
            // A pushed OK marks the end of the write. In any other state it changes nothing, so it
            // cannot be mistaken for the answer to an open question.
            if (m_updateState == UPDATE_STATE_WRITING) {
                m_resultBits |= MFU_RESULT_WRITE;
                (void)setUpdateState(UPDATE_STATE_READY);
                clearAsking();
            }
            return 0;
        }
        // Offset 3 skips "OK" and its separator: "OK READY" passes "READY" on.
        const s32 handled = analyzeOkMessage(fieldFrom(rest, 3), m_updateState);
        clearAsking();
        return handled;
    }
    if (startsWith(rest, "ERROR")) {
        // A stray byte in front of the state question (the copy of an EOT the rack's receiver no
        // longer took) makes a line of its own, which the rack refuses: that refusal is no
        // answer about the update, so the question may be asked again.
        const bool strayLine = m_updateState == UPDATE_STATE_READY && m_lastCommand == CMD_TYPE_GET_UPDATESTATE &&
                               std::strncmp(fieldFrom(rest, 6), "COMMAND", 7) == 0;
        (void)analyzeNgMessage(fieldFrom(rest, 6), m_updateState);
        // strayLine had to be worked out before analyzeNgMessage, which resets the m_lastCommand
        // it depends on.
        if (strayLine) {
            hlvdLogger_addLog("[FirmwareUpdateProtocol] ERROR COMMAND to the state question: a stray line, the "
                              "update goes on");
        } else {
            (void)setUpdateState(UPDATE_STATE_ABORTED);
        }
        clearAsking();
        // An ERROR line also returns 0: the failure is seen in the update state and the failure
        // bit, not in this value.
        return 0;
    }
    // Other text leaves the state and the open question as they are.
    return 0;
}

void FirmwareUpdateProtocol::clearAsking()
{
    hlvdLogger_addLog("m_isAsking : FALSE");
    m_isAsking = false;
}

// Reads an OK by the update state and, in READY and WRITING, by the last command as well. Each
// accepted OK uses up the command.
s32 FirmwareUpdateProtocol::analyzeOkMessage(const char* parameter, UPDATE_STATE state)
{
    switch (state) {
    case UPDATE_STATE_READY:
        switch (m_lastCommand) {
        case CMD_TYPE_GET_PROTOCOL:
            m_resultBits |= MFU_RESULT_PROTOCOL;
            copyText(m_protocolList, sizeof m_protocolList, parameter);
            break;
        case CMD_TYPE_GET_PRODUCTNAME:
            m_resultBits |= MFU_RESULT_PRODUCTNAME;
            copyText(m_productName, sizeof m_productName, parameter);
            break;
        case CMD_TYPE_GET_VERSION:
            // The bit says that the rack answered, not that the text was usable: one shorter than
            // kVersionMin leaves m_version as it was.
            m_resultBits |= MFU_RESULT_VERSION;
            if (strnlen(parameter, kVersionMin) >= kVersionMin) {
                copyText(m_version, sizeof m_version, parameter);
            }
            break;
        case CMD_TYPE_GET_UPDATESTATE:
            m_resultBits |= MFU_RESULT_UPDATESTATE;
            (void)analyzeDeviceState(parameter);
            break;
        case CMD_TYPE_START_WRITE:
            m_resultBits |= MFU_RESULT_START_WRITE;
            (void)setUpdateState(UPDATE_STATE_WRITING);
            break;
        default:
            // An OK that no command is waiting for, such as a second one to the same question, is
            // refused without touching the results.
            return KLIB_E_FAIL_S32;
        }
        break;
    case UPDATE_STATE_ERASING:
        m_resultBits |= MFU_RESULT_ERASE;
        setProtocolLog("Firmware Erased");
        (void)setUpdateState(UPDATE_STATE_READY);
        break;
    case UPDATE_STATE_TRANSFERING:
        m_resultBits |= MFU_RESULT_TRANSFER;
        setProtocolLog("File Transfer Finished");
        (void)setUpdateState(UPDATE_STATE_READY);
        break;
    case UPDATE_STATE_WRITING:
        // While the rack writes, the state question is the one command whose OK is expected.
        if (m_lastCommand != CMD_TYPE_GET_UPDATESTATE) {
            return KLIB_E_FAIL_S32;
        }
        m_resultBits |= MFU_RESULT_UPDATESTATE;
        (void)analyzeDeviceState(parameter);
        break;
    default:
        return 0;
    }
    // The command is used up, so a repeated OK in READY cannot set its result a second time.
    m_lastCommand = CMD_TYPE_NONE;
    return 0;
}

s32 FirmwareUpdateProtocol::analyzeNgMessage(const char* reason, UPDATE_STATE state)
{
    // Stays empty outside writing and transferring. Nothing is logged here then, but the copy
    // below still clears the protocol log.
    const char* text = "";
    if (state == UPDATE_STATE_WRITING) {
        text = "[FirmwareUpdateProtocol] ERROR ON WRITING";
    } else if (state == UPDATE_STATE_TRANSFERING) {
        if (std::strncmp(reason, "COMMAND", 7) == 0) {
            text = "[FirmwareUpdateProtocol] COMM ERROR : COMMAND";
        } else if (std::strncmp(reason, "MISC", 4) == 0) {
            text = "[FirmwareUpdateProtocol] COMM ERROR : MISC";
        } else if (std::strncmp(reason, "STORAGE", 7) == 0) {
            text = "[FirmwareUpdateProtocol] COMM ERROR : STORAGE";
        } else {
            text = "[FirmwareUpdateProtocol] COMM ERROR : UNKNOWN";
        }
    } else if (m_lastCommand == CMD_TYPE_GET_UPDATESTATE) {
        (void)analyzeDeviceState(reason);
    }
    // One failure bit serves all commands; it stays set until getResultCommon reads it.
    m_resultBits |= MFU_RESULT_FAILURE;
    if (text[0] != '\0') {
        hlvdLogger_addLog(text);
    }
    copyText(m_protocolLog, sizeof m_protocolLog, text);
    m_lastCommand = CMD_TYPE_NONE;
    return 0;
}

// Takes the first table word the text starts with. "BUSY SELF 45%" stores RACK_STATE_BUSY_SELF,
// reads "45%" from offset 10 and sets the percentage to 45. An unknown text changes nothing and
// gives KLIB_E_FAIL_S32.
s32 FirmwareUpdateProtocol::analyzeDeviceState(const char* text)
{
    for (const RackStateWord& state : kRackStates) {
        if (!startsWith(text, state.word)) {
            continue;
        }
        m_rackState = state.code;
        const char* percentage = nullptr;
        if (state.percentage == RackStateWord::FIXED_101) {
            percentage = "101%";
        } else if (state.percentage == RackStateWord::AFTER_WORD) {
            percentage = fieldFrom(text, state.offset);
        }
        // A readable percentage counts as a sign of life and restarts the no-answer time, even if
        // the figure has not changed; a state without one does not.
        if (percentage != nullptr && readPercentage(percentage, &m_writePercentage)) {
            (void)oswrap_svcStartFreerunTimerMs(&m_noAnswerTimer);
        }
        return 0;
    }
    return KLIB_E_FAIL_S32;
}

// Answers 2 for a failure, 1 when a bit of the mask is set and 0 while neither holds. A failure
// comes first whatever the mask is, and reading it clears it, so it is reported once; the other
// bits stay until their command is sent again.
u32 FirmwareUpdateProtocol::getResultCommon(u32 mask)
{
    if ((m_resultBits & MFU_RESULT_FAILURE) != 0) {
        m_resultBits &= ~MFU_RESULT_FAILURE;
        return 2;
    }
    return (m_resultBits & mask) != 0 ? 1 : 0;
}

s32 FirmwareUpdateProtocol::getTargetDeviceType(char* out, u32 len) const
{
    if (out == nullptr || len == 0) {
        return KLIB_E_FAIL_S32;
    }
    copyText(out, len, m_productName);
    return 0;
}

s32 FirmwareUpdateProtocol::getTargetVersion(char* out, u32 len) const
{
    if (out == nullptr || len == 0) {
        return KLIB_E_FAIL_S32;
    }
    copyText(out, len, m_version);
    return 0;
}

s32 FirmwareUpdateProtocol::setTargetDeviceType(const char* text)
{
    if (text == nullptr) {
        return KLIB_E_FAIL_S32;
    }
    copyText(m_productName, sizeof m_productName, text);
    return 0;
}

s32 FirmwareUpdateProtocol::setTargetVersion(const char* text)
{
    // A version that is too short is refused and the stored one kept.
    if (text == nullptr || strnlen(text, kVersionMin) < kVersionMin) {
        return KLIB_E_FAIL_S32;
    }
    copyText(m_version, sizeof m_version, text);
    return 0;
}

// The product is formed in 64 bits, because 50,000,000 sent bytes times 100 would not fit in 32.
// With 1000 bytes to send and 1024 sent the result is 102, answered as 100.
u8 FirmwareUpdateProtocol::getTransferPercentage() const
{
    // An empty file, or one whose size is not known yet, would otherwise cause a division by zero.
    if (m_transferer == nullptr || m_transferer->getFileSize() == 0) {
        return 0;
    }
    // The padding of the last block takes the count past the size: never above 100.
    const u64 percent = static_cast<u64>(m_transferer->getSentSize()) * 100 / m_transferer->getFileSize();
    return static_cast<u8>(percent > 100 ? 100 : percent);
}

// Milliseconds since the last write command or the last readable percentage, whichever came later;
// before either, since construction.
u32 FirmwareUpdateProtocol::getNoAckTimeInWriting()
{
    u32 elapsed = 0;
    (void)oswrap_svcWatchFreerunTimerMs(&m_noAnswerTimer, &elapsed, 0xFFFFFFFFu);
    return elapsed;
}

s32 FirmwareUpdateProtocol::copyUpdateProtocolLog(char* out, u32 len) const
{
    if (out == nullptr || len == 0) {
        return KLIB_E_FAIL_S32;
    }
    copyText(out, len, m_protocolLog);
    return 0;
}

s32 FirmwareUpdateProtocol::copyTransferLog(char* out, u32 len) const
{
    if (out == nullptr || len == 0) {
        return KLIB_E_FAIL_S32;
    }
    copyText(out, len, m_transferLog);
    return 0;
}

// Keeps just the latest text for copyUpdateProtocolLog; earlier ones remain in the application
// log.
void FirmwareUpdateProtocol::setProtocolLog(const char* text)
{
    copyText(m_protocolLog, sizeof m_protocolLog, text);
    logLine("[FirmwareUpdateProtocol] Protocol Log : ", text);
}

void FirmwareUpdateProtocol::setTransferLog(const char* text)
{
    copyText(m_transferLog, sizeof m_transferLog, text);
    logLine("[FirmwareUpdateProtocol] Transfer Log : ", text);
}

// Carries both the command lines and, through the callback set with setTransferFunc, the sender's
// data.
s32 FirmwareUpdateProtocol::sendData(const u8* data, u32 len)
{
    if (m_socket == nullptr) {
        return KLIB_E_FAIL_S32;
    }
    // All or nothing: the send ring takes what fits and drops the rest, and a packet cut there
    // would spoil the stream. What does not fit now is offered again later.
    if (len > m_socket->getRemainSendBuff()) {
        return static_cast<s32>(VCOM::VCOM_E_SENDFULL);
    }
    // The count needs no check, since the room for the whole block was confirmed above.
    u32 sent = 0;
    return static_cast<s32>(m_socket->send(data, len, sent));
}

// Gives the sender at most one byte per call, whatever `max` allows, and puts the rack's text
// aside through keepText. A status that is not negative with `got` at 0 means that there is
// nothing for the sender now.
s32 FirmwareUpdateProtocol::getReceivedData(u8* buffer, u32 max, u32& got)
{
    got = 0;
    if (m_socket == nullptr) {
        return KLIB_E_FAIL_S32;
    }
    if (buffer == nullptr || max == 0) {
        return static_cast<s32>(m_socket->receive(buffer, max, got));
    }
    // The rack's text is kept for its lines; the receiver's bytes go to the sender, and so does a
    // 'C' (the receiver's start request). All text waiting is read, so that a step that hands
    // nothing over leaves nothing unread, unless the rack's answer has come (the transfer ends
    // with it).
    while (!m_answerKept) {
        u8 byte = 0;
        u32 read = 0;
        const s32 status = static_cast<s32>(m_socket->receive(&byte, 1, read));
        if (status < 0 || read == 0) {
            return status;
        }
        const bool text = isRackText(byte);
        if (text) {
            keepText(byte);
        }
        // A 'C' goes both ways: it may be the receiver's start request or a letter in the rack's
        // text, and one byte alone does not tell which.
        if (!text || byte == XMODEM_CRC_REQUEST) {
            buffer[0] = byte;
            got = 1;
            return 0;
        }
    }
    // With an answer kept, the socket is left unread: the sender gets nothing, its step ends and
    // takeTransferLines handles the line. Later bytes wait in the socket for the next read.
    return 0;
}
