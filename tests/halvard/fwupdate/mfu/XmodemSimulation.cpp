#include "XmodemSimulation.h"

#include "AppLog/hlvdLogger.h"
#include "ManualClock.h"
#include "MemorySockets.h"
#include "TempDir.h"
#include "XmodemTestKit.h"
#include "fwupdate/mfu/FirmwareUpdateProtocol.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <map>
#include <sstream>

namespace mfusim {
namespace {

const u64 kKickMs = 100;
const u64 kStepLimitMs = 300000; // the transfer step's time-out
const u8 kNoise[] = {0x00, 0xFF, 0x86, 0x7F, 0x11, 'x', 'Z', '#', 0x90};

// The same numbers on every machine (the standard distributions are not).
class Random {
public:
    explicit Random(u64 seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}
    u64 next()
    {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1Dull;
    }
    u32 below(u32 bound) { return bound == 0 ? 0 : static_cast<u32>(next() % bound); }
    u32 between(u32 low, u32 high) { return high <= low ? low : low + below(high - low + 1); }
    bool percent(u32 chance) { return below(100) < chance; }

private:
    u64 state_;
};

// The last events of a run, for the message of a failure; off in the runs by the thousand.
class Trace {
public:
    explicit Trace(bool enabled) : enabled_(enabled) {}
    bool enabled() const { return enabled_; }
    void add(u64 now, const std::string& what)
    {
        if (!enabled_) {
            return;
        }
        lines_.push_back(std::to_string(now) + " ms " + what);
        if (lines_.size() > 400) {
            lines_.pop_front();
        }
    }
    std::string text() const
    {
        std::string all;
        for (const std::string& line : lines_) {
            all += line + "\n";
        }
        return all;
    }

private:
    bool enabled_;
    std::deque<std::string> lines_;
};

std::string shown(const std::string& bytes)
{
    static const char* hex = "0123456789abcdef";
    std::string text;
    const u8 head = bytes.empty() ? 0 : static_cast<u8>(bytes[0]);
    if (bytes.size() > 16 && (head == XMODEM_STX || head == XMODEM_SOH)) {
        return "packet " + std::to_string(static_cast<u8>(bytes[1])) + " (" + std::to_string(bytes.size()) + " bytes)";
    }
    for (unsigned char byte : bytes) {
        text += byte >= 0x20 && byte < 0x7F ? std::string(1, static_cast<char>(byte))
                                            : std::string("<") + hex[byte >> 4] + hex[byte & 15] + ">";
    }
    return text;
}

// One direction of the line: each write arrives whole a delay after it was made, never before an
// earlier one. A stall holds the line up for a while, from inside a write: the rest of that write
// and all behind it wait until the stall is over (writes caught in one stall wait for it once).
// A paced line releases each write its pace after the one before it (or after it was made, when
// idle): its writes queue. A write's first byte may carry a tag (which copy it answers).
class Line {
public:
    Line(u32 minMs, u32 maxMs, Random& random, u32 bytesPerMs = 0, u32 paceMs = 0)
        : min_(minMs), max_(maxMs), bytesPerMs_(bytesPerMs), paceMs_(paceMs), random_(random)
    {
    }

    // delayMs: the write's own delay in place of the line's (-1: the line's).
    void send(u64 now, const std::string& bytes, int delayMs = -1, u32 stallPercent = 0, u32 stallMs = 0, int tag = -1)
    {
        const u64 carried = bytesPerMs_ == 0 ? 0 : bytes.size() / bytesPerMs_;
        const u64 delay = delayMs >= 0 ? static_cast<u64>(delayMs) : random_.between(min_, max_);
        const u64 due = std::max(last_, now + delay) + carried + paceMs_;
        if (stallMs > 0 && bytes.size() > 2 && random_.percent(stallPercent)) {
            const size_t cut = 1 + random_.below(static_cast<u32>(bytes.size() - 1));
            push(due, bytes.substr(0, cut), tag);
            push(std::max(due, now + delay + stallMs), bytes.substr(cut), -1);
            return;
        }
        push(due, bytes, tag);
    }
    bool due(u64 now) const { return !pieces_.empty() && pieces_.front().due <= now; }
    u64 next() const { return pieces_.empty() ? ~0ull : pieces_.front().due; }
    // The bytes that arrive; `tag` takes the tag of the first.
    std::string take(int* tag = nullptr)
    {
        std::string bytes = pieces_.front().bytes;
        if (tag != nullptr) {
            *tag = pieces_.front().tag;
        }
        pieces_.pop_front();
        return bytes;
    }

private:
    struct Arrival {
        u64 due;
        std::string bytes;
        int tag;
    };

    void push(u64 due, const std::string& bytes, int tag)
    {
        last_ = due;
        pieces_.push_back({due, bytes, tag});
    }

    u32 min_;
    u32 max_;
    u32 bytesPerMs_;
    u32 paceMs_;
    Random& random_;
    u64 last_ = 0;
    std::deque<Arrival> pieces_;
};

// What the receiver writes: bytes, the delay the line gives them (-1: the line's own), and the
// copy of the host's its first byte answers (-1: none, as its start bytes and own time-outs).
struct Write {
    std::string bytes;
    int delayMs;
    int copy = -1;
};

// A plain XMODEM receiver, as a rack runs one: start bytes until the first packet, a NAK for a bad
// packet once the line has been quiet, a NAK after a long wait, ACK for the expected block and for
// a repeat of the last, a cancel for any other block number; the file written at the EOT, and then
// the rack's line. Its writes are what the line carries back.
class ModelReceiver {
public:
    // copyEnds: where each of the host's writes ends in the stream of bytes it sent, by copy.
    ModelReceiver(const Schedule& schedule, Random& random, Trace& trace, const std::vector<u64>& copyEnds)
        : s_(schedule), random_(random), trace_(trace), copyEnds_(copyEnds)
    {
    }

    void begin(u64 now) { sendStart(now); }

    void arrive(u64 now, const std::string& bytes)
    {
        for (char byte : bytes) {
            take(now, static_cast<u8>(byte));
            ++offset_;
        }
    }

    // The timers that are due.
    void tick(u64 now)
    {
        while (!later_.empty() && later_.front().first <= now) {
            writes_.push_back(later_.front().second);
            later_.pop_front();
        }
        if (state_ == State::Ended || state_ == State::Deaf) {
            return;
        }
        if (state_ == State::Start && now >= timer_) {
            sendStart(now);
        } else if (state_ == State::Header && now >= timer_) {
            trace_.add(now, "receiver: no packet came");
            if (s_.purgeBeforeOwnNak) {
                purge(now, -1);
            } else {
                error(now);
            }
        } else if (state_ == State::Packet && now >= timer_) {
            trace_.add(now, "receiver: packet cut short");
            purge(now, copyAt(packetStart_));
        } else if (state_ == State::Purge && now >= timer_) {
            error(now, purged_);
        } else if (state_ == State::EotQuiet && now >= timer_) {
            closeFile(now);
        }
    }

    u64 nextTimer() const
    {
        const u64 own = state_ == State::Ended || state_ == State::Deaf ? ~0ull : timer_;
        return later_.empty() ? own : std::min(own, later_.front().first);
    }

    std::vector<Write> takeWrites()
    {
        std::vector<Write> writes;
        writes.swap(writes_);
        return writes;
    }

    bool closed() const { return closed_; }
    const std::string& stored() const { return stored_; }

private:
    enum class State { Start, Header, Packet, Purge, EotQuiet, Ended, Deaf };

    void sendStart(u64 now)
    {
        if (++starts_ > 60) {
            giveUp(now, "\r\nERROR STORAGE\r\n");
            return;
        }
        if (crc_ && s_.crcStartTries > 0 && starts_ > s_.crcStartTries) {
            trace_.add(now, "receiver: no packet after its 'C' start bytes, falls back to the checksum");
            crc_ = false;
        }
        write(std::string(1, crc_ ? XMODEM_CRC_REQUEST : XMODEM_NAK));
        timer_ = now + s_.startEveryMs;
    }

    // The delay the schedule gives the answer to this copy of the block, -1 for the line's own.
    int delayFor(u32 block, u32 copy) const
    {
        for (const CopyDelay& late : s_.copyDelays) {
            if (late.block == block && late.copy == copy) {
                return static_cast<int>(late.ms);
            }
        }
        return -1;
    }

    // An ACK or NAK to the host, doubled, garbled or with a stray byte behind it as the schedule
    // has it; the repeat of a doubled answer goes on its own after the schedule's gap.
    void answer(u64 now, u8 byte, int delayMs = -1, int copy = -1)
    {
        std::string bytes(1, static_cast<char>(byte));
        if (random_.percent(s_.garblePercent)) {
            bytes[0] = static_cast<char>(kNoise[random_.below(sizeof kNoise)]);
        }
        if (random_.percent(s_.strayPercent)) {
            // An ACK it does not mean would be line noise reading as ACK, which no sender can tell
            // (a limit of the transfer's promise): a stray ACK only repeats an ACK.
            const u32 pick = random_.below(4);
            bytes += static_cast<char>(pick == 0 && byte == XMODEM_ACK ? XMODEM_ACK
                                       : pick <= 1                     ? XMODEM_NAK
                                                                       : kNoise[random_.below(sizeof kNoise)]);
        }
        if (!s_.answerTwice) {
            writes_.push_back({bytes, delayMs, copy});
            return;
        }
        const u32 gap = random_.between(s_.repeatGapMinMs, s_.repeatGapMaxMs);
        if (gap == 0) {
            writes_.push_back({std::string(1, static_cast<char>(byte)) + bytes, delayMs, copy});
            return;
        }
        writes_.push_back({bytes, delayMs, copy});
        later(now + gap, {std::string(1, static_cast<char>(byte)), delayMs});
    }

    void write(const std::string& bytes) { writes_.push_back({bytes, -1}); }

    // A write that goes out at `due`, in order with the others that wait.
    void later(u64 due, const Write& write)
    {
        auto at = later_.end();
        while (at != later_.begin() && std::prev(at)->first > due) {
            --at;
        }
        later_.insert(at, {due, write});
    }

    void take(u64 now, u8 byte)
    {
        switch (state_) {
        case State::Start:
        case State::Header:
            if (byte == XMODEM_SOH || byte == XMODEM_STX) {
                state_ = State::Packet;
                packet_.assign(1, static_cast<char>(byte));
                packetStart_ = offset_;
                const u32 block = byte == XMODEM_SOH ? 128 : 1024;
                packetLength_ = 3 + block + (crc_ ? 2 : 1);
                timer_ = now + s_.byteTimeoutMs;
            } else if (byte == XMODEM_EOT) {
                onEot(now);
            }
            return; // anything else is line noise to a receiver waiting for a packet
        case State::Packet:
            packet_ += static_cast<char>(byte);
            timer_ = now + s_.byteTimeoutMs;
            if (packet_.size() == packetLength_) {
                onPacket(now);
            }
            return;
        case State::Purge:
            timer_ = now + s_.purgeQuietMs;
            return;
        case State::EotQuiet:
            trace_.add(now, "receiver: a byte behind the EOT, taken for noise");
            purge(now, -1);
            return;
        default:
            return;
        }
    }

    void onPacket(u64 now)
    {
        const u8 number = static_cast<u8>(packet_[1]);
        const u8 complement = static_cast<u8>(packet_[2]);
        const u32 block = packetLength_ - 3 - (crc_ ? 2 : 1);
        const int copy = copyAt(packetStart_);
        const bool valid = (number ^ complement) == 0xFF &&
                           xmodem_IsBlockValid(crc_ ? 1 : 0, reinterpret_cast<const u8*>(packet_.data()) + 3, block);
        if (!valid) {
            trace_.add(now, "receiver: bad packet");
            purge(now, copy);
            return;
        }
        state_ = State::Header;
        const u64 waitedSince = headerDeadline_;
        timer_ = headerDeadline_ = now + s_.headerTimeoutMs;
        if (number == static_cast<u8>(expected_)) {
            const int late = delayFor(expected_, ++copies_[expected_]);
            if (static_cast<int>(expected_) == s_.cancelAtBlock) {
                trace_.add(now, "receiver: cancels");
                write(std::string(3, XMODEM_CAN));
                end(now, "\r\nERROR MISC\r\n");
                return;
            }
            if (static_cast<int>(expected_) == s_.rackErrorAtBlock) {
                trace_.add(now, "receiver: gives up with the rack's error");
                end(now, "\r\nERROR STORAGE\r\n");
                return;
            }
            for (Refusal& refusal : refusals_) {
                if (refusal.block == expected_ && refusal.times > 0) {
                    --refusal.times;
                    trace_.add(now, "receiver: refuses block " + std::to_string(expected_));
                    if (s_.refusedOnTheLine && waitedSince == 0) {
                        state_ = State::Start; // it has seen no packet yet
                        timer_ = now + s_.startEveryMs;
                        headerDeadline_ = 0;
                    } else if (s_.refusedOnTheLine) {
                        timer_ = headerDeadline_ = waitedSince;
                    } else {
                        blockTaken();
                    }
                    answer(now, XMODEM_NAK, late, copy);
                    return;
                }
            }
            stored_ += packet_.substr(3, block);
            ++expected_;
            blockTaken();
            answer(now, XMODEM_ACK, late, copy);
        } else if (number == static_cast<u8>(expected_ - 1)) {
            blockTaken();
            // A repeat of the block it has.
            answer(now, XMODEM_ACK, delayFor(expected_ - 1, ++copies_[expected_ - 1]), copy);
        } else {
            trace_.add(now, "receiver: block " + std::to_string(number) + " out of order, cancels");
            write(std::string(2, XMODEM_CAN));
            end(now, "\r\nERROR STORAGE\r\n");
        }
    }

    void onEot(u64 now)
    {
        if (eotRefusals_ > 0) {
            --eotRefusals_;
            trace_.add(now, "receiver: refuses the EOT");
            answer(now, XMODEM_NAK);
            if (s_.silentAfterEotRefusal) {
                state_ = State::Deaf;
            }
            return;
        }
        if (s_.eotQuietMs > 0) {
            state_ = State::EotQuiet;
            timer_ = now + s_.eotQuietMs;
            return;
        }
        closeFile(now);
    }

    void closeFile(u64 now)
    {
        closed_ = true;
        trace_.add(now, "receiver: file closed with " + std::to_string(stored_.size()) + " bytes");
        const u8 reply = s_.eotAnswerByte >= 0 ? static_cast<u8>(s_.eotAnswerByte) : XMODEM_ACK;
        write(std::string(1, static_cast<char>(reply)));
        end(now, "\r\nOK\r\n");
    }

    // Bytes are swallowed until the line is quiet; the NAK behind answers `copy`, the one whose
    // packet was bad (-1: none).
    void purge(u64 now, int copy)
    {
        state_ = State::Purge;
        purged_ = copy;
        timer_ = now + s_.purgeQuietMs;
    }

    // A packet taken (or refused by itself): the count of bad packets and time-outs starts again,
    // unless it counts them over the whole transfer.
    void blockTaken()
    {
        if (!s_.errorsOverTheTransfer) {
            errors_ = 0;
        }
    }

    // The copy of the host's that the byte at `offset` came with, -1 for none.
    int copyAt(u64 offset) const
    {
        const auto at = std::upper_bound(copyEnds_.begin(), copyEnds_.end(), offset);
        return at == copyEnds_.end() ? -1 : static_cast<int>(at - copyEnds_.begin());
    }

    void error(u64 now, int copy = -1)
    {
        if (++errors_ >= s_.errorLimit) {
            giveUp(now, "\r\nERROR STORAGE\r\n");
            return;
        }
        answer(now, XMODEM_NAK, -1, copy);
        state_ = State::Header;
        timer_ = headerDeadline_ = now + s_.headerTimeoutMs - (s_.purgeBeforeOwnNak ? s_.purgeQuietMs : 0);
    }

    void giveUp(u64 now, const char* line)
    {
        trace_.add(now, "receiver: gives up");
        write(std::string(2, XMODEM_CAN));
        end(now, line);
    }

    // The receiver has ended; the rack's command reader says how, in one write or in pieces.
    void end(u64 now, const char* line)
    {
        std::string text = s_.bareClose ? line + 2 : line;
        state_ = State::Ended;
        if (s_.closeGapMaxMs == 0 && s_.closeEveryByteMs == 0) {
            write(text);
            return;
        }
        u64 due = now;
        while (text.size() > 1) {
            const size_t piece = s_.closeEveryByteMs > 0 ? 1 : 1 + random_.below(static_cast<u32>(text.size() - 1));
            later(due, {text.substr(0, piece), -1});
            text.erase(0, piece);
            due += s_.closeEveryByteMs > 0 ? s_.closeEveryByteMs : random_.between(0, s_.closeGapMaxMs);
        }
        later(due, {text, -1});
    }

    const Schedule& s_;
    Random& random_;
    Trace& trace_;
    const std::vector<u64>& copyEnds_;
    u64 offset_ = 0;      // bytes that reached it
    u64 packetStart_ = 0; // where the packet being read began
    int purged_ = -1;     // the copy the purge's NAK answers
    bool crc_ = s_.crcStart;
    State state_ = State::Start;
    u64 timer_ = 0;
    u64 headerDeadline_ = 0; // when the wait for a packet runs out
    u32 starts_ = 0;
    u32 expected_ = 1;
    u32 errors_ = 0;
    std::vector<Refusal> refusals_ = s_.refusals;
    u32 eotRefusals_ = s_.eotRefusals;
    std::map<u32, u32> copies_; // copies of each block that reached it
    std::string packet_;
    size_t packetLength_ = 0;
    std::string stored_;
    bool closed_ = false;
    std::vector<Write> writes_;
    std::deque<std::pair<u64, Write>> later_;
};

// The host's side: the protocol on an in-memory socket, the file put sent and the sender built.
class Host {
public:
    Host(const std::string& path, TransferXModem::XMODEMOPT option)
    {
        rack_.setConnected(true);
        ok_ = protocol_.setSocket(&rack_) == 0 && protocol_.setFilePath(path.c_str()) == 0;
        static const char* const kNames[] = {"xmodem-sum", "xmodem-crc", "xmodem-1k"};
        rack_.inject(std::string("OK ") + kNames[option] + "\r");
        ok_ = ok_ && protocol_.sendCommand(CMD_TYPE_GET_PROTOCOL) == 0 && protocol_.analyzeAnswer() >= 0 &&
              protocol_.setTransferProtocol() == 0 && protocol_.buildTransferer() == 0 &&
              protocol_.sendCommand(CMD_TYPE_FILEPUT) == 0;
        (void)rack_.takeSent();
    }
    bool ok() const { return ok_; }

    // One wake-up of the connection: a step, and one more after every step that read from the
    // socket (a read wakes the connection again). What each step sent (a copy, by the number of
    // copies sent before it), in order.
    std::vector<std::string> wake(u64 now)
    {
        std::vector<std::string> sent;
        for (int guard = 0; guard < 100000; ++guard) {
            const size_t before = rack_.waiting();
            const u8 paceAt = sender().paceAt;
            (void)protocol_.analyzeAnswer();
            int copy = -1;
            bool read = false;
            for (size_t taken = rack_.waiting(); taken < before && !answers_.empty(); ++taken) {
                copy = answers_.front();
                answers_.pop_front();
                read = true;
            }
            if (sender().paceAt != paceAt) {
                checkTiming(now, read, copy);
            }
            std::string bytes = rack_.takeSent();
            if (!bytes.empty()) {
                sent.push_back(bytes);
                copySentMs_.push_back(sender().copyMs);
            }
            if (rack_.waiting() >= before || before == 0) {
                break;
            }
        }
        return sent;
    }
    // `copy`: the copy the first byte answers (-1: none).
    void arrive(const std::string& bytes, int copy)
    {
        rack_.inject(bytes);
        for (size_t at = 0; at < bytes.size(); ++at) {
            answers_.push_back(at == 0 ? copy : -1);
        }
    }
    const std::string& timingFault() const { return timingFault_; }
    bool transferring() const { return protocol_.getUpdateState() == UPDATE_STATE_TRANSFERING; }
    bool succeeded() const
    {
        return protocol_.getUpdateState() == UPDATE_STATE_READY &&
               (protocol_.getResultBits() & MFU_RESULT_TRANSFER) != 0;
    }
    u32 senderState() const { return protocol_.getTransferer() != nullptr ? protocol_.getTransferer()->getState() : 0; }
    // The sender's books, for a trace.
    std::string books() const
    {
        const T_XMODEM_BOOKS& b = sender().books;
        std::ostringstream text;
        text << "[books " << static_cast<int>(b.earlier) << "+" << static_cast<int>(b.count - b.earlier)
             << " copies, lacking " << std::hex << b.lacking << ", holding " << b.holding << "]";
        return text.str();
    }

private:
    const T_XMODEM_STATE& sender() const
    {
        static const T_XMODEM_STATE none;
        const auto* transferer = static_cast<const TransferXModem*>(protocol_.getTransferer());
        return transferer != nullptr ? transferer->xmodemState() : none;
    }

    // The sender timed an answer in the step that read `copy`'s answer (read: a byte was read):
    // its ring's new entry must be the time from that copy, clamped as the sender clamps it.
    void checkTiming(u64 now, bool read, int copy)
    {
        if (!timingFault_.empty()) {
            return;
        }
        const T_XMODEM_STATE& state = sender();
        const u32 entry = state.answerMs[(state.paceAt + XMODEM_PACE_ANSWERS - 1) % XMODEM_PACE_ANSWERS];
        std::ostringstream text;
        if (!read || copy < 0 || static_cast<size_t>(copy) >= copySentMs_.size()) {
            text << "at " << now << " ms timed " << entry << " ms for "
                 << (read ? "a byte that answers no copy (a start byte or the receiver's own NAK)"
                          : "a step that read nothing");
        } else {
            const u32 took = state.nowMs - copySentMs_[static_cast<size_t>(copy)];
            const u32 expected = took < XMODEM_WAIT_MAX_MS ? took : XMODEM_WAIT_MAX_MS;
            // An answer later than the window is none the books can place (they take its copy as
            // answered once the window has passed): outside what the sender promises.
            if (entry == expected || took >= XMODEM_ANSWER_WINDOW_MS) {
                return;
            }
            text << "at " << now << " ms timed " << entry << " ms for the answer to copy " << copy
                 << " (the host's writes counted from 0), which took " << expected << " ms";
        }
        timingFault_ = text.str();
    }

    testsupport::MemoryNetwork network_;
    testsupport::MemoryStream rack_{network_};
    FirmwareUpdateProtocol protocol_;
    bool ok_ = false;
    std::deque<int> answers_;     // the copy each byte waiting in the socket answers
    std::vector<u32> copySentMs_; // when each copy went, on the sender's clock
    std::string timingFault_;
};

std::string padded(const std::string& image, u32 blockSize)
{
    const size_t blocks = (image.size() + blockSize - 1) / blockSize;
    return image + std::string(blocks * blockSize - image.size(), static_cast<char>(XMODEM_PAD));
}

} // namespace

namespace {

u32 blocksOf(const Schedule& s)
{
    const u32 blockSize = s.option == TransferXModem::XMODEMOPT_1K ? 1024 : 128;
    return s.imageSize == 0 ? 0 : (s.imageSize + blockSize - 1) / blockSize;
}

u32 slowestAnswerDelay(const Schedule& s)
{
    u32 slowest = s.answerDelayMaxMs;
    for (const CopyDelay& late : s.copyDelays) {
        slowest = std::max(slowest, late.ms);
    }
    return slowest;
}

// What a rate-limited line adds at the most: the whole image queued behind one packet.
u32 carriedMs(const Schedule& s)
{
    return s.forwardBytesPerMs == 0 ? 0 : (s.imageSize + 8 * blocksOf(s) + 1100) / s.forwardBytesPerMs + 1;
}

// The line only delays, there and back within 8 s and within the receiver's own wait.
bool onlyDelays(const Schedule& s)
{
    const u32 roundTrip = s.forwardDelayMaxMs + slowestAnswerDelay(s) + carriedMs(s);
    return s.strayPercent == 0 && s.garblePercent == 0 && s.stallPercent == 0 && roundTrip <= 8000 &&
           roundTrip < s.headerTimeoutMs && s.startEveryMs >= 300 && s.errorLimit >= 10;
}

// None of the line kinds drawn apart (queued answers, losses) and no fall-back from CRC.
bool plainReceiverAndLine(const Schedule& s)
{
    return s.answerPaceMs == 0 && s.losses.empty() && s.crcStartTries == 0;
}

bool endsOnItsOwn(const Schedule& s)
{
    return !s.silentAfterEotRefusal && s.cancelAtBlock < 0 && s.rackErrorAtBlock < 0 && s.eotAnswerByte < 0;
}

} // namespace

// A paced line's answers queue: a sender that sends one copy a block, and one more for each of the
// receiver's own NAKs, has at most three answers on the line.
const u32 kQueuedAnswers = 3;

u32 Schedule::longestAnswerMs() const
{
    return forwardDelayMaxMs + (stallPercent > 0 ? stallMs : 0) + carriedMs(*this) + slowestAnswerDelay(*this) +
           (answerTwice ? repeatGapMaxMs : 0) + kQueuedAnswers * answerPaceMs;
}

bool Schedule::queuedAnswers() const
{
    u32 refused = 0;
    for (const Refusal& refusal : refusals) {
        refused += refusal.times;
    }
    // The next packet reaches the receiver at least half a second before its own wait runs out.
    // No refusal: a NAK of a refused block may also be the receiver's own, and the sender tells the
    // two apart only by waiting for the answers still owed, two answers' pace, past a 3 s wait (each
    // time-out then queues one more answer in front of every later one; about one such schedule in
    // 1,500 ends with the receiver giving up).
    return answerPaceMs > 0 && answerPaceMs + forwardDelayMaxMs + 500 <= headerTimeoutMs &&
           startEveryMs >= answerPaceMs && refused == 0 && eotRefusals == 0 && losses.empty() && !answerTwice &&
           copyDelays.empty() && answerDelayMaxMs == 0 && forwardBytesPerMs == 0 && strayPercent == 0 &&
           garblePercent == 0 && stallPercent == 0 && errorLimit >= 10 && crcStartTries == 0 && endsOnItsOwn(*this);
}

bool Schedule::rxBehindSingleLosses() const
{
    if (losses.empty() || losses.size() > 3) {
        return false;
    }
    for (size_t at = 0; at < losses.size(); ++at) {
        if (losses[at].copies > 3 || (at > 0 && losses[at].block < losses[at - 1].block + 3)) {
            return false;
        }
    }
    return byteTimeoutMs <= 1000 && purgeQuietMs <= 1000 && headerTimeoutMs >= 5000 && refusals.empty() &&
           eotRefusals == 0 && !answerTwice && answerPaceMs == 0 && crcStartTries == 0 && onlyDelays(*this) &&
           endsOnItsOwn(*this);
}

bool Schedule::answersKnown() const
{
    return !answerTwice && strayPercent == 0 && headerTimeoutMs >= XMODEM_OWN_NAK_MS && !refusedOnTheLine;
}

bool Schedule::clean() const
{
    u32 refused = eotRefusals;
    for (const Refusal& refusal : refusals) {
        refused += refusal.times;
    }
    return refused <= 3 && !answerTwice && onlyDelays(*this) && endsOnItsOwn(*this) && plainReceiverAndLine(*this);
}

bool Schedule::cleanAnsweringTwice() const
{
    for (const Refusal& refusal : refusals) {
        if (refusal.block != blocksOf(*this) || refusal.times > 2) {
            return false;
        }
    }
    return answerTwice && eotRefusals == 0 && onlyDelays(*this) && endsOnItsOwn(*this) && plainReceiverAndLine(*this);
}

std::string Schedule::describe() const
{
    std::ostringstream text;
    text << imageSize << " bytes, " << (option == TransferXModem::XMODEMOPT_1K ? 1024 : 128) << "-byte blocks, "
         << (crcStart ? "'C'" : "NAK") << " start every " << startEveryMs << " ms, header time-out " << headerTimeoutMs
         << " ms, purge " << purgeQuietMs << " ms, inside a packet " << byteTimeoutMs << " ms; line "
         << forwardDelayMinMs << "-" << forwardDelayMaxMs << " ms there, " << answerDelayMinMs << "-"
         << answerDelayMaxMs << " ms back";
    for (const Refusal& refusal : refusals) {
        text << "; block " << refusal.block << " refused " << refusal.times << "x";
    }
    if (!copyDelays.empty()) {
        text << "; answers late:";
        for (const CopyDelay& late : copyDelays) {
            text << " " << late.block << "/" << late.copy << " " << late.ms << " ms";
        }
    }
    if (eotRefusals > 0) {
        text << "; EOT refused " << eotRefusals << "x" << (silentAfterEotRefusal ? " then silent" : "");
    }
    if (refusedOnTheLine) {
        text << "; refused on the line";
    }
    if (eotQuietMs > 0) {
        text << "; EOT taken after " << eotQuietMs << " ms of quiet";
    }
    if (answerTwice) {
        text << "; answers twice, " << repeatGapMinMs << "-" << repeatGapMaxMs << " ms apart";
    }
    if (bareClose) {
        text << "; bare closing line";
    }
    if (closeGapMaxMs > 0) {
        text << "; closing line in pieces up to " << closeGapMaxMs << " ms apart";
    }
    if (closeEveryByteMs > 0) {
        text << "; closing line byte by byte " << closeEveryByteMs << " ms apart";
    }
    if (forwardBytesPerMs > 0) {
        text << "; " << forwardBytesPerMs << " bytes per ms there";
    }
    if (strayPercent > 0 || garblePercent > 0) {
        text << "; strays " << strayPercent << "%, garbled " << garblePercent << "%";
    }
    if (stallPercent > 0) {
        text << "; stalls " << stallPercent << "% of " << stallMs << " ms";
    }
    if (cancelAtBlock >= 0) {
        text << "; cancels at block " << cancelAtBlock;
    }
    if (rackErrorAtBlock >= 0) {
        text << "; rack error at block " << rackErrorAtBlock;
    }
    if (eotAnswerByte >= 0) {
        text << "; EOT answered with byte " << eotAnswerByte;
    }
    if (answerPaceMs > 0) {
        text << "; answers released " << answerPaceMs << " ms apart";
    }
    if (errorsOverTheTransfer) {
        text << "; errors counted over the transfer";
    }
    if (purgeBeforeOwnNak) {
        text << "; reads the line quiet before its own NAK";
    }
    if (crcStartTries > 0) {
        text << "; falls back to the checksum after " << crcStartTries << " 'C'";
    }
    for (const Loss& loss : losses) {
        static const char* const kWhat[] = {"loses a byte of", "loses all of", "loses the answer to",
                                            "damages a byte of"};
        text << "; the line " << kWhat[loss.what] << " block " << loss.block;
        if (loss.copies > 1) {
            text << " (its first " << loss.copies << " copies)";
        }
    }
    text << "; answers within " << longestAnswerMs() << " ms";
    text << (clean() ? " [clean]" : "") << (cleanAnsweringTwice() ? " [clean, answers twice]" : "")
         << (queuedAnswers() ? " [queued answers]" : "") << (rxBehindSingleLosses() ? " [rx, single losses]" : "");
    return text.str();
}

namespace {

// A line's delays that vary per write, up to `highest`.
void drawDelays(Random& random, u32 highest, u32* minMs, u32* maxMs)
{
    *maxMs = random.between(0, highest);
    *minMs = random.between(0, *maxMs);
}

// Answers that come later block by block from `from` on, up to `highest` for the last block's,
// slower than any before.
void risingDelays(Random& random, Schedule& s, u32 blocks, u32 highest)
{
    const u32 from = random.between(1, blocks);
    const u32 step = highest / (blocks - from + 2);
    for (u32 block = from; block <= blocks; ++block) {
        for (u32 copy = 1; copy <= 4; ++copy) {
            const u32 ms = block == blocks ? highest - random.below(step / 2 + 1) * (copy - 1) / 4
                                           : std::min(highest, step * (block - from + 1) + step * (copy - 1) / 4);
            s.copyDelays.push_back({block, copy, ms});
        }
    }
}

// The answers' delays within `budget` ms (there and back): constant, varying per write, or rising
// towards the end.
void drawLine(Random& random, Schedule& s, u32 blocks, u32 budget)
{
    if (random.percent(25)) {
        drawDelays(random, std::min<u32>(3000, budget / 2), &s.forwardDelayMinMs, &s.forwardDelayMaxMs);
    }
    const u32 back = budget - s.forwardDelayMaxMs;
    const u32 kind = random.below(4);
    if (kind == 0) {
        s.answerDelayMinMs = s.answerDelayMaxMs = random.between(0, back);
    } else if (kind == 1) {
        drawDelays(random, back, &s.answerDelayMinMs, &s.answerDelayMaxMs);
    } else if (kind == 2) {
        s.answerDelayMinMs = s.answerDelayMaxMs = random.between(0, std::min<u32>(back, 300));
        risingDelays(random, s, blocks, random.between(back / 2, back));
    } else {
        s.answerDelayMinMs = s.answerDelayMaxMs = random.between(0, std::min<u32>(back, 3000));
    }
}

} // namespace

Schedule randomSchedule(u64 seed)
{
    Random random(seed);
    Schedule s;
    s.seed = seed;
    const u32 kind = random.below(10); // 0-4 clean, 5 clean answering twice, 6-9 anything
    const u32 choice = random.below(10);
    s.option = choice < 6 ? TransferXModem::XMODEMOPT_1K
                          : (choice < 8 ? TransferXModem::XMODEMOPT_CRC : TransferXModem::XMODEMOPT_SUM);
    const u32 blockSize = s.option == TransferXModem::XMODEMOPT_1K ? 1024 : 128;
    // A receiver whose own wait for a packet runs out every 3 to 10 s, behind a line that is faster.
    if (random.percent(40)) {
        s.headerTimeoutMs = random.between(3000, 10000);
    }
    // The line's slowest round trip first, then no more blocks than a sender that waits for each
    // answer gets through in half the step's time.
    const u32 roundTrip = random.between(0, std::min<u32>(8000, s.headerTimeoutMs - 200));
    const u32 blocks = random.between(1, std::max<u32>(1, std::min<u32>(30, 150000 / (roundTrip + 500))));
    s.imageSize = random.percent(20) ? blocks * blockSize : (blocks - 1) * blockSize + random.between(1, blockSize);
    s.crcStart = random.percent(50);
    s.startEveryMs = random.percent(50) ? random.between(300, 1000) : random.between(1000, 5000);
    s.purgeQuietMs = random.between(0, 1000);
    if (random.percent(30)) {
        s.eotQuietMs = 1000;
    }
    s.refusedOnTheLine = random.percent(30);
    s.bareClose = random.percent(30);
    if (random.percent(30)) {
        s.closeGapMaxMs = random.between(1, 5000);
    }
    if (random.percent(30)) {
        s.forwardBytesPerMs = random.between(50, 2000);
    }
    const u32 lineBudget = roundTrip - std::min(roundTrip, carriedMs(s));
    if (kind == 5) {
        s.answerTwice = true;
        if (random.percent(70)) {
            s.repeatGapMaxMs = random.between(0, 3000);
            s.repeatGapMinMs = random.between(0, s.repeatGapMaxMs);
        }
        drawLine(random, s, blocks, std::min(lineBudget, 9500 - s.repeatGapMaxMs - carriedMs(s)));
        if (random.percent(70)) {
            s.refusals.push_back({blocks, random.between(1, 2)});
        }
        return s;
    }
    drawLine(random, s, blocks, lineBudget);
    u32 refusalsLeft = random.below(4);
    if (refusalsLeft > 0 && random.percent(30)) {
        s.eotRefusals = random.between(1, refusalsLeft);
        refusalsLeft -= s.eotRefusals;
    }
    while (refusalsLeft > 0) {
        // The last block twice as often as any other.
        const u32 block = random.percent(40) ? blocks : random.between(1, blocks);
        s.refusals.push_back({block, 1});
        --refusalsLeft;
    }
    if (kind < 5) {
        return s;
    }
    // Beyond a clean receiver: the line and the receiver misbehave in some of these ways, every
    // answer still within the sender's window.
    if (random.percent(30)) {
        s.startEveryMs = random.between(50, 300);
    }
    if (random.percent(30)) {
        s.headerTimeoutMs = random.between(2000, 10000);
    }
    if (random.percent(30)) {
        s.refusals.push_back({random.between(1, blocks), random.between(1, 4)});
    }
    if (random.percent(20)) {
        s.eotRefusals += random.between(1, 3);
        s.silentAfterEotRefusal = random.percent(30);
    }
    if (random.percent(30)) {
        s.strayPercent = random.between(1, 20);
    }
    if (random.percent(30)) {
        s.garblePercent = random.between(1, 10);
    }
    const u32 spare = 9500 - std::min<u32>(9500, s.longestAnswerMs());
    if (random.percent(20) && spare > 200) {
        // The receiver waits inside a packet for longer than the line holds one up: else it could
        // read the rest of the packet for an EOT (a limit of the transfer's promise).
        s.stallPercent = random.between(1, 20);
        s.stallMs = random.between(200, std::min<u32>(4000, spare));
        s.byteTimeoutMs = std::max(s.byteTimeoutMs, s.stallMs + 500);
    }
    if (random.percent(20)) {
        s.answerTwice = true;
        const u32 room = 9500 - std::min<u32>(9500, s.longestAnswerMs());
        s.repeatGapMaxMs = random.between(0, std::min<u32>(3000, room));
        s.repeatGapMinMs = random.between(0, s.repeatGapMaxMs);
    }
    if (random.percent(5)) {
        s.cancelAtBlock = static_cast<int>(random.between(1, blocks));
    } else if (random.percent(5)) {
        s.rackErrorAtBlock = static_cast<int>(random.between(1, blocks));
    }
    if (random.percent(10)) {
        s.eotAnswerByte = kNoise[random.below(sizeof kNoise)];
    }
    if (s.headerTimeoutMs < s.longestAnswerMs()) {
        // The receiver's own wait runs out before its answer is back: its NAK crosses every block,
        // and the sender waits for the answer its copy draws, two round trips a block.
        const u32 most = std::max<u32>(1, 150000 / (2 * s.longestAnswerMs() + 500));
        s.imageSize = std::min(s.imageSize, most * blockSize);
    }
    return s;
}

bool hasLineKindSchedule(u64 seed)
{
    return seed % 5 == 0;
}

Schedule lineKindSchedule(u64 seed)
{
    // A stream of its own: randomSchedule draws as it did before these kinds.
    Random random(seed ^ 0x6C696E656B696E64ull);
    Schedule s;
    s.seed = seed;
    const u32 choice = random.below(10);
    s.option = choice < 6 ? TransferXModem::XMODEMOPT_1K
                          : (choice < 8 ? TransferXModem::XMODEMOPT_CRC : TransferXModem::XMODEMOPT_SUM);
    const u32 blockSize = s.option == TransferXModem::XMODEMOPT_1K ? 1024 : 128;
    s.crcStart = random.percent(50);
    s.bareClose = random.percent(30);
    u32 blocks = 1;
    if (random.percent(50)) {
        // Answers queued at a pace of 0.5 to 3 s, in front of a receiver that waits 3 s on its
        // own (its start bytes too) and gives up at its tenth time-out, over the transfer or a block.
        s.answerPaceMs = random.between(500, 3000);
        s.headerTimeoutMs = 3000;
        s.startEveryMs = 3000;
        s.errorsOverTheTransfer = random.percent(50);
        if (random.percent(25)) {
            drawDelays(random, 500, &s.forwardDelayMinMs, &s.forwardDelayMaxMs);
        }
        blocks = random.between(1, std::min<u32>(30, 150000 / (2 * s.answerPaceMs + 500)));
        if (random.percent(20)) {
            s.refusals.push_back({random.between(1, blocks), 1});
            s.refusedOnTheLine = random.percent(50);
        }
        if (random.percent(30)) {
            s.eotQuietMs = 1000;
        }
    } else {
        // rx behind a line that loses one byte, one packet or one answer (now and then two or
        // three of them, blocks apart).
        s.byteTimeoutMs = 1000;
        s.purgeQuietMs = 1000;
        s.headerTimeoutMs = random.between(5000, 10000);
        s.startEveryMs = s.headerTimeoutMs;
        s.eotQuietMs = 1000;
        s.purgeBeforeOwnNak = true;
        if (random.percent(25)) {
            drawDelays(random, 1000, &s.forwardDelayMinMs, &s.forwardDelayMaxMs);
        }
        drawDelays(random, 2000, &s.answerDelayMinMs, &s.answerDelayMaxMs);
        blocks = random.between(1, 30);
        const u32 losses = random.percent(80) ? 1 : random.between(2, 3);
        u32 from = 1;
        for (u32 loss = 0; loss < losses && from <= blocks; ++loss) {
            const u32 at = random.between(from, blocks);
            s.losses.push_back({at, static_cast<Loss::What>(random.below(3))});
            from = at + 3;
        }
        // Drawn apart, so that the draws above stay as they were: some losses hit the block's
        // first two or three copies, some damage a byte in place of losing it.
        Random more(seed ^ 0x636F70696573ull);
        for (Loss& loss : s.losses) {
            if (more.percent(25)) {
                loss.copies = more.between(2, 3);
            }
            if (more.percent(25)) {
                loss.what = Loss::Damage;
            }
        }
    }
    s.imageSize = random.percent(20) ? blocks * blockSize : (blocks - 1) * blockSize + random.between(1, blockSize);
    return s;
}

Outcome run(const Schedule& schedule, const std::string& folder, bool traced)
{
    Outcome outcome;
    Trace trace(traced);
    Random random(schedule.seed);
    const std::string image = mfutest::randomBytes(schedule.imageSize, static_cast<unsigned>(schedule.seed));
    const std::string path = folder + "/image.bin";
    if (!testsupport::writeFile(path, image)) {
        outcome.trace = "cannot write " + path;
        return outcome;
    }
    const u64 clockStart = 7000000;
    testsupport::ManualClock clock(clockStart);
    Host host(path, schedule.option);
    if (!host.ok()) {
        outcome.trace = "the host side could not be set up";
        return outcome;
    }
    Line toReceiver(schedule.forwardDelayMinMs, schedule.forwardDelayMaxMs, random, schedule.forwardBytesPerMs);
    Line toHost(schedule.answerDelayMinMs, schedule.answerDelayMaxMs, random, 0, schedule.answerPaceMs);
    std::vector<u64> copyEnds; // where each copy the host sent ends on the line
    ModelReceiver receiver(schedule, random, trace, copyEnds);
    u64 forwardBytes = 0;
    u32 block = 0;                // the last block whose first copy went
    u32 blockCopies = 0;          // copies of it that went
    std::vector<int> lostAnswers; // copies whose answers the line loses
    // What the host sent, as the line carries it: a block's first copies may lose a byte, all of
    // it, or their answers, or have a byte damaged.
    auto carry = [&](u64 now, const std::vector<std::string>& copies, std::string& sent) {
        static const char* const kLoses[] = {"loses a byte of", "loses all of", "loses the answer to",
                                             "damages a byte of"};
        for (std::string packet : copies) {
            const bool data = packet.size() > 16 && (packet[0] == XMODEM_SOH || packet[0] == XMODEM_STX);
            if (data && static_cast<u8>(packet[1]) == static_cast<u8>(block + 1)) {
                ++block;
                blockCopies = 0;
                outcome.firstCopyMs.push_back(static_cast<u32>(now));
            }
            if (data && static_cast<u8>(packet[1]) == static_cast<u8>(block)) {
                ++blockCopies;
                for (const Loss& loss : schedule.losses) {
                    if (loss.block != block || blockCopies > loss.copies) {
                        continue;
                    }
                    trace.add(now, std::string("the line ") + kLoses[loss.what] + " block " + std::to_string(block) +
                                       "'s copy " + std::to_string(blockCopies));
                    if (loss.what == Loss::Byte) {
                        packet.erase(packet.size() / 2, 1);
                    } else if (loss.what == Loss::Packet) {
                        packet.clear();
                    } else if (loss.what == Loss::Damage) {
                        packet[packet.size() / 2] = static_cast<char>(packet[packet.size() / 2] ^ 0x10);
                    } else {
                        lostAnswers.push_back(static_cast<int>(copyEnds.size()));
                    }
                }
            }
            forwardBytes += packet.size();
            copyEnds.push_back(forwardBytes);
            sent += packet;
        }
    };
    u64 now = 0;
    u64 nextKick = 0;
    receiver.begin(now);
    while (now <= kStepLimitMs && host.transferring()) {
        clock.set(clockStart + now * 1000);
        receiver.tick(now);
        while (toReceiver.due(now)) {
            receiver.arrive(now, toReceiver.take());
        }
        for (const Write& write : receiver.takeWrites()) {
            if (write.copy >= 0 && std::find(lostAnswers.begin(), lostAnswers.end(), write.copy) != lostAnswers.end()) {
                trace.add(now, "the line loses the receiver's " + shown(write.bytes));
                continue;
            }
            if (trace.enabled()) {
                trace.add(now, "receiver sends " + shown(write.bytes) +
                                   (write.delayMs >= 0 ? " (" + std::to_string(write.delayMs) + " ms late)" : ""));
            }
            toHost.send(now, write.bytes, write.delayMs, 0, 0, write.copy);
        }
        std::string sent;
        while (toHost.due(now)) {
            int copy = -1;
            const std::string bytes = toHost.take(&copy);
            host.arrive(bytes, copy);
            const std::vector<std::string> copies = host.wake(now);
            if (trace.enabled()) {
                trace.add(now, "host gets " + shown(bytes) + " " + host.books());
            }
            carry(now, copies, sent);
        }
        if (now == nextKick) {
            carry(now, host.wake(now), sent);
            nextKick += kKickMs;
        }
        if (!sent.empty()) {
            if (trace.enabled()) {
                trace.add(now, "host sends " + shown(sent));
            }
            toReceiver.send(now, sent, -1, schedule.stallPercent, schedule.stallMs);
        }
        now = std::min({nextKick, toReceiver.next(), toHost.next(), std::max(now + 1, receiver.nextTimer())});
    }
    const u32 blockSize = schedule.option == TransferXModem::XMODEMOPT_1K ? 1024 : 128;
    outcome.ended = !host.transferring();
    outcome.succeeded = host.succeeded();
    outcome.receiverClosed = receiver.closed();
    outcome.storedBytes = receiver.stored().size();
    outcome.imageWhole = receiver.closed() && receiver.stored() == padded(image, blockSize);
    outcome.senderState = host.senderState();
    outcome.timingFault = host.timingFault();
    outcome.millis = static_cast<u32>(std::min<u64>(now, kStepLimitMs + 1));
    outcome.trace = trace.text();
    return outcome;
}

} // namespace mfusim
