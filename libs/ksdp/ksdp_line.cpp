// The line steps of the Ksdp task: sockets, announcements, receiving, answering, sending.
#include "ksdp/ksdp_internal.h"

#include "vsock/vsock_wrapped.h"

#include <cstring>

namespace {
// Zeroes the event bits, result and arrival count, then binds the latch to a socket. The id -1
// parks it, because the callback refuses negative ids.
void clearLatch(KsdpLatch& latch, s32 socketId)
{
    std::memset(&latch, 0, sizeof latch);
    latch.socketId = socketId;
}

// Rebinds both the live latch and the task's copy, so an event stored for the previous socket
// cannot be credited to the next one. Callers already hold KSDPMAIN, which keeps the lock order.
void setLatches(u32 line, s32 socketId)
{
    KsdpService& service = ksdp_service();
    OswrapSemaphoreHold lock(service.vsockSem.load());
    clearLatch(service.latch[line], socketId);
    clearLatch(service.latchCopy[line], socketId);
}

// Only forgets the socket id and does not close the socket, so an open one must be deleted first.
// The buffers keep their old bytes; rxLength -1 and a null txPacket are what mark them empty.
void clearComm(KsdpLineComm& comm)
{
    comm.socketId = -1;
    comm.waiting = 0;
    std::memset(&comm.rxFrom, 0, sizeof comm.rxFrom);
    comm.rxLength = -1;
    comm.answerPending = false;
    comm.sendState = KSDP_SEND_IDLE;
    comm.sendResult = 0;
    std::memset(&comm.destination, 0, sizeof comm.destination);
    comm.txPacket = nullptr;
    comm.txLength = 0;
}

// Deletes the line's socket; the next periodic step makes a new one (and an active line
// announces at once).
void resetSocket(u32 line)
{
    KsdpService& service = ksdp_service();
    KsdpLineComm& comm = service.comm[line];
    // The line forgets the socket either way; one the layer no longer knows is gone already.
    if (comm.socketId >= 0)
        (void)vsock_wrappedSocketDeleteSock(comm.socketId);
    // This also drops a held datagram, an owed answer and a packet in flight. The socketId of -1
    // it leaves behind is what ends the receive and send loops that called this function.
    clearComm(comm);
    setLatches(line, -1);
}

// Looks at the first four address bytes whatever the family; for a line's group, zero there means
// that no group is configured.
bool firstWordIsZero(const netc_addr& address)
{
    return address.addr[0] == 0 && address.addr[1] == 0 && address.addr[2] == 0 && address.addr[3] == 0;
}

// Runs under KSDPMAIN. On failure the communication record is left alone with socketId -1, so the
// next periodic step tries again.
bool openSocket(u32 line)
{
    KsdpService& service = ksdp_service();
    KsdpLine& setup = service.lines[line];
    KsdpLineComm& comm = service.comm[line];
    VSOCK_SOCK_CREATE create;
    std::memset(&create, 0, sizeof create);
    create.type = VSOCK_TYPE_UDP;
    create.local.port = setup.port;
    create.local.addr = setup.localAddress;
    VSOCK_SOCK_OPT option;
    std::memset(&option, 0, sizeof option);
    option.flags = VSOCK_OPT_CALLBACK;
    option.callback = vsockCallback;
    const s32 id = vsock_wrappedSocketCreateSock(&create, &option);
    if (id < 0)
        return false;
    // Answers to an announcement arrive together: the line's queue holds a full table of them. A
    // socket that refuses it still works with its own smaller queue.
    (void)vsock_wrappedSocketSetUdpReceiveQueue(id, service.receiveQueue[line], KSDP_RECEIVE_QUEUE_WORDS);
    // The record must be cleared before the id and the waiting count are stored, since clearing
    // resets both.
    clearComm(comm);
    comm.socketId = id;
    // Datagrams that arrived before the latch named this socket were signalled to nobody: read
    // once so that they are not left waiting for the next arrival.
    comm.waiting = 1;
    setLatches(line, id);
    if (!firstWordIsZero(setup.group))
        // The system's own membership decides what arrives; the line serves unicast either way.
        (void)vsock_wrappedSocketAddMulticastAddr(0, &setup.group);
    return true;
}

// Hands a packet to the send step; the bytes are copied so that the line's own packet may be
// rebuilt while this one is in flight.
void queuePacket(KsdpLineComm& comm, const u8* packet, u32 length, const VSOCK_ENDPOINT& to)
{
    // Callers check sending() first, because a second packet would overwrite bytes that the send
    // step still needs. A packet that is too long leaves the record unchanged.
    if (length > sizeof comm.txBuffer)
        return;
    std::memcpy(comm.txBuffer, packet, length);
    comm.txPacket = comm.txBuffer;
    comm.txLength = length;
    comm.destination = to;
}

// A packet counts from the moment it is queued: txPacket is then set while sendState is still
// idle. Both have to be back at rest before the next packet may be queued.
bool sending(const KsdpLineComm& comm)
{
    return comm.txPacket != nullptr || comm.sendState != KSDP_SEND_IDLE;
}

// Uses the group when there is one, else the subnet's broadcast address, always with the line's
// own port.
VSOCK_ENDPOINT announcementDestination(const KsdpLine& line)
{
    VSOCK_ENDPOINT to;
    std::memset(&to, 0, sizeof to);
    to.port = line.port;
    if (!firstWordIsZero(line.group)) {
        to.addr = line.group;
        return to;
    }
    // The broadcast address keeps the network bits and sets every host bit. An address byte 20
    // under mask byte 0 becomes 255, while a byte 1 under mask byte 255 stays 1. The inversion is
    // done in int, and the cast drops the extra high bits.
    to.addr.family = NETC_AF_INET;
    for (int i = 0; i < 4; ++i)
        to.addr.addr[i] = static_cast<u8>(line.localAddress.addr[i] | ~line.netmask.addr[i]);
    return to;
}

// Takes the held datagram into the host table; true when the table changed. Datagrams from our
// own address and datagrams that are no packet are dropped, the socket stays as it is.
bool recordHeldDatagram(u32 line, bool* isPacket)
{
    KsdpService& service = ksdp_service();
    KsdpLineComm& comm = service.comm[line];
    const KsdpLine& setup = service.lines[line];
    *isPacket = false;
    // Broadcasts can come back to their sender. Leaving with *isPacket false also keeps a passive
    // line from answering itself.
    if (std::memcmp(comm.rxFrom.addr.addr, setup.localAddress.addr, 4) == 0)
        return false;
    // The local and sender addresses are filled in before parsing, because ksdp_parsePacket
    // carries those two over from the record it is given.
    _KSDP_HOST_INFO host;
    std::memset(&host, 0, sizeof host);
    host.localAddress = setup.localAddress;
    host.senderAddress = comm.rxFrom.addr;
    if (ksdp_parsePacket(comm.rxBuffer, static_cast<u32>(comm.rxLength), &host) != KSDP_OK)
        return false;
    *isPacket = true;
    // A known host with nothing new gives false here although *isPacket is true: subscribers hear
    // nothing, yet a passive line still answers.
    return service.hosts.record(host);
}
} // namespace

// Socket ids need an explicit -1, since 0 counts as an open socket in the tests used here. No
// socket is closed, so none may be open when this runs.
void ksdp_resetLines()
{
    KsdpService& service = ksdp_service();
    for (u32 line = 0; line < KSDP_MAX_LINES; ++line) {
        std::memset(&service.lines[line], 0, sizeof service.lines[line]);
        clearComm(service.comm[line]);
        clearLatch(service.latch[line], -1);
        clearLatch(service.latchCopy[line], -1);
    }
}

void ksdp_buildLinePacket(KsdpLine& line)
{
    KsdpAnnouncement announcement;
    std::memset(&announcement, 0, sizeof announcement);
    announcement.flags = line.flags;
    announcement.family = line.family;
    announcement.address = line.localAddress;
    std::memcpy(announcement.macAddress, line.macAddress, sizeof announcement.macAddress);
    announcement.nameLength = line.nameLength;
    announcement.name = line.name;
    announcement.payloadLength = line.payloadLength;
    announcement.payload = line.payload;
    // The packet is built in a local array first, so a failed build keeps the line's previous
    // packet and length.
    u8 packet[KSDP_PACKET_MAX];
    const u32 length = convertShareHostInfo2Packet(announcement, packet, sizeof packet);
    if (length == 0)
        return;
    std::memcpy(line.packet, packet, length);
    line.packetLength = length;
}

// Setup and clear share one event bit, and the status tells them apart. After a setup the returned
// periodic bit opens the sockets in the same pass. For a clear, the sockets are closed here, in
// the task.
u32 ksdp_manageProcessSetup()
{
    KsdpService& service = ksdp_service();
    if (service.status.load() != KSDP_STATUS_CLEARING)
        return KSDP_EVENT_PERIODIC;
    OswrapSemaphoreHold lock(service.mainSem.load());
    for (u32 line = 0; line < KSDP_MAX_LINES; ++line) {
        // As in resetSocket: the line forgets the socket either way.
        if (service.comm[line].socketId >= 0)
            (void)vsock_wrappedSocketDeleteSock(service.comm[line].socketId);
        clearComm(service.comm[line]);
        setLatches(line, -1);
    }
    // The hosts vanish without a loss report. READY is stored last, so a new setup is refused
    // until the old sockets and hosts are gone.
    service.hosts.clear();
    service.status.store(KSDP_STATUS_READY);
    return 0;
}

// Opens missing sockets, queues announcements that are due and ages the host table. KSDPMAIN is
// taken anew for each line, so that public functions can get in between.
u32 ksdp_manageProcessInterval()
{
    KsdpService& service = ksdp_service();
    u32 bits = 0;
    for (u32 line = 0; line < KSDP_MAX_LINES; ++line) {
        OswrapSemaphoreHold lock(service.mainSem.load());
        KsdpLine& setup = service.lines[line];
        KsdpLineComm& comm = service.comm[line];
        if (setup.mode == KSDP_LINE_NONE)
            continue;
        bool created = false;
        if (comm.socketId < 0) {
            created = openSocket(line);
            if (!created)
                continue;
            // The receive bit serves the single read that openSocket asks for; a line that does
            // not announce needs it too.
            bits |= KSDP_EVENT_RECEIVE | KSDP_EVENT_SEND;
        }
        if (!setup.announce)
            continue;
        // A line whose socket was just created announces at once, without looking at its timer.
        if (!created && oswrap_svcCheckOneshotTimerMs(&setup.announceTimer) != OSWRAP_TIMER_TIME_REACHED)
            continue;
        // The timer is restarted only after a packet has been queued, so a line that is still busy
        // does not begin a new interval here.
        if (sending(comm))
            continue;
        queuePacket(comm, setup.packet, setup.packetLength, announcementDestination(setup));
        oswrap_svcStartOneshotTimerMs(&setup.announceTimer, setup.intervalMs);
        bits |= KSDP_EVENT_SEND;
    }
    OswrapSemaphoreHold lock(service.mainSem.load());
    if (service.hosts.age())
        bits |= KSDP_EVENT_NOTIFY;
    return bits;
}

// Moves what the socket task latched into the communication records. The latches are copied under
// KSDPVSOCK, which is released before the records are touched.
u32 ksdp_processSocketCallbackForController()
{
    KsdpService& service = ksdp_service();
    OswrapSemaphoreHold lock(service.mainSem.load());
    {
        OswrapSemaphoreHold latchLock(service.vsockSem.load());
        for (u32 line = 0; line < KSDP_MAX_LINES; ++line) {
            service.latchCopy[line] = service.latch[line];
            // Copying and clearing in one hold loses no event: a later one lands in the emptied
            // latch and sets the task's flag again. The socket id is passed by value, so it
            // survives the clearing.
            clearLatch(service.latch[line], service.latch[line].socketId);
        }
    }
    u32 bits = 0;
    for (u32 line = 0; line < KSDP_MAX_LINES; ++line) {
        const KsdpLatch& latch = service.latchCopy[line];
        KsdpLineComm& comm = service.comm[line];
        // A latch that names another socket holds events of one that has since been replaced.
        if (comm.socketId < 0 || latch.socketId != comm.socketId)
            continue;
        if (latch.bits & KSDP_LATCH_ARRIVED) {
            if (latch.arrivals > 0)
                comm.waiting += latch.arrivals;
            else if (latch.lastReceiveStatus == VSOCK_E_NORES)
                comm.waiting += 1; // a dropped datagram still means some are queued
            bits |= KSDP_EVENT_RECEIVE;
        }
        // A completion counts only while a send is outstanding. The send step then sees the result
        // and releases the packet.
        if ((latch.bits & KSDP_LATCH_SENT) && comm.sendState == KSDP_SEND_SENDING) {
            comm.sendResult = latch.sendResult;
            comm.sendState = KSDP_SEND_COMPLETED;
            bits |= KSDP_EVENT_SEND;
        }
    }
    return bits;
}

u32 ksdp_manageProcessRx(u32* again)
{
    KsdpService& service = ksdp_service();
    u32 bits = 0;
    for (u32 line = 0; line < KSDP_MAX_LINES; ++line) {
        OswrapSemaphoreHold lock(service.mainSem.load());
        KsdpLineComm& comm = service.comm[line];
        // The line reads its socket empty on every pass, so that a burst of answers never waits in
        // the socket layer's queue for later passes. A passive line stops at a datagram whose
        // answer must wait for the send in flight.
        while (comm.socketId >= 0) {
            // A datagram held over from an earlier pass is finished before another is read into
            // the same buffer.
            if (comm.rxLength < 0) {
                const s32 got =
                    vsock_wrappedSocketRecvUdp(comm.socketId, comm.rxBuffer, sizeof comm.rxBuffer, &comm.rxFrom);
                // An empty socket settles the count, even if more arrivals were signalled than
                // datagrams could be read.
                if (got == VSOCK_E_NODATA) {
                    comm.waiting = 0;
                    break;
                }
                if (got < 0) {
                    resetSocket(line);
                    break;
                }
                // A datagram of length 0 is held like any other and then refused by the parser as
                // too short.
                comm.rxLength = got;
                if (comm.waiting > 0)
                    comm.waiting -= 1;
            }
            // answerPending still set means that this datagram was recorded in an earlier pass;
            // only its answer is left to do.
            if (!comm.answerPending) {
                bool isPacket = false;
                if (recordHeldDatagram(line, &isPacket))
                    bits |= KSDP_EVENT_NOTIFY;
                comm.answerPending = isPacket && service.lines[line].mode == KSDP_LINE_PASSIVE;
            }
            if (comm.answerPending) {
                // With two datagrams on an idle passive line, the first is answered at once. The
                // second is recorded, finds the first answer still queued and stays held; the send
                // step then runs in the same pass.
                if (sending(comm))
                    break;
                const KsdpLine& setup = service.lines[line];
                queuePacket(comm, setup.packet, setup.packetLength, comm.rxFrom);
                comm.answerPending = false;
                bits |= KSDP_EVENT_SEND;
            }
            comm.rxLength = -1;
        }
        // After a read that found no data both conditions are false, so another pass is requested
        // only for a held datagram.
        if (comm.socketId >= 0 && (comm.waiting > 0 || comm.rxLength >= 0))
            *again |= KSDP_EVENT_RECEIVE;
    }
    return bits;
}

// Drives each line through idle, ready, sending, completed and back to idle until a round changes
// nothing. A send that finishes at once takes three rounds, and the fourth ends the loop. A
// pending one stops in the sending state until the socket event completes it.
u32 ksdp_manageProcessTx(u32* again)
{
    KsdpService& service = ksdp_service();
    const int limit = 100;
    for (u32 line = 0; line < KSDP_MAX_LINES; ++line) {
        OswrapSemaphoreHold lock(service.mainSem.load());
        KsdpLineComm& comm = service.comm[line];
        int round = 0;
        for (; round < limit && comm.socketId >= 0; ++round) {
            const s32 before = comm.sendState;
            switch (comm.sendState) {
            case KSDP_SEND_IDLE:
                if (comm.txPacket != nullptr && comm.txLength != 0)
                    comm.sendState = KSDP_SEND_READY;
                break;
            case KSDP_SEND_READY: {
                comm.sendState = KSDP_SEND_SENDING;
                const s32 result = vsock_wrappedSocketSendUdp(comm.socketId, comm.txPacket,
                                                              static_cast<int>(comm.txLength), &comm.destination, -1);
                if (result != VSOCK_E_PENDING) {
                    comm.sendResult = result;
                    comm.sendState = KSDP_SEND_COMPLETED;
                }
                break;
            }
            case KSDP_SEND_COMPLETED:
                // VSOCK_E_PARAM makes the line replace its socket. Any other result, failure
                // included, just releases the packet without a retry.
                if (comm.sendResult == VSOCK_E_PARAM) {
                    resetSocket(line);
                } else {
                    comm.txPacket = nullptr;
                    comm.txLength = 0;
                    comm.sendState = KSDP_SEND_IDLE;
                }
                break;
            default:
                break;
            }
            if (comm.sendState == before)
                break;
        }
        if (round == limit)
            *again |= KSDP_EVENT_SEND;
    }
    return 0;
}

void ksdp_notifyUpdateHostInfoForController()
{
    KsdpService& service = ksdp_service();
    // Callbacks run in the service task with KSDPMAIN held, so a slow one delays the other steps
    // and callers. The host pointer is good only during the call, as a lost host's entry is freed
    // right afterwards.
    OswrapSemaphoreHold lock(service.mainSem.load());
    service.hosts.notifyChanges([&service](const _KSDP_HOST_INFO& host, bool present) {
        for (const KsdpSubscriberRecord& subscriber : service.subscribers) {
            if (subscriber.inUse && subscriber.taskId != 0 && subscriber.callback != nullptr)
                subscriber.callback(&host, present ? KSDP_HOST_PRESENT : KSDP_HOST_LOST);
        }
    });
}

// Called for socket events, this touches only the latches and leaves the real work to the service
// task.
void vsockCallback(int socketId, netc_sock_cb_prm* record)
{
    if (record == nullptr)
        return;
    if (record->type != VSOCK_EVENT_SEND_UDP && record->type != VSOCK_EVENT_RECV_UDP)
        return;
    KsdpService& service = ksdp_service();
    bool matched = false;
    {
        OswrapSemaphoreHold lock(service.vsockSem.load());
        for (KsdpLatch& latch : service.latch) {
            // Parked latches carry -1, so a negative id must not be allowed to match them.
            if (latch.socketId != socketId || socketId < 0)
                continue;
            matched = true;
            if (record->type == VSOCK_EVENT_SEND_UDP) {
                latch.bits |= KSDP_LATCH_SENT;
                // One result is enough, because a line has at most one packet in flight.
                latch.sendResult = record->result;
            } else {
                latch.bits |= KSDP_LATCH_ARRIVED;
                if (record->result >= 0) {
                    latch.arrivals += 1;
                    latch.lastReceiveStatus = 0;
                } else {
                    latch.lastReceiveStatus = record->result;
                }
            }
            break;
        }
    }
    // The flag is set after KSDPVSOCK has been released, and only for a socket that a line owns.
    if (matched)
        setMyEvent(KSDP_SIGNAL_SOCKET);
}
