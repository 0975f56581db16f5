#pragma once
// The SDK's status codes. Every SDK operation returns 0 (ZUP_ERR_SUCCESS) or one of the codes
// below; each has a name ("INVALIDPARAMETER") and a description ("invalid parameter").
// System error numbers map onto them through one table (zup_error_from_system_error): EAGAIN
// gives TIMEDOUT, EINTR INTERRUPTED, EPERM ACCES (Reflasher build; SYSTEM in the Halvard build),
// an unlisted number SYSTEM.

typedef int zup_error_t;

enum : zup_error_t {
    ZUP_ERR_SUCCESS = 0,
    ZUP_ERR_DONE = 1,
    ZUP_ERR_SYSTEM = 2,
    ZUP_ERR_INVALIDPARAMETER = 3,
    ZUP_ERR_INVALIDDATA = 4,
    ZUP_ERR_INVALIDSTATE = 5,
    ZUP_ERR_NOMEMORY = 6,
    ZUP_ERR_INTERRUPTED = 7,
    ZUP_ERR_TRUNCATED = 8,
    ZUP_ERR_NOTSUPPORTED = 9,
    ZUP_ERR_TIMEDOUT = 10,
    ZUP_ERR_NOTFOUND = 11,
    ZUP_ERR_DNSSDFAIL = 12,
    ZUP_ERR_RANGE = 13,
    ZUP_ERR_POLICY = 14,
    ZUP_ERR_VERSION = 15,
    ZUP_ERR_ACCES = 16,
    ZUP_ERR_ADDRINUSE = 17,
    ZUP_ERR_ADDRNOTAVAIL = 18,
    ZUP_ERR_AFNOSUPPORT = 19,
    ZUP_ERR_ALREADY = 20,
    ZUP_ERR_BADF = 21,
    ZUP_ERR_CONNABORTED = 22,
    ZUP_ERR_CONNREFUSED = 23,
    ZUP_ERR_CONNRESET = 24,
    ZUP_ERR_DESTADDRREQ = 25,
    ZUP_ERR_FAULT = 26,
    ZUP_ERR_HOSTUNREACH = 27,
    ZUP_ERR_INPROGRESS = 28,
    ZUP_ERR_ISCONN = 29,
    ZUP_ERR_MFILE = 30,
    ZUP_ERR_MSGSIZE = 31,
    ZUP_ERR_NETDOWN = 32,
    ZUP_ERR_NETRESET = 33,
    ZUP_ERR_NETUNREACH = 34,
    ZUP_ERR_NOBUFS = 35,
    ZUP_ERR_NODATA = 36,
    ZUP_ERR_NODEV = 37,
    ZUP_ERR_NOPROTOOPT = 38,
    ZUP_ERR_NORECOVERY = 39,
    ZUP_ERR_NOTCONN = 40,
    ZUP_ERR_NOTINITIALISED = 41,
    ZUP_ERR_NOTSOCK = 42,
    ZUP_ERR_PROTONOSUPPORT = 43,
    ZUP_ERR_PROTOTYPE = 44,
    ZUP_ERR_SHUTDOWN = 45,
    ZUP_ERR_SOCKTNOSUPPORT = 46,
    ZUP_ERR_TRYAGAIN = 47,
    ZUP_ERR_NOTRUNNING = 48,
    ZUP_ERROR_COUNT = 49 // not a code: the number of codes
};

// The buffer zup_error_message writes into: 512 characters and the terminator.
#define ZUP_ERROR_MESSAGE_SIZE 513

// The code's name ("NOMEMORY") and description ("out of memory"); NULL for a code not in the table.
const char* zup_error_get_name(zup_error_t code);
const char* zup_error_get_description(zup_error_t code);

// "success" for 0; "System error: <description>: (0x<number>)" for SYSTEM, describing the calling
// thread's last system error; "<description>: (0x<code>=<name>)" for the others; for a code outside
// the table "unknown error: (0x<code>)". Cut at 512 characters. Returns buffer.
char* zup_error_message(zup_error_t code, char* buffer);

zup_error_t zup_error_from_system_error(int system_error);
int zup_system_error_get_last();
// The system's text for the number (kept per thread until the next call on that thread).
const char* zup_system_error_get_description(int system_error);
// zup_error_from_system_error(zup_system_error_get_last()).
zup_error_t zup_error_get_last();
