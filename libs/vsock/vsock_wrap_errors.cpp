/*
 * Turns the errno value of a failed system call into one of the layer's status codes, and the
 * answer depends on which call failed. Each kind of call has its own constant table of errno and
 * status pairs, closed by a zero row. The mapping function picks the table through a switch, then
 * scans it from the top until a row matches or the zero row ends it. Nothing here reads errno
 * itself or keeps state, so the caller has to pass the value in before another library call can
 * change it.
 */
#include "vsock/vsock_wrap_errors.h"

#include <cerrno>

namespace {

// One errno value and the status it becomes. An error of 0 is reserved for the closing row, which
// works because errno constants are positive.
struct ErrorRow {
    int error;
    s32 status;
};

// Closes each table below. The tables are returned as bare pointers without a length, so a table
// lacking this row would be read past its end.
#define ROW_END                                                                                                        \
    {                                                                                                                  \
        0, 0                                                                                                           \
    }

const ErrorRow kSocket[] = {{EINVAL, VSOCK_E_PARAM}, {EPROTONOSUPPORT, VSOCK_E_PARAM}, {EAFNOSUPPORT, VSOCK_E_PARAM},
                            {EACCES, VSOCK_E_OBJ},   {ENOMEM, VSOCK_E_NORES},          {ENFILE, VSOCK_E_NORES},
                            {EMFILE, VSOCK_E_NORES}, {ENOBUFS, VSOCK_E_NORES},         ROW_END};

// EINVAL counts as a bad parameter here, while kBind and kAccept map it to VSOCK_E_OBJ, so rows
// can't be shared between tables blindly.
const ErrorRow kFcntl[] = {{EPERM, VSOCK_E_PARAM},
                           {EBADF, VSOCK_E_PARAM},
                           {EFAULT, VSOCK_E_PARAM},
                           {EINVAL, VSOCK_E_PARAM},
                           {EINTR, VSOCK_E_OBJ},
                           {EDEADLK, VSOCK_E_OBJ},
                           {EACCES, VSOCK_E_OBJ},
                           {EAGAIN, VSOCK_E_OBJ},
                           {EMFILE, VSOCK_E_NORES},
                           {ENOLCK, VSOCK_E_NORES},
                           ROW_END};

const ErrorRow kSockopt[] = {{EBADF, VSOCK_E_PARAM},    {EFAULT, VSOCK_E_PARAM},      {EINVAL, VSOCK_E_PARAM},
                             {ENOTSOCK, VSOCK_E_PARAM}, {ENOPROTOOPT, VSOCK_E_PARAM}, ROW_END};

// Covers path errors such as ENOENT and ENOTDIR besides the usual address errors. EINVAL is
// VSOCK_E_OBJ because bind also gives it for a socket that is already bound, which is a matter of
// state.
const ErrorRow kBind[] = {{ENOENT, VSOCK_E_PARAM},       {EBADF, VSOCK_E_PARAM},
                          {EFAULT, VSOCK_E_PARAM},       {ENOTDIR, VSOCK_E_PARAM},
                          {ENOTSOCK, VSOCK_E_PARAM},     {EADDRNOTAVAIL, VSOCK_E_PARAM},
                          {ENAMETOOLONG, VSOCK_E_PARAM}, {EACCES, VSOCK_E_OBJ},
                          {EINVAL, VSOCK_E_OBJ},         {EROFS, VSOCK_E_OBJ},
                          {EADDRINUSE, VSOCK_E_OBJ},     {ELOOP, VSOCK_E_OBJ},
                          {ENOMEM, VSOCK_E_NORES},       ROW_END};

const ErrorRow kListen[] = {
    {EBADF, VSOCK_E_PARAM}, {ENOTSOCK, VSOCK_E_PARAM}, {EADDRINUSE, VSOCK_E_OBJ}, {EOPNOTSUPP, VSOCK_E_OBJ}, ROW_END};

// EAGAIN means that no connection is waiting yet, so it becomes VSOCK_E_PENDING and not a failure
// of the socket.
const ErrorRow kAccept[] = {{EBADF, VSOCK_E_PARAM},      {EFAULT, VSOCK_E_PARAM},   {ENOTSOCK, VSOCK_E_PARAM},
                            {EPERM, VSOCK_E_OBJ},        {EINTR, VSOCK_E_OBJ},      {EINVAL, VSOCK_E_OBJ},
                            {ECONNABORTED, VSOCK_E_OBJ}, {EPROTO, VSOCK_E_OBJ},     {EOPNOTSUPP, VSOCK_E_OBJ},
                            {ENOMEM, VSOCK_E_NORES},     {ENFILE, VSOCK_E_NORES},   {EMFILE, VSOCK_E_NORES},
                            {ENOBUFS, VSOCK_E_NORES},    {EAGAIN, VSOCK_E_PENDING}, ROW_END};

// EAGAIN is VSOCK_E_NORES here, unlike in the accept, send and receive tables. A connect still
// under way reports EINPROGRESS, and that is the row that gives VSOCK_E_PENDING.
const ErrorRow kConnect[] = {{EBADF, VSOCK_E_PARAM},         {EFAULT, VSOCK_E_PARAM},      {ENOTSOCK, VSOCK_E_PARAM},
                             {EAFNOSUPPORT, VSOCK_E_PARAM},  {ENETUNREACH, VSOCK_E_PARAM}, {EPERM, VSOCK_E_OBJ},
                             {EACCES, VSOCK_E_OBJ},          {EALREADY, VSOCK_E_OBJ},      {EADDRINUSE, VSOCK_E_OBJ},
                             {EISCONN, VSOCK_E_OBJ},         {ECONNREFUSED, VSOCK_E_OBJ},  {EAGAIN, VSOCK_E_NORES},
                             {EINPROGRESS, VSOCK_E_PENDING}, {ETIMEDOUT, VSOCK_E_TIMEOUT}, ROW_END};

// EFAULT is VSOCK_E_OBJ in this table and in kRecv, but VSOCK_E_PARAM in the tables for fcntl,
// options, bind, accept and connect.
const ErrorRow kSend[] = {
    {EBADF, VSOCK_E_PARAM},      {EINVAL, VSOCK_E_PARAM},   {ENOTSOCK, VSOCK_E_PARAM}, {EMSGSIZE, VSOCK_E_PARAM},
    {EOPNOTSUPP, VSOCK_E_PARAM}, {EINTR, VSOCK_E_OBJ},      {EACCES, VSOCK_E_OBJ},     {EFAULT, VSOCK_E_OBJ},
    {EPIPE, VSOCK_E_OBJ},        {ECONNRESET, VSOCK_E_OBJ}, {EISCONN, VSOCK_E_OBJ},    {ENOTCONN, VSOCK_E_OBJ},
    {ENOMEM, VSOCK_E_NORES},     {ENOBUFS, VSOCK_E_NORES},  {EAGAIN, VSOCK_E_PENDING}, ROW_END};

const ErrorRow kRecv[] = {{EBADF, VSOCK_E_PARAM},      {EINVAL, VSOCK_E_PARAM},
                          {ENOTSOCK, VSOCK_E_PARAM},   {EINTR, VSOCK_E_OBJ},
                          {EFAULT, VSOCK_E_OBJ},       {ENOTCONN, VSOCK_E_OBJ},
                          {ECONNREFUSED, VSOCK_E_OBJ}, {ENOMEM, VSOCK_E_NORES},
                          {EAGAIN, VSOCK_E_PENDING},   ROW_END};

const ErrorRow kClose[] = {{EBADF, VSOCK_E_PARAM}, {EINTR, VSOCK_E_OBJ}, {EIO, VSOCK_E_OBJ}, ROW_END};

const ErrorRow kShutdown[] = {{EBADF, VSOCK_E_PARAM}, {ENOTSOCK, VSOCK_E_PARAM}, {ENOTCONN, VSOCK_E_OBJ}, ROW_END};

#undef ROW_END

// A new enum value needs a case here as well as a table. Without the case it ends at the null
// return, and every error of that call becomes VSOCK_E_FAIL.
const ErrorRow* tableFor(VsockSystemCall call)
{
    switch (call) {
    case VSOCK_CALL_SOCKET:
        return kSocket;
    case VSOCK_CALL_FCNTL:
        return kFcntl;
    case VSOCK_CALL_SOCKOPT:
        return kSockopt;
    case VSOCK_CALL_BIND:
        return kBind;
    case VSOCK_CALL_LISTEN:
        return kListen;
    case VSOCK_CALL_ACCEPT:
        return kAccept;
    case VSOCK_CALL_CONNECT:
        return kConnect;
    case VSOCK_CALL_SEND:
        return kSend;
    case VSOCK_CALL_RECV:
        return kRecv;
    case VSOCK_CALL_CLOSE:
        return kClose;
    case VSOCK_CALL_SHUTDOWN:
        return kShutdown;
    }
    return nullptr;
}

} // namespace

s32 vsock_mapSystemError(VsockSystemCall call, int error)
{
    // Linux reports a non-blocking "would block" as EAGAIN, which equals EWOULDBLOCK.
    for (const ErrorRow* row = tableFor(call); row != nullptr && row->error != 0; ++row) {
        // For VSOCK_CALL_CONNECT with ETIMEDOUT the scan passes thirteen rows and returns
        // VSOCK_E_TIMEOUT from the last one before the zero row. The first match wins, so a second
        // row for the same errno would have no effect.
        if (row->error == error)
            return row->status;
    }
    // Reached for an errno that the table does not list, for a call without a table, and for error
    // 0, which ends the loop before any comparison.
    return VSOCK_E_FAIL;
}
