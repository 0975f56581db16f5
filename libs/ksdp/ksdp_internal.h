#pragma once
// State of the Ksdp service shared by its task, its public functions and the socket callback.
//
// Locks: "KSDPMAIN" guards the lines, their communication records, the host table and the
// subscribers; "KSDPVSOCK" guards only the socket-event latches and is the one Ksdp lock the
// socket task takes. Order: KSDPMAIN, then the socket layer, then KSDPVSOCK; the socket layer is
// never called with KSDPVSOCK held.
#include "KLIB/oswrap_timer.h"
#include "OSWRAP/oswrap_semaphore_hold.h"
#include "ksdp/ksdp.h"
#include "ksdp/ksdp_hosttable.h"
#include "ksdp/ksdp_packet.h"

#include <atomic>

enum KsdpServiceStatus : u8 {
    KSDP_STATUS_NOT_STARTED = 0,
    KSDP_STATUS_READY = 1, // initialised, no setup
    KSDP_STATUS_SETTING_UP = 2,
    KSDP_STATUS_CLEARING = 3, // clear requested, done by the task
    KSDP_STATUS_SET_UP = 4,
};

enum KsdpLineMode : s32 {
    KSDP_LINE_NONE = 0,
    KSDP_LINE_ACTIVE = 1,
    KSDP_LINE_PASSIVE = 2,
};

// Bits of the service task's flag.
const u32 KSDP_EVENT_SEND = 0x02000000;
const u32 KSDP_EVENT_RECEIVE = 0x04000000;
const u32 KSDP_EVENT_SOCKET = 0x08000000;
const u32 KSDP_EVENT_WAKE = 0x10000000;
const u32 KSDP_EVENT_NOTIFY = 0x20000000;
const u32 KSDP_EVENT_SETUP = 0x40000000;
const u32 KSDP_EVENT_PERIODIC = 0x80000000;
const u32 KSDP_EVENT_ALL = 0xFE000000;

// Kinds of setMyEvent.
const int KSDP_SIGNAL_NOTIFY = 0;
const int KSDP_SIGNAL_SETUP = 1;
const int KSDP_SIGNAL_SOCKET = 2;

const u32 KSDP_RECEIVE_BUFFER = 2048; // the socket layer's longest datagram
// A line's datagram queue in the socket layer, in 32-bit words: a full table of hosts answering
// one announcement at once (128 answers of up to about 480 bytes) fits with room to spare.
const u32 KSDP_RECEIVE_QUEUE_WORDS = 16384;

struct KsdpLine {
    s32 mode;
    u8 flags;
    u8 family;
    netc_addr localAddress;
    u8 macAddress[6];
    u8 nameLength;
    u8 name[KSDP_MAX_NAME];
    u16 payloadLength;
    u8 payload[KSDP_MAX_PAYLOAD];
    netc_addr netmask;
    netc_addr group;
    u16 port;
    u8 announce;
    u8 packet[KSDP_PACKET_MAX];
    u32 packetLength;
    u32 intervalMs;
    T_OSWRAP_TIMER announceTimer;
};

enum KsdpSendState : s32 {
    KSDP_SEND_IDLE = 0,
    KSDP_SEND_READY = 1,
    KSDP_SEND_SENDING = 2,
    KSDP_SEND_COMPLETED = 3,
};

struct KsdpLineComm {
    s32 socketId;          // -1 none
    s32 waiting;           // datagrams signalled and not yet read
    VSOCK_ENDPOINT rxFrom; // source of the held datagram
    s32 rxLength;          // length of the held datagram, -1 none
    bool answerPending;    // a passive line still owes the held datagram's sender an answer
    u8 rxBuffer[KSDP_RECEIVE_BUFFER];
    s32 sendState;
    s32 sendResult;
    VSOCK_ENDPOINT destination;
    const u8* txPacket; // NULL: nothing to send
    u32 txLength;
    u8 txBuffer[KSDP_PACKET_MAX]; // the packet in flight, apart from the line's own copy
};

const u8 KSDP_LATCH_ARRIVED = 1;
const u8 KSDP_LATCH_SENT = 2;

struct KsdpLatch {
    s32 socketId;
    u8 bits;
    s32 sendResult;
    s32 lastReceiveStatus;
    s32 arrivals;
};

struct KsdpSubscriberRecord {
    u16 inUse;
    u16 taskId;
    KSDP_SUBSCRIBER callback;
};

struct KsdpService {
    std::atomic<u8> status;
    std::atomic<u16> taskId;   // the service task, 0 none
    std::atomic<u16> mainSem;  // "KSDPMAIN", 0 until the task has created it
    std::atomic<u16> vsockSem; // "KSDPVSOCK"
    KsdpLine lines[KSDP_MAX_LINES];
    KsdpLineComm comm[KSDP_MAX_LINES];
    KsdpLatch latch[KSDP_MAX_LINES];
    KsdpLatch latchCopy[KSDP_MAX_LINES];
    KsdpSubscriberRecord subscribers[KSDP_MAX_SUBSCRIBERS];
    KsdpHostTable hosts;
    u32 receiveQueue[KSDP_MAX_LINES][KSDP_RECEIVE_QUEUE_WORDS]; // lent to each line's socket
};

KsdpService& ksdp_service();

// Sets the service task's flag bit for a signal kind (KSDP_SIGNAL_*).
void setMyEvent(int kind);

// Task steps, each under "KSDPMAIN" as its description says; they return the task bits that
// follow from them and add to *again the bits of passes still owed.
[[nodiscard]] u32 ksdp_manageProcessSetup();
[[nodiscard]] u32 ksdp_manageProcessInterval();
[[nodiscard]] u32 ksdp_processSocketCallbackForController();
[[nodiscard]] u32 ksdp_manageProcessRx(u32* again);
[[nodiscard]] u32 ksdp_manageProcessTx(u32* again);
void ksdp_notifyUpdateHostInfoForController();

// Builds a line's packet from its data.
void ksdp_buildLinePacket(KsdpLine& line);
// Empties lines, communication records and latches (the task's initialisation and a clear).
void ksdp_resetLines();

// The socket layer's callback for every line socket.
void vsockCallback(int socketId, netc_sock_cb_prm* record);
