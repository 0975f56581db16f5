#pragma once
// Frame engine of the remote-socket protocol, shared by its client and server sides. Requests
// are composed into command buffers, framed and queued; one task per side runs the send pass
// (writes the queue to the link, times out unacknowledged requests) and the receive pass
// (reassembles frames, acknowledges requests, runs the handlers of requests and answers).
// Fixed pools: 16 command and 16 receive buffers, no allocation.
#include "KLIB/oswrap_timer.h"
#include "slip/vsock_slip.h"
#include "vsock/vsock_scoped_lock.h"
#include "vsockremote/vsock_remote_wire.h"

const int VSOCK_REMOTE_BUFFER_COUNT = 16;
// A frame dense in escaped bytes doubles; the received frame is kept escaped between start and
// end byte, a sent one with both.
const u32 VSOCK_REMOTE_RX_FRAME_BYTES = 2 * VSOCK_REMOTE_MAX_FRAME;
const u32 VSOCK_REMOTE_TX_FRAME_BYTES = 2 * VSOCK_REMOTE_MAX_FRAME + 2;
const u32 VSOCK_REMOTE_RAW_BYTES = 8224;
const u32 VSOCK_REMOTE_TIMEOUT_MS = 5000;

// Command-buffer states; receive buffers use their own.
enum : u32 {
    VSOCK_CMD_FREE = 0,
    VSOCK_CMD_FILLING = 1,
    VSOCK_CMD_QUEUED = 2,
    VSOCK_CMD_WRITING = 3,
    VSOCK_CMD_WAIT_ACK = 6,
    VSOCK_CMD_WAIT_RESPONSE = 7,
    VSOCK_CMD_NULL = 11, // vsock_cmd_getStatus of no buffer
    VSOCK_RX_FREE = 0,
    VSOCK_RX_DECODED = 4,
    VSOCK_RX_CHECKED = 5,
    VSOCK_RX_DONE = 8,
    VSOCK_RX_RECEIVING = 10,
};

// Lock indices of an engine record.
enum : int {
    VSOCK_REMOTE_LOCK_RECORD = 0,
    VSOCK_REMOTE_LOCK_FREE_CMD = 1,
    VSOCK_REMOTE_LOCK_SEND = 2,
    VSOCK_REMOTE_LOCK_WAIT = 3, // also guards the requesters' done flags and results
    VSOCK_REMOTE_LOCK_FREE_RX = 4,
    VSOCK_REMOTE_LOCK_RECEIVED = 5,
    VSOCK_REMOTE_LOCK_COUNT = 6,
};

// What the requester left for the return and time-out handlers.
struct T_VSOCK_REMOTE_CONTEXT {
    s32 socketIndex; // the requester's socket (client: its mirror index)
    void* buffer;    // where answer data goes
    s32 capacity;
    void* endpoint; // where an answer's endpoint goes
    s32 timeout;
};

struct T_VSOCK_REMOTE_CMD {
    T_VSOCK_REMOTE_CMD* next;
    u32 state;
    bool timeoutArmed;
    T_OSWRAP_TIMER timer;
    u8* done;       // the waiting requester's flag, NULL when nobody waits
    s32* result;    // its result
    bool abandoned; // the waiting requester gave up: its answer changes nothing any more
    u32 sequence;
    u8 code[4]; // category, group, command, parameter count
    T_VSOCK_REMOTE_CONTEXT context;
    u32 length;                            // encoded frame (command) or decoded frame (receive)
    u32 paramLength;                       // parameter area composed so far
    u8 compose[VSOCK_REMOTE_MAX_FRAME];    // header and parameters
    u8 frame[VSOCK_REMOTE_TX_FRAME_BYTES]; // framed for the link; decoded frame on receipt
};

struct T_VSOCK_REMOTE_MANAGE;

struct T_VSOCK_REMOTE_LIST {
    T_VSOCK_REMOTE_CMD* head;
    T_VSOCK_REMOTE_CMD* tail;
    int lockIndex;
    T_VSOCK_REMOTE_MANAGE* owner;
};

// Handlers. exec runs a received request and, when it completes, queues `response` and sets
// *frameState to VSOCK_RX_DONE; ret takes an answer to one of this side's requests and returns
// the result for the requester; timeout runs when a request got no acknowledgement in time.
typedef s32 (*VSOCK_REMOTE_EXEC)(T_VSOCK_REMOTE_CMD* frame, const T_VSOCK_REMOTE_PARAM* params, u32 count,
                                 T_VSOCK_REMOTE_CMD* response, u32* frameState, T_VSOCK_REMOTE_MANAGE* manage,
                                 T_VSOCK_REMOTE_LIST* sendQueue);
typedef s32 (*VSOCK_REMOTE_RETURN)(T_VSOCK_REMOTE_CMD* frame, const T_VSOCK_REMOTE_PARAM* params, u32 count,
                                   u32* frameState, T_VSOCK_REMOTE_CONTEXT* context, void* user);
typedef void (*VSOCK_REMOTE_TIMEOUT)(T_VSOCK_REMOTE_CMD* command, void* user);

struct T_VSOCK_REMOTE_FUNCSET {
    VSOCK_REMOTE_EXEC exec;
    VSOCK_REMOTE_RETURN ret;
    VSOCK_REMOTE_TIMEOUT timeout;
};

// One row per command number: the function sets for categories 1, 2 and 4 (NULL: none).
struct T_VSOCK_REMOTE_BASICFUNC {
    u8 command;
    const T_VSOCK_REMOTE_FUNCSET* sets[3];
};

struct T_VSOCK_REMOTE_CATTABLE {
    const T_VSOCK_REMOTE_BASICFUNC* table;
    u32 count;
};

typedef s32 (*VSOCK_REMOTE_LOCK_FUNCTION)(int index, bool take);
// Link functions: a non-blocking byte stream. Write: 0 with the count taken (0 when the link
// would block), or a negative status. Read: 0 with the count read, or a negative status.
typedef s32 (*VSOCK_REMOTE_LINK_WRITE)(void* link, const u8* data, u32 length, u32* written);
typedef s32 (*VSOCK_REMOTE_LINK_READ)(void* link, u8* buffer, u32 capacity, u32* got);

struct T_VSOCK_REMOTE_INIT {
    VSOCK_REMOTE_LOCK_FUNCTION lock;
    VSOCK_REMOTE_LINK_READ read;
    VSOCK_REMOTE_LINK_WRITE write;
    void* link;
    void* user;
    const T_VSOCK_REMOTE_CATTABLE* catTable;
    u32 groupCount;
};

struct T_VSOCK_REMOTE_MANAGE {
    bool initialised;
    VSOCK_REMOTE_LOCK_FUNCTION lock;
    VSOCK_REMOTE_LINK_WRITE write;
    VSOCK_REMOTE_LINK_READ read;
    void* link;
    void* user;
    T_VSOCK_REMOTE_LIST freeCmd;
    T_VSOCK_REMOTE_LIST sendQueue;
    T_VSOCK_REMOTE_LIST waiting;
    T_VSOCK_REMOTE_LIST freeRx;
    T_VSOCK_REMOTE_LIST received;
    T_VSOCK_REMOTE_CMD cmdBuffers[VSOCK_REMOTE_BUFFER_COUNT];
    T_VSOCK_REMOTE_CMD rxBuffers[VSOCK_REMOTE_BUFFER_COUNT];
    u32 sequenceCounter;
    T_VSOCK_REMOTE_CMD* writing;
    u32 writtenBytes;
    u8 raw[VSOCK_REMOTE_RAW_BYTES];
    u32 rawFill;
    T_VSOCK_SLIP_RX slipRx;
    T_VSOCK_REMOTE_CMD* filling; // receive buffer under the stream receiver
    const T_VSOCK_REMOTE_CATTABLE* catTable;
    u32 groupCount;
};

// Command indices (`gl_cmdCodeArray`); 28 + index is the response form.
enum : int {
    VSOCK_CMD_INIT_MODULE = 0,
    VSOCK_CMD_END_MODULE = 1,
    VSOCK_CMD_SET_STATE_CALLBACK = 2,
    VSOCK_CMD_CREATE_SOCK = 3,
    VSOCK_CMD_DELETE_SOCK = 4,
    VSOCK_CMD_GET_SOCK_OPTION = 5,
    VSOCK_CMD_SET_SOCK_OPTION = 6,
    VSOCK_CMD_GET_SOCK_STATUS = 7,
    VSOCK_CMD_ACCEPT = 8,
    VSOCK_CMD_CONNECT = 9,
    VSOCK_CMD_SHUTDOWN = 10,
    VSOCK_CMD_ABORT = 11,
    VSOCK_CMD_RECV_TCP = 12,
    VSOCK_CMD_SEND_TCP = 13,
    VSOCK_CMD_RECV_UDP = 14,
    VSOCK_CMD_ARRIVED_UDP = 15,
    VSOCK_CMD_RECV_UDP_WITH_BUF = 16,
    VSOCK_CMD_SEND_UDP = 17,
    VSOCK_CMD_GET_LOCAL_ADDR = 18,
    VSOCK_CMD_SET_LOCAL_ADDR = 19,
    VSOCK_CMD_GET_DNS_SERV_ADDR = 20,
    VSOCK_CMD_SET_DNS_SERV_ADDR = 21,
    VSOCK_CMD_GET_DEFAULT_GW_ADDR = 22,
    VSOCK_CMD_SET_DEFAULT_GW_ADDR = 23,
    VSOCK_CMD_ADD_MULTICAST_ADDR = 24,
    VSOCK_CMD_DEL_MULTICAST_ADDR = 25,
    VSOCK_CMD_RSLV_HOST_ADDR = 26,
    VSOCK_CMD_COUNT = 27,
    VSOCK_CMD_RESPONSE_BASE = 28,
    VSOCK_CMD_LAST_INDEX = 54,
};

// {category, group, command, 0} per command index.
extern const u8 gl_cmdCodeArray[VSOCK_CMD_COUNT][4];
const u32 VSOCK_REMOTE_COMMANDS_PER_GROUP = 20;

// The function set for a command and a request category (1, 2 or 4); NULL when there is none.
const T_VSOCK_REMOTE_FUNCSET* vsock_remoteFindFuncSet(const T_VSOCK_REMOTE_MANAGE* manage, u8 group, u8 command,
                                                      u8 category);

// Engine interface.
[[nodiscard]] s32 vsock_remoteManageInitialize(T_VSOCK_REMOTE_MANAGE* manage, const T_VSOCK_REMOTE_INIT* init);
T_VSOCK_REMOTE_CMD* vsock_getTxCmdData(T_VSOCK_REMOTE_MANAGE* manage, int index, u8* done, s32* result);
[[nodiscard]] s32 vsock_cmd_initParam(T_VSOCK_REMOTE_CMD* buffer);
[[nodiscard]] s32 vsock_cmd_addParam(T_VSOCK_REMOTE_CMD* buffer, const void* value, u32 length, bool number);
[[nodiscard]] s32 vsock_cmd_finalize(T_VSOCK_REMOTE_LIST* queue, T_VSOCK_REMOTE_CMD* buffer);
[[nodiscard]] s32 vsock_remoteManageSetTxCmdData(T_VSOCK_REMOTE_MANAGE* manage, T_VSOCK_REMOTE_CMD* buffer);
u32 vsock_cmd_getStatus(const T_VSOCK_REMOTE_CMD* buffer);
T_VSOCK_REMOTE_CONTEXT* vsock_getParamUnion(T_VSOCK_REMOTE_CMD* buffer);
s32 vsock_remoteBaseCommandTimeout(); // always 0
[[nodiscard]] s32 vsock_remoteManageProcessTx(T_VSOCK_REMOTE_MANAGE* manage);
[[nodiscard]] s32 vsock_remoteManageProcessRx(T_VSOCK_REMOTE_MANAGE* manage, bool readLink);

// Starts the response to a received request in `response`: the request's code bytes with the
// response category, its sequence number, no parameters yet.
void vsock_remoteManageStartResponse(T_VSOCK_REMOTE_CMD* response, const T_VSOCK_REMOTE_CMD* request);

// Waits (10 ms polls, at most `ms`) for the answer to a queued request whose done flag and
// result the caller handed to vsock_getTxCmdData. On time-out the buffer is detached from the
// caller (a late answer writes nothing) and, when it is only waiting for an answer, freed; the
// result then is VSOCK_E_TIMEOUT unless a negative result was already recorded.
[[nodiscard]] s32 vsock_remoteManageWait(T_VSOCK_REMOTE_MANAGE* manage, T_VSOCK_REMOTE_CMD* buffer, u8* done,
                                         s32* result, u32 ms);

// Placeholder link functions: every transfer fails with 0xFACE0001 (the write reporting 0
// bytes).
[[nodiscard]] s32 _dmyWrite(void* link, const u8* data, u32 length, u32* written);
[[nodiscard]] s32 _dmyRead(void* link, u8* buffer, u32 capacity, u32* got);

// Internal: list and buffer helpers shared by the engine's files.
// Removes `buffer` from `list`, whose lock the caller holds; false when it is not there.
[[nodiscard]] bool vsock_remoteUnlinkLocked(T_VSOCK_REMOTE_LIST* list, T_VSOCK_REMOTE_CMD* buffer);
T_VSOCK_REMOTE_CMD* vsock_remoteListPop(T_VSOCK_REMOTE_LIST* list);
void vsock_remoteListPush(T_VSOCK_REMOTE_LIST* list, T_VSOCK_REMOTE_CMD* buffer);
void vsock_remoteReleaseCmd(T_VSOCK_REMOTE_MANAGE* manage, T_VSOCK_REMOTE_CMD* buffer);
T_VSOCK_REMOTE_CMD* vsock_remoteTakeFreeCmd(T_VSOCK_REMOTE_MANAGE* manage);
void vsock_remoteManageLock(T_VSOCK_REMOTE_MANAGE* manage, int index, bool take);

// One lock of an engine record, held for a scope.
struct RemoteManageLockable {
    T_VSOCK_REMOTE_MANAGE* manage;
    int index;
    void lock() const { vsock_remoteManageLock(manage, index, true); }
    void unlock() const { vsock_remoteManageLock(manage, index, false); }
};

class RemoteManageLock : public VsockScopedLock<RemoteManageLockable> {
public:
    RemoteManageLock(T_VSOCK_REMOTE_MANAGE* manage, int index) : VsockScopedLock({manage, index}) {}
};

// Appends `buffer` to `list`, whose lock the caller holds.
void vsock_remoteAppendLocked(T_VSOCK_REMOTE_LIST* list, T_VSOCK_REMOTE_CMD* buffer);
