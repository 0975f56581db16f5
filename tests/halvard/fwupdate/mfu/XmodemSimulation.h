#pragma once
// A deterministic simulation of a rack update's XMODEM transfer. The protocol object and its
// sender run as on the update task (a step at every 100 ms kick and at every receive event, and
// one more after a step that read from the socket), on a simulated clock, against a model XMODEM
// receiver behind a model line: no sockets, threads or sleeps. Each run follows one schedule:
// how the receiver starts, refuses, doubles or garbles its answers, waits, gives up or cancels,
// how late each of its answers is, and how the line delays, stalls, queues or loses what crosses
// it. The simulation knows which of the host's copies each answer answers, and holds the sender's
// timing of answers to it.
#include "KLIB/ktypes.h"
#include "fwupdate/mfu/TransferXModem.h"

#include <string>
#include <vector>

namespace mfusim {

// The receiver refuses (NAKs) the first `times` copies of a block that reach it while it wants
// that block (block 1 is the first, counted without the wrap of the block number).
struct Refusal {
    u32 block;
    u32 times;
};

// The answer to the `copy`th copy of a block that reaches the receiver (1 the first) is `ms`
// late, in place of the line's own delay.
struct CopyDelay {
    u32 block;
    u32 copy;
    u32 ms;
};

// What the line loses of a block's first copies (`copies` of them): one byte of each, all of each,
// or the receiver's answer to each; or it damages one byte of each (the receiver finds the
// packet bad).
struct Loss {
    enum What { Byte, Packet, Answer, Damage };
    u32 block;
    What what;
    u32 copies = 1;
};

struct Schedule {
    u64 seed = 1; // the line's delays and the receiver's faults are drawn from it
    u32 imageSize = 4096;
    TransferXModem::XMODEMOPT option = TransferXModem::XMODEMOPT_1K; // its block size

    // The receiver. It starts with 'C' (CRC) or NAK (sum) and repeats its start byte.
    bool crcStart = true;
    u32 startEveryMs = 3000;
    u32 headerTimeoutMs = 10000; // waiting for a packet: a NAK of its own
    u32 byteTimeoutMs = 1000;    // inside a packet: the packet is bad (the rest of it is read as new bytes)
    u32 purgeQuietMs = 1000;     // after a bad packet the NAK waits for this much quiet
    u32 errorLimit = 10;         // bad packets and time-outs in a row before it gives up
    // As rx: when its wait for a packet runs out it reads the line until it has been quiet for
    // purgeQuietMs (what comes meanwhile is swallowed) and only then NAKs; after any NAK its wait
    // is that much shorter, so that its own NAKs come headerTimeoutMs apart.
    bool purgeBeforeOwnNak = false;
    bool errorsOverTheTransfer = false; // ... counted over the whole transfer, never reset
    u32 crcStartTries = 0;              // 'C' start bytes before it falls back to NAK (checksum); 0: never
    std::vector<Refusal> refusals;
    // The refusals are the rack's: it takes the packet out of the stream and NAKs it, and the
    // receiver, which never saw it, goes on waiting for a packet from before.
    bool refusedOnTheLine = false;
    u32 eotRefusals = 0; // EOTs answered with a NAK before one is taken
    // An EOT is taken only after this much quiet (rx waits a second); a byte inside makes it
    // noise, NAKed once the line is quiet again.
    u32 eotQuietMs = 0;
    bool silentAfterEotRefusal = false; // after refusing an EOT it never answers again
    int cancelAtBlock = -1;             // cancels (three CAN, then the rack's error) at this block
    int rackErrorAtBlock = -1;          // gives up at this block with the rack's error line only
    int eotAnswerByte = -1;             // the byte that reaches the host in place of the EOT's ACK
    bool answerTwice = false;           // every ACK and NAK sent twice
    u32 repeatGapMinMs = 0;             // ... the repeat on its own, this much later
    u32 repeatGapMaxMs = 0;
    bool bareClose = false;   // the rack's closing line without a line end in front
    u32 closeGapMaxMs = 0;    // the closing line in pieces, up to this much apart
    u32 closeEveryByteMs = 0; // ... or each byte on its own, this much apart
    u32 strayPercent = 0;     // answers with a stray NAK or noise byte, or an ACK's repeat, behind them
    u32 garblePercent = 0;    // answers turned into a noise byte on the line
    std::vector<CopyDelay> copyDelays;

    // The line, each way: every write of one side reaches the other a delay later, in order.
    u32 forwardDelayMinMs = 0;
    u32 forwardDelayMaxMs = 0;
    u32 answerDelayMinMs = 0;
    u32 answerDelayMaxMs = 0;
    u32 stallPercent = 0; // packets the line holds up part of the way
    u32 stallMs = 0;
    u32 forwardBytesPerMs = 0; // what the line carries to the receiver per millisecond (0: any)
    // The way back releases one write after another, each this long after the one before it (or
    // after it was written, when the line is idle): answers queue behind each other.
    u32 answerPaceMs = 0;
    std::vector<Loss> losses; // in the order of their blocks

    // The longest an answer (or its repeat) can take to reach the host after the packet it
    // answers left it: the transfer's promise holds for schedules within the sender's window.
    u32 longestAnswerMs() const;
    // A receiver that answers every packet once and correctly, refusing at most three packets,
    // behind a line that only delays (up to 8 s there and back, and below the receiver's own
    // time-out): the transfer must succeed.
    bool clean() const;
    // The same receiver answering every packet twice, refusing only the last block: the transfer
    // must succeed too.
    bool cleanAnsweringTwice() const;
    // A plain receiver behind a line that releases one answer after another at its pace (up to
    // 2.5 s an answer), waiting 3 s on its own for a packet and counting its time-outs over the
    // transfer or per block, refusing at most one packet itself: the next packet can reach it
    // before its own wait runs out, so the transfer must succeed.
    bool queuedAnswers() const;
    // A receiver as rx: a per-byte wait of a second inside a packet, a quiet second before it
    // NAKs a short or bad packet or its wait ran out (what comes meanwhile is swallowed), a
    // repeat ACKed, 5 to 10 s of waiting on its own, giving up at its tenth time-out; behind a
    // line that only delays and loses or damages one byte, one packet or one answer of up to three
    // copies of a block (at most three such blocks, apart): the transfer must succeed.
    bool rxBehindSingleLosses() const;
    // The receivers whose every answer answers one copy (or none: its start bytes and its own
    // time-outs) and that the sender's books can follow (a wait of its own of 3 s or more, counted
    // from a packet the sender knows it answered: no refusals on the line, which answer copies it
    // never saw): the sender's timing of an answer is held to the copy it answers.
    bool answersKnown() const;
    std::string describe() const;
};

// A schedule drawn from the seed: about half of them clean, a tenth clean but answering twice;
// all within the sender's window.
Schedule randomSchedule(u64 seed);
// For seeds that are a multiple of 5, a second schedule of the line kinds drawn apart (so that
// randomSchedule keeps its draws): answers queued at a pace, or rx behind single losses.
bool hasLineKindSchedule(u64 seed);
Schedule lineKindSchedule(u64 seed);

struct Outcome {
    bool succeeded = false;      // the protocol took the rack's "OK" as the transfer's end
    bool ended = false;          // the protocol left the transfer within the step's 300 s
    bool receiverClosed = false; // the receiver wrote its file at an EOT
    bool imageWhole = false;     // what the receiver wrote is the image, padded to the block size
    u32 senderState = 0;
    u32 millis = 0; // simulated time until the protocol left the transfer
    size_t storedBytes = 0;
    // When each block's first copy left the host (simulated ms; index 0 is block 1).
    std::vector<u32> firstCopyMs;
    // The first answer the sender timed other than from the copy it answers, or empty.
    std::string timingFault;
    std::string trace; // the last events of a traced run, for a failure's message
};

// `folder` takes the image file. A traced run keeps its last events (it runs slower).
Outcome run(const Schedule& schedule, const std::string& folder, bool traced = false);

} // namespace mfusim
