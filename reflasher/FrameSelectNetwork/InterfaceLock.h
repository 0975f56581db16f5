#pragma once
// Gives the conmon manager's configuration lock back: SET_CONFIG with the lock bit only and lock
// 0. A request of ours still waiting for its answer (the lock taken a moment ago) is dropped first,
// since the client sends one request at a time.
struct cmm_client;

void releaseInterfaceLock(cmm_client* client);
