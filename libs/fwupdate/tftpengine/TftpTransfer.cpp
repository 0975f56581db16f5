#include "fwupdate/tftpengine/TftpTransfer.h"

#include "KLIB/kbytes.h"

namespace TftpEngine {
namespace {

const u16 kIllegalOperation = 4;
const u16 kWriteFailure = 3;

bool reached(u32 nowMs, u32 deadlineMs)
{
    return static_cast<s32>(nowMs - deadlineMs) >= 0;
}

bool isData(const std::vector<u8>& packet)
{
    return packet.size() >= 2 && packet[0] == 0 && packet[1] == kData;
}

} // namespace

TransferRules moduleTransferRules()
{
    return TransferRules();
}

TransferRules kovarTransferRules()
{
    TransferRules rules;
    rules.form = kovarWireForm();
    rules.retransmitMs = 1000;
    rules.retransmissions = 10;
    rules.timeoutSendsError = false;
    rules.exactAcks = false;
    rules.errorsKeepTransfer = true;
    rules.acceptsData = true;
    rules.readFailureCode = 1;
    return rules;
}

Transfer::Transfer(const TransferRules& rules, const Endpoint& client, TransferFile& file)
    : m_rules(rules), m_client(client), m_file(file)
{
}

Step Transfer::startDownload(u32 nowMs)
{
    Step step;
    if (m_state != State::Idle)
        return step;
    m_state = State::Downloading;
    m_lastBlock = 0;
    sendNextBlock(step, nowMs); // a first block that cannot be read refuses the request once
    return step;
}

Step Transfer::startUpload(u32 nowMs)
{
    Step step;
    if (m_state != State::Idle || !m_rules.acceptsData)
        return step;
    m_state = State::Uploading;
    m_lastBlock = 0;
    send(step, ackPacket(0, m_rules.form), nowMs);
    return step;
}

Step Transfer::receive(const Endpoint& from, const u8* datagram, u32 length, u32 nowMs)
{
    Step step;
    // Another host's datagram says nothing about this transfer.
    if (done() || m_state == State::Idle || from != m_client)
        return step;
    KLIB::ByteReader reader(datagram, length);
    const u16 opcode = reader.readU16BE();
    if (!reader.failed() && opcode == kError) {
        // The client has ended the transfer. An ERROR is never answered: two ends that answer
        // each other's ERRORs (or a socket that hears its own) never stop.
        m_state = State::Failed;
        m_fault = Fault::PeerError;
        m_timerRunning = false;
        step.failed = true;
        return step;
    }
    u16 block = 0;
    if (m_rules.exactAcks) {
        if (!parseAck(datagram, length, true, block)) {
            fail(step, Fault::UnexpectedPacket, kIllegalOperation);
            return step;
        }
        onAck(step, block, nowMs);
        return step;
    }
    block = reader.readU16BE();
    if (reader.failed() || (opcode != kAck && opcode != kData)) {
        fail(step, Fault::UnexpectedPacket, kIllegalOperation);
        return step;
    }
    if (opcode == kAck)
        onAck(step, block, nowMs);
    else
        onData(step, block, reader.current(), static_cast<u32>(reader.remaining()), nowMs);
    return step;
}

Step Transfer::tick(u32 nowMs)
{
    Step step;
    if (hasDeadline() && reached(nowMs, m_deadlineMs))
        resend(step, nowMs);
    return step;
}

Step Transfer::expire(u32 nowMs)
{
    Step step;
    if (hasDeadline())
        resend(step, nowMs);
    return step;
}

void Transfer::abandon(Fault fault)
{
    if (done())
        return;
    m_state = State::Failed;
    m_fault = fault;
    m_timerRunning = false;
}

void Transfer::send(Step& step, std::vector<u8> packet, u32 nowMs)
{
    m_lastPacket.assign(packet.begin(), packet.end()); // its storage serves every block
    step.datagrams.push_back(std::move(packet));
    m_deadlineMs = nowMs + m_rules.retransmitMs;
    m_timerRunning = true;
}

void Transfer::sendNextBlock(Step& step, u32 nowMs)
{
    u8 data[kBlockSize];
    u32 got = 0;
    if (!m_file.read(data, kBlockSize, got) || got > kBlockSize) {
        fail(step, Fault::ReadFailed, m_rules.readFailureCode);
        return;
    }
    const u16 next = static_cast<u16>(m_lastBlock + 1); // 65535 is followed by 0
    if (got < kBlockSize) {
        // A short block (empty when the size is a multiple of 512) is the last.
        m_lastBlockShort = true;
        m_file.complete();
    }
    m_lastBlock = next;
    ++step.dataPackets;
    step.firstDataBytes += got;
    send(step, dataPacket(next, data, got), nowMs);
}

void Transfer::onAck(Step& step, u16 block, u32 nowMs)
{
    if (block != m_lastBlock) {
        // A duplicate or stray ACK: the timer resends, if the packet is still unanswered then.
        if (m_rules.resendOnOtherAck)
            resend(step, nowMs);
        return;
    }
    m_retransmissions = 0;
    if (m_state == State::Uploading) {
        // An ACK has no place in an upload: complete, it is taken as the end; else as a read of
        // a file that is not open for reading.
        if (m_uploadComplete)
            finish(step);
        else
            fail(step, Fault::ReadFailed, m_rules.readFailureCode);
        return;
    }
    if (m_lastBlockShort) {
        finish(step);
        return;
    }
    sendNextBlock(step, nowMs);
}

void Transfer::onData(Step& step, u16 block, const u8* data, u32 length, u32 nowMs)
{
    // Compared without wrapping: uploads end at block 65535.
    if (static_cast<u32>(block) != static_cast<u32>(m_lastBlock) + 1) {
        fail(step, Fault::UnexpectedPacket, kIllegalOperation);
        return;
    }
    if (m_state != State::Uploading || m_uploadComplete) {
        fail(step, Fault::WriteFailed, kWriteFailure);
        return;
    }
    if (!m_file.write(data, length)) {
        m_file.abandon();
        m_uploadComplete = true; // nothing more can be written
        fail(step, Fault::WriteFailed, kWriteFailure);
        return;
    }
    m_retransmissions = 0;
    if (length < kBlockSize) {
        m_file.complete();
        m_uploadComplete = true;
        m_uploadWhole = true;
    }
    send(step, ackPacket(block, m_rules.form), nowMs);
    m_lastBlock = block;
}

void Transfer::resend(Step& step, u32 nowMs)
{
    if (m_retransmissions >= m_rules.retransmissions) {
        if (m_uploadWhole) {
            // The final ACK has been repeated for a client that may have missed it: the file is
            // whole, so the upload is done, not timed out.
            finish(step);
            return;
        }
        if (m_rules.timeoutSendsError)
            step.datagrams.push_back(timeoutErrorPacket());
        m_state = State::Failed;
        m_fault = Fault::TimedOut;
        m_timerRunning = false;
        step.failed = true;
        return;
    }
    ++m_retransmissions;
    ++step.retransmissions;
    if (isData(m_lastPacket))
        ++step.dataPackets;
    send(step, m_lastPacket, nowMs);
}

void Transfer::fail(Step& step, Fault fault, u16 code)
{
    m_fault = fault;
    // Sent once and never made the packet in flight: an ERROR is not retransmitted (RFC 1350).
    step.datagrams.push_back(errorPacket(code, m_rules.form));
    if (m_rules.errorsKeepTransfer && fault == Fault::UnexpectedPacket)
        return; // the timer still resends the packet in flight, which the client may yet answer
    m_state = State::Failed;
    m_timerRunning = false;
    step.failed = true;
}

void Transfer::finish(Step& step)
{
    m_state = State::Finished;
    m_timerRunning = false;
    step.finished = true;
}

} // namespace TftpEngine
