#pragma once
// Engine results, their texts, the log of the module engine and its programming-error check.
//
// An engine result is a signed 16-bit code: 0 success, 1 a normal outcome (the browse duration
// ran out), bit 15 an error and bit 14 with it an error passed up from the SDK or a module.
// Inside the engine, modules return 32-bit internal results: 0 (or a small positive detail) for
// success, KLIB_E_FAIL | reason on failure (klib_failed); an SDK error e is the reason e + 23.
//
// Log lines carry bracketed tags ("[MAIN  ]", "[TASK  ]", "[ovkchk]" ...). Level 0 prints
// nothing, 1 only what goes to standard error, 2 everything (the default).
#include "KLIB/klib_status.h"
#include "KLIB/ktypes.h"
#include "platform/zup_error.h"

#include <cstdio>

typedef s16 NFA_ERR;

constexpr NFA_ERR nfa_err(u16 code)
{
    return static_cast<NFA_ERR>(code);
}

constexpr NFA_ERR NFA_ERR_NOERR = nfa_err(0x0000);
constexpr NFA_ERR NFA_ERR_DURATION_EXPIRE = nfa_err(0x0001);
constexpr NFA_ERR NFA_ERR_NO_INIT = nfa_err(0x8001);
constexpr NFA_ERR NFA_ERR_DUP_INIT = nfa_err(0x8002);
constexpr NFA_ERR NFA_ERR_TIMEOUT = nfa_err(0x8003);
constexpr NFA_ERR NFA_ERR_SETTING = nfa_err(0x8004);
constexpr NFA_ERR NFA_ERR_PARAM = nfa_err(0x8005);
constexpr NFA_ERR NFA_ERR_PROGRESS = nfa_err(0x8006);
constexpr NFA_ERR NFA_ERR_NOT_FOUND = nfa_err(0x8007);
constexpr NFA_ERR NFA_ERR_FILTER_COND = nfa_err(0x8008);
constexpr NFA_ERR NFA_ERR_BONJOUR_ABSENT = nfa_err(0x8009);
constexpr NFA_ERR NFA_ERR_CONMON_ABSENT = nfa_err(0x800A);
constexpr NFA_ERR NFA_ERR_INTERFACE_LOCKED = nfa_err(0x800B);
constexpr NFA_ERR NFA_ERR_INTERFACE_CHANGING = nfa_err(0x800C);
constexpr NFA_ERR NFA_ERR_INTERFACE_SAME = nfa_err(0x800D);
constexpr NFA_ERR NFA_ERR_NOT_UPDATING = nfa_err(0x800E);
constexpr NFA_ERR NFA_ERR_OVK_NOT_FOUND = nfa_err(0x8101);
constexpr NFA_ERR NFA_ERR_OVK_ACCESS = nfa_err(0x8102);
constexpr NFA_ERR NFA_ERR_OVK_CHKSUM = nfa_err(0x8103);
constexpr NFA_ERR NFA_ERR_OVK_FORMAT = nfa_err(0x8104);
constexpr NFA_ERR NFA_ERR_OVK_SIZE = nfa_err(0x8105);
constexpr NFA_ERR NFA_ERR_OVK_DEVICE_ID = nfa_err(0x8106);
constexpr NFA_ERR NFA_ERR_OVK_MANF_ID = nfa_err(0x8107);
constexpr NFA_ERR NFA_ERR_NOT_IMPREMENTED = nfa_err(0x8FFD);
constexpr NFA_ERR NFA_ERR_EXIT = nfa_err(0x8FFE);
constexpr NFA_ERR NFA_ERR_UNKNOWN = nfa_err(0x8FFF);
constexpr NFA_ERR NFA_ERR_OAPI_RANGE = nfa_err(0xC001);
constexpr NFA_ERR NFA_ERR_OAPI_BUFOVR = nfa_err(0xC002);
constexpr NFA_ERR NFA_ERR_OAPI_TIMEOUT = nfa_err(0xC003);
constexpr NFA_ERR NFA_ERR_OAPI_OTHER = nfa_err(0xC0FF);
constexpr NFA_ERR NFA_ERR_OAPI_UPGRADE_DEV_CODE_MISMATCH = nfa_err(0xC101);
constexpr NFA_ERR NFA_ERR_OAPI_UPGRADE_MANF_ID_MISMATCH = nfa_err(0xC102);
constexpr NFA_ERR NFA_ERR_OAPI_UPGRADE_MODEL_ID_MISMATCH = nfa_err(0xC103);
constexpr NFA_ERR NFA_ERR_OAPI_UPGRADE_OVK_FILE_MALFORMED = nfa_err(0xC111);
constexpr NFA_ERR NFA_ERR_OAPI_UPGRADE_OVK_BAD_CRC = nfa_err(0xC112);
constexpr NFA_ERR NFA_ERR_OAPI_UPGRADE_UNSUPPORTED_OPTIONS = nfa_err(0xC121);
constexpr NFA_ERR NFA_ERR_OAPI_UPGRADE_FLASH = nfa_err(0xC200);
constexpr NFA_ERR NFA_ERR_OAPI_UPGRADE_FLASH_ACCESS_FAILED = nfa_err(0xC201);
constexpr NFA_ERR NFA_ERR_OAPI_UPGRADE_DOWNLOAD_ERROR = nfa_err(0xC300);
constexpr NFA_ERR NFA_ERR_OAPI_UPGRADE_UNKOWN_FILE = nfa_err(0xC301);
constexpr NFA_ERR NFA_ERR_OAPI_UPGRADE_FILE_PERMISSION_DENIED = nfa_err(0xC302);
constexpr NFA_ERR NFA_ERR_OAPI_UPGRADE_NO_SUCH_SERVER = nfa_err(0xC303);
constexpr NFA_ERR NFA_ERR_OAPI_UPGRADE_SERVER_ACCESS_FAILED = nfa_err(0xC304);
constexpr NFA_ERR NFA_ERR_OAPI_UPGRADE_SERVER_TIMEOUT = nfa_err(0xC305);
constexpr NFA_ERR NFA_ERR_OAPI_UPGRADE_UNSUPPORTED_PROTOCOL = nfa_err(0xC306);
constexpr NFA_ERR NFA_ERR_OAPI_UPGRADE_FILENAME_TOO_LONG = nfa_err(0xC307);
constexpr NFA_ERR NFA_ERR_OAPI_UNKNOWN = nfa_err(0xCFFF);
constexpr NFA_ERR NFA_ERR_BIT_ERROR = nfa_err(0x8000);
constexpr NFA_ERR NFA_ERR_BIT_OAPI = nfa_err(0x4000);

// Internal results of the engine's modules.
constexpr u32 NFA_OK = 0;
constexpr u32 NFA_E_NOT_READY = 0x80000004u;
constexpr u32 NFA_E_PARAM = 0x80000005u;
constexpr u32 NFA_E_VALUE = 0x80000006u;
constexpr u32 NFA_E_FILE_NAME = 0x80000007u; // the .ovk file name does not fit the flash request
constexpr u32 NFA_E_STATE = 0x80000008u;
constexpr u32 NFA_E_LOCKED = 0x80000009u;
constexpr u32 NFA_E_NOT_AVAILABLE = 0x8000000Au;
constexpr u32 NFA_E_NO_MEMORY = 0x8000000Bu;
constexpr u32 NFA_E_BUFFER = 0x8000000Cu;
constexpr u32 NFA_E_NOT_FOUND = 0x8000000Du;
constexpr u32 NFA_E_CONMON_ABSENT = 0x80000011u;
constexpr u32 NFA_E_BONJOUR_ABSENT = 0x80000012u;
constexpr u32 NFA_E_MUTEX = 0x80000014u;
constexpr u32 NFA_E_NO_INFO = 0x80000017u;
constexpr u32 NFA_SDK_REASON_BASE = 23;

// The reason of a failed internal result (its low 16 bits).
inline u32 nfa_reason(u32 result)
{
    return result & 0xFFFFu;
}
// An SDK error as an internal result.
inline u32 nfa_from_zup(zup_error_t error)
{
    return KLIB_E_FAIL | (static_cast<u32>(error) + NFA_SDK_REASON_BASE);
}

// Callback kinds.
enum : u16 {
    NFA_CBACK_INF_INIT = 0,
    NFA_CBACK_INF_DEVICE_LIST = 1,
    NFA_CBACK_INF_DEVICE = 2,
    NFA_CBACK_INF_DEVICE_STAT = 3,
    NFA_CBACK_INF_START_UPDATE = 4,
    NFA_CBACK_INF_UPDATE_STATUS = 5,
    NFA_CBACK_INF_REBOOT = 6,
    NFA_CBACK_INF_IF_LIST = 7,
    NFA_CBACK_INF_SET_IF = 8,
    NFA_CBACK_INF_GET_IF = 9,
    NFA_CBACK_INF_MAX = 9,
};

const int MAX_NFA_LOG_LEVEL = 3;

int nfa_debug_printf(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
int nfa_debug_set_log_level(int level);
int nfa_debug_get_log_level();
const char* nfa_debug_error_to_string(int code);
const char* nfa_debug_cback_to_string(int kind);
// The text of an SDK error, in a buffer of the calling thread that the next call overwrites.
const char* nfa_debug_zup_to_string(zup_error_t code);
NFA_ERR nfa_error_oapi2nfa(u32 reason);

// A programming error: reports the condition and stops the program, in every build.
[[noreturn]] void nfa_assert_failed(const char* condition, const char* function, const char* file, int line);
#define NFA_ASSERT(condition)                                                                                          \
    ((condition) ? static_cast<void>(0) : nfa_assert_failed(#condition, __func__, __FILE__, __LINE__))
