#pragma once
// Statuses of the server's sessions, sends and lines, beside the protocol's error ids (ScpError).
#include "KLIB/ktypes.h"

namespace SCP {
namespace ScpServerStatus {
constexpr u32 AnsweredWithError = 0x80000003; // a line was answered with an "ERROR" line
constexpr u32 ElementUnwritable = 0x80000003; // an element failed for another reason than room
constexpr u32 NoSessions = 0x80000002;        // the sessions cannot be allocated
constexpr u32 NoChildSocket = 0x80000005;
constexpr u32 AlreadyEnabled = 0x80000006;
constexpr u32 SendFailed = 0x80000008;
constexpr u32 DeliveryFailed = 0x80000009; // a send of several lines failed
constexpr u32 LineDoesNotFit = 0x8000000d;
} // namespace ScpServerStatus
} // namespace SCP
