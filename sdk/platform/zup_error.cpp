/*
 * Turns status codes into texts and system error numbers into status codes, using two constant
 * tables. Names and descriptions are found by using the code as an index, while system numbers are
 * searched for in order and the first match wins. The "last error" calls read the calling thread's
 * errno and pass it through that search, so they mean something only straight after a failed call.
 * zup_error_message combines both sides: for the system code it describes errno, for other codes
 * it uses the table row.
 */
#include "platform/zup_error.h"
#include "platform/zup_profile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// One row per status code; findRow uses the code as the index, so a row's position must equal its
// code field.
struct ErrorRow {
    int code;
    // The constant's name without its ZUP_ERR_ prefix; null only in the closing row.
    const char* name;
    const char* description;
};

// In code order, closed by {49, NULL, NULL}.
const ErrorRow kErrors[] = {
    {0, "SUCCESS", "success"},
    {1, "DONE", "operation done"},
    {2, "SYSTEM", "system-specific error"},
    {3, "INVALIDPARAMETER", "invalid parameter"},
    {4, "INVALIDDATA", "invalid data"},
    {5, "INVALIDSTATE", "invalid state"},
    {6, "NOMEMORY", "out of memory"},
    {7, "INTERRUPTED", "interrupted"},
    {8, "TRUNCATED", "message truncated"},
    {9, "NOTSUPPORTED", "operation not supported"},
    {10, "TIMEDOUT", "operation timed out"},
    {11, "NOTFOUND", "object or item not found"},
    {12, "DNSSDFAIL", "DNS-SD system failed"},
    {13, "RANGE", "data out of range"},
    {14, "POLICY", "administrative policy violation"},
    {15, "VERSION", "unsupported version"},
    {16, "ACCES", "access"},
    {17, "ADDRINUSE", "address in use"},
    {18, "ADDRNOTAVAIL", "address not available"},
    {19, "AFNOSUPPORT", "address family not supported"},
    {20, "ALREADY", "operation already in progress"},
    {21, "BADF", "bad file"},
    {22, "CONNABORTED", "connection aborted"},
    {23, "CONNREFUSED", "connection refused"},
    {24, "CONNRESET", "connection reset"},
    {25, "DESTADDRREQ", "destination address required"},
    {26, "FAULT", "fault"},
    {27, "HOSTUNREACH", "host unreachable"},
    {28, "INPROGRESS", "operation in progress"},
    {29, "ISCONN", "socket already connected"},
    {30, "MFILE", "too many open files"},
    {31, "MSGSIZE", "message too long"},
    {32, "NETDOWN", "network down"},
    {33, "NETRESET", "network reset"},
    {34, "NETUNREACH", "network unreachable"},
    {35, "NOBUFS", "no buffers"},
    {36, "NODATA", "no data"},
    {37, "NODEV", "no such device"},
    {38, "NOPROTOOPT", "protocol not available"},
    {39, "NORECOVERY", "non-recoverable error"},
    {40, "NOTCONN", "not connected"},
    {41, "NOTINITIALISED", "not initialised"},
    {42, "NOTSOCK", "not a socket"},
    {43, "PROTONOSUPPORT", "unsupported protocol"},
    {44, "PROTOTYPE", "wrong protocol type for socket"},
    {45, "SHUTDOWN", "socket has shut down"},
    {46, "SOCKTNOSUPPORT", "socket type not supported"},
    {47, "TRYAGAIN", "try again"},
    {48, "NOTRUNNING", "not running"},
    {49, nullptr, nullptr},
};
// Catches a missing or surplus row at build time, but not two rows in the wrong order.
static_assert(sizeof(kErrors) / sizeof(kErrors[0]) == ZUP_ERROR_COUNT + 1, "one row per code and the closing row");

// Links a status code to one errno value. A code may have several pairs, as TIMEDOUT has for
// ETIMEDOUT and EAGAIN. A system_error of 0 in a later pair marks a code without a system number;
// it never matches, because the SUCCESS pair takes 0 first.
struct SystemPair {
    zup_error_t code;
    int system_error;
};

// In SDK-code order; the first pair with a number wins, so 0 always gives SUCCESS and EINVAL
// always INVALIDPARAMETER. Closed by the first pair whose code is 49 or more.
const SystemPair kPosixMap[] = {
    {ZUP_ERR_SUCCESS, 0},
    {ZUP_ERR_SYSTEM, 0},
    {ZUP_ERR_INVALIDPARAMETER, EINVAL},
    {ZUP_ERR_INVALIDDATA, EINVAL},
    {ZUP_ERR_INVALIDSTATE, 0},
    {ZUP_ERR_NOMEMORY, ENOMEM},
    {ZUP_ERR_INTERRUPTED, EINTR},
    {ZUP_ERR_TRUNCATED, 0},
    {ZUP_ERR_NOTSUPPORTED, ENOTSUP},
    {ZUP_ERR_TIMEDOUT, ETIMEDOUT},
    {ZUP_ERR_TIMEDOUT, EAGAIN},
    {ZUP_ERR_NOTFOUND, ENOENT},
    {ZUP_ERR_RANGE, ERANGE},
#if ZUP_REFLASHER_BUILD
    {ZUP_ERR_ACCES, EPERM},
#endif
    {ZUP_ERR_ACCES, EACCES},
    {ZUP_ERR_ADDRINUSE, EADDRINUSE},
    {ZUP_ERR_ADDRNOTAVAIL, EADDRNOTAVAIL},
    {ZUP_ERR_AFNOSUPPORT, EAFNOSUPPORT},
    {ZUP_ERR_ALREADY, EALREADY},
    {ZUP_ERR_BADF, EBADF},
    {ZUP_ERR_CONNABORTED, ECONNABORTED},
    {ZUP_ERR_CONNREFUSED, ECONNREFUSED},
    {ZUP_ERR_CONNRESET, ECONNRESET},
    {ZUP_ERR_DESTADDRREQ, EDESTADDRREQ},
    {ZUP_ERR_FAULT, EFAULT},
    {ZUP_ERR_HOSTUNREACH, EHOSTUNREACH},
    {ZUP_ERR_INPROGRESS, EINPROGRESS},
    {ZUP_ERR_ISCONN, EISCONN},
    {ZUP_ERR_MFILE, EMFILE},
    {ZUP_ERR_MSGSIZE, EMSGSIZE},
    {ZUP_ERR_NETDOWN, ENETDOWN},
    {ZUP_ERR_NETRESET, ENETRESET},
    {ZUP_ERR_NETUNREACH, ENETUNREACH},
    {ZUP_ERR_NOBUFS, ENOBUFS},
    {ZUP_ERR_NODATA, ENODATA},
    {ZUP_ERR_NODEV, ENODEV},
    {ZUP_ERR_NOPROTOOPT, ENOPROTOOPT},
    {ZUP_ERR_NORECOVERY, 0},
    {ZUP_ERR_NOTCONN, ENOTCONN},
    {ZUP_ERR_NOTINITIALISED, 0},
    {ZUP_ERR_NOTSOCK, ENOTSOCK},
    {ZUP_ERR_PROTONOSUPPORT, EPROTONOSUPPORT},
    {ZUP_ERR_PROTOTYPE, EPROTOTYPE},
    {ZUP_ERR_SHUTDOWN, ESHUTDOWN},
    {ZUP_ERR_SOCKTNOSUPPORT, ESOCKTNOSUPPORT},
    {ZUP_ERR_TRYAGAIN, 0},
    {ZUP_ERROR_COUNT, 0},
};

// Rejects negative codes and ZUP_ERROR_COUNT itself, so the closing row with its null texts is
// never handed out. Callers must expect null.
const ErrorRow* findRow(zup_error_t code)
{
    if (code < 0 || code >= ZUP_ERROR_COUNT)
        return nullptr;
    return &kErrors[code];
}

} // namespace

const char* zup_error_get_name(zup_error_t code)
{
    const ErrorRow* row = findRow(code);
    return row ? row->name : nullptr;
}

const char* zup_error_get_description(zup_error_t code)
{
    const ErrorRow* row = findRow(code);
    return row ? row->description : nullptr;
}

// The buffer must hold ZUP_ERROR_MESSAGE_SIZE bytes, since that size is passed to every snprintf
// here whatever the caller allocated. A null buffer gives null and writes nothing.
char* zup_error_message(zup_error_t code, char* buffer)
{
    if (!buffer)
        return nullptr;
    // Read first, before later library calls can change errno.
    const int system_error = zup_system_error_get_last();
    const ErrorRow* row = findRow(code);
    // Unsigned for the hexadecimal format, so an unlisted code of -1 is shown as 0xffffffff.
    const unsigned shown = static_cast<unsigned>(code);
    // The row cannot be null here, because code 0 is always inside the table.
    if (code == ZUP_ERR_SUCCESS) {
        std::snprintf(buffer, ZUP_ERROR_MESSAGE_SIZE, "%s", row->description);
    } else if (code == ZUP_ERR_SYSTEM) {
        std::snprintf(buffer, ZUP_ERROR_MESSAGE_SIZE, "System error: %s: (0x%04x)",
                      zup_system_error_get_description(system_error), static_cast<unsigned>(system_error));
    } else if (row) {
        // NOMEMORY, for example, gives "out of memory: (0x0006=NOMEMORY)".
        std::snprintf(buffer, ZUP_ERROR_MESSAGE_SIZE, "%s: (0x%04x=%s)", row->description, shown, row->name);
    } else {
        // ZUP_ERROR_COUNT also ends up here and is shown as 0x0031.
        std::snprintf(buffer, ZUP_ERROR_MESSAGE_SIZE, "unknown error: (0x%04x)", shown);
    }
    return buffer;
}

zup_error_t zup_error_from_system_error(int system_error)
{
    for (const SystemPair& pair : kPosixMap) {
        // Stops at the closing pair, so that it can never be returned as a result.
        if (pair.code >= ZUP_ERROR_COUNT)
            break;
        if (pair.system_error == system_error)
            return pair.code;
    }
    // A number without a pair still counts as a failure, never as success.
    return ZUP_ERR_SYSTEM;
}

int zup_system_error_get_last()
{
    return errno;
}

// Depends on the GNU form of strerror_r, which returns a pointer. That pointer is returned rather
// than text, because the buffer may not have been filled. Copy the result if it must outlast
// another call on the same thread.
const char* zup_system_error_get_description(int system_error)
{
    thread_local char text[256];
    // GNU strerror_r may return a static text instead of filling the buffer.
    return strerror_r(system_error, text, sizeof text);
}

// Gives SUCCESS when errno is 0, so a caller that knows its call failed must handle that case
// itself.
zup_error_t zup_error_get_last()
{
    return zup_error_from_system_error(zup_system_error_get_last());
}
