/*
 * Base class of the sessions; by default a stream's end is ignored.
 */
#include "workgroup/TransportSession.h"

TransportSession::TransportSession(QObject* parent) : QObject(parent) {}

TransportSession::~TransportSession() = default;

void TransportSession::streamEnded(TCPThreadRx* /*receiver*/) {}
