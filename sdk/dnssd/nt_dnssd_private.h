#pragma once
// Steps shared by handles and services.
#include "dnssd/nt_dnssd.h"

// Removes the socket's read event from the loop (it must be there); a failure is logged with
// the owner and returned.
zup_error_t nt_dnssd_remove_socket_logged(zup_event_loop* loop, zup_socket_t socket, const void* owner,
                                          const char* function);

// The checks and the answer step of an event callback for the connection: true when the
// answer failed (logged), and the caller must close that connection.
bool nt_dnssd_event_answer_failed(const char* function, int cause, zup_socket_t socket, int type, void* context,
                                  DNSServiceRef connection);
