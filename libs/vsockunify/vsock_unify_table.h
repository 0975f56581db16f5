#pragma once
// The unified socket and interface tables, shared by the module's files (and its tests).
#include "vsock/vsock_types.h"

#include <mutex>

const int VSOCK_UNIFY_SOCKETS = 200;
const int VSOCK_UNIFY_INTERFACES = 16;

enum : s32 {
    VSOCK_UNIFY_IF_NONE = 0,
    VSOCK_UNIFY_IF_LOCAL = 1,
    VSOCK_UNIFY_IF_REMOTE = 2,
};

// An entry with both ids -1 and not reserved is free; its index is the unified socket id.
struct T_VSOCK_UNIFY_SOCKET {
    s32 localId;
    s32 remoteId;
    VSOCK_CALLBACK callback;
    bool reserved; // being created: taken, although neither layer holds it yet
};

struct T_VSOCK_UNIFY_INTERFACE {
    s32 kind;
    u16 index; // in its layer, 0xFFFF none
    VSOCK_ADDRUNIT addresses[8];
};

// The socket table is guarded by this lock, taken only around table reads and writes (never
// while a layer is called or an owner's callback runs).
extern std::mutex gl_unifyTableLock;
extern T_VSOCK_UNIFY_SOCKET gl_unifySocket[VSOCK_UNIFY_SOCKETS];
extern T_VSOCK_UNIFY_INTERFACE gl_unifyInterface[VSOCK_UNIFY_INTERFACES];

// Both tables back to their start-up state.
void vsock_unifyResetTables();
// Takes the first free entry (reserved, callback set); -1 when the table is full. Caller holds
// the lock.
int vsock_unifyTakeEntryLocked(VSOCK_CALLBACK callback);
bool vsock_unifyStarted();
