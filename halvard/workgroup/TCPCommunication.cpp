/*
 * Carries one session's frames over a single TCP connection, with separate threads for connecting,
 * writing and reading. init starts the connecting thread; when that ends, slotFnished takes its
 * descriptor, creates the queue and the two other threads, and posts the outcome to the session.
 * From then on addCmdQue feeds the writer through the queue, while the reader calls the session
 * directly on its own thread. Throughout, a descriptor of 0 stands for no socket.
 */
#include "workgroup/TCPCommunication.h"

#include "KLIB/kbytes.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Limits one round of polling, not the whole attempt: 2000 / 100 gives up to 20 polls, after which
// connect is called again.
constexpr int kConnectWaitMs = 2000;
constexpr int kStopPollMs = 100;
constexpr int kReadableWaitMs = 1000;
constexpr int kPauseMs = 100;
constexpr unsigned long kDrainMs = 200;

void setBlocking(int fd, bool blocking)
{
    // Reads the present flags first, so that only O_NONBLOCK changes.
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

bool isFrameMagic(const unsigned char* bytes)
{
    // The caller must supply at least four bytes.
    return std::memcmp(bytes, "SWMP", 4) == 0 || std::memcmp(bytes, "SRSM", 4) == 0 ||
           std::memcmp(bytes, "SRCP", 4) == 0;
}

// Waits for a connect in progress; 1 writable, 0 not yet, -1 failed.
int waitWritable(int fd, int timeoutMs)
{
    pollfd entry{fd, POLLOUT, 0};
    const int ready = poll(&entry, 1, timeoutMs);
    // An interrupted poll counts as not ready yet, so the caller just polls again.
    if (ready < 0)
        return errno == EINTR ? 0 : -1;
    // A failed connect also wakes poll, so 1 means only that an outcome exists; the caller asks
    // SO_ERROR which one.
    return ready == 0 ? 0 : 1;
}

} // namespace

void CNfunction::push(const unsigned char* bytes, int length)
{
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        // Copies the bytes, so the caller may reuse its buffer as soon as push returns.
        m_frames.push_back(DATA{std::vector<unsigned char>(bytes, bytes + length)});
    }
    m_wake.notify_all();
}

bool CNfunction::takeNext(DATA& frame)
{
    std::unique_lock<std::mutex> hold(m_mutex);
    // Frames left in the queue win over the stop flag, so whatever was queued before stop is still
    // handed out.
    m_wake.wait(hold, [this] { return !m_frames.empty() || m_stop; });
    if (m_frames.empty())
        return false;
    frame = std::move(m_frames.front());
    m_frames.pop_front();
    return true;
}

void CNfunction::stop()
{
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
}

TCPConnectThread::TCPConnectThread(std::string host, int port) : m_host(std::move(host)), m_port(port) {}

TCPConnectThread::~TCPConnectThread()
{
    stopAndWait();
}

void TCPConnectThread::stopAndWait()
{
    m_stop = true;
    join();
}

int TCPConnectThread::takeSocket()
{
    // The exchange gives the descriptor away once: the caller that gets it must close it, and a
    // later caller gets 0.
    return m_socket.exchange(0);
}

void TCPConnectThread::run()
{
    // Declared first and so destroyed last: the end is marked after the other locals are gone.
    ThreadEnd::Guard ended(m_end);
    addrinfo hints{};
    hints.ai_family = AF_INET6;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* results = nullptr;
    const std::string port = std::to_string(m_port);
    if (getaddrinfo(m_host.c_str(), port.c_str(), &hints, &results) != 0 || results == nullptr)
        return;
    const int fd = socket(results->ai_family, results->ai_socktype | SOCK_CLOEXEC, results->ai_protocol);
    if (fd < 0) {
        freeaddrinfo(results);
        return;
    }
    // Without non-blocking mode connect could block for long, and a stop request would go
    // unnoticed.
    setBlocking(fd, false);
    bool connected = false;
    while (!m_stop && !connected) {
        // A connect counts only when it is under way or done; anything else fails at once.
        const int started = ::connect(fd, results->ai_addr, results->ai_addrlen);
        // Repeated calls on the same socket report EALREADY while the attempt runs and EISCONN
        // once it has succeeded, so neither is a failure.
        if (started != 0 && errno != EINPROGRESS && errno != EALREADY && errno != EISCONN)
            break;
        int writable = started == 0 || errno == EISCONN ? 1 : 0;
        for (int waited = 0; writable == 0 && waited < kConnectWaitMs && !m_stop; waited += kStopPollMs)
            writable = waitWritable(fd, kStopPollMs);
        if (writable < 0)
            break;
        // A round without an outcome is no failure; the attempt goes on until the system decides
        // or a stop is asked for.
        if (writable == 0)
            continue;
        int pending = 0;
        socklen_t size = sizeof pending;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &size) != 0 || pending != 0)
            break;
        connected = true;
    }
    freeaddrinfo(results);
    // Stored before the thread finishes, so the slot run by its finished signal finds the
    // descriptor.
    if (connected)
        m_socket = fd;
    else
        close(fd);
}

TCPThreadTx::TCPThreadTx(CNfunction* queue, int socket) : m_queue(queue), m_socket(socket) {}

void TCPThreadTx::run()
{
    ThreadEnd::Guard ended(m_end);
    m_running = true;
    const auto sendWhole = [this](const CNfunction::DATA& frame) {
        size_t sent = 0;
        while (sent < frame.bytes.size()) {
            // send may take only part: if 60 of 100 bytes go out, the next call starts at offset
            // 60 with 40 left. MSG_NOSIGNAL turns a closed connection into an error return instead
            // of a SIGPIPE that would end the process.
            const ssize_t done = send(m_socket, frame.bytes.data() + sent, frame.bytes.size() - sent, MSG_NOSIGNAL);
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0)
                return;
            sent += static_cast<size_t>(done);
        }
    };
    CNfunction::DATA frame;
    while (m_queue->takeNext(frame))
        sendWhole(frame);
}

TCPThreadRx::TCPThreadRx(TransportSession* session, int socket) : m_session(session), m_socket(socket) {}

void TCPThreadRx::stop2()
{
    // readrecv holds this mutex even while blocked in recv, so the socket must be shut down before
    // this call or it may wait for the peer.
    std::lock_guard<std::recursive_mutex> hold(m_mutex);
    m_stop = true;
    m_session = nullptr;
}

int TCPThreadRx::readn(unsigned char* buffer, int n)
{
    int got = 0;
    while (got < n) {
        const ssize_t done = recv(m_socket, buffer + got, static_cast<size_t>(n - got), 0);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0)
            return -1;
        if (done == 0) {
            m_endOfStream = true;
            break;
        }
        got += static_cast<int>(done);
    }
    return got;
}

int TCPThreadRx::readrecv()
{
    std::lock_guard<std::recursive_mutex> hold(m_mutex);
    unsigned char header[8] = {};
    int got = readn(header, 4);
    if (got < 4)
        return got < 0 ? -1 : 0;
    if (!isFrameMagic(header))
        return 4;
    got = readn(header + 4, 4);
    if (got < 4)
        return got < 0 ? -1 : 0;
    KLIB::ByteReader lengthField(header + 4, 4);
    // Read as signed, so a field of 0x80000000 or more turns negative and fails the lower limit.
    const auto length = static_cast<s32>(lengthField.readU32BE());
    if (length < 8 || length > kMaxFrameLength)
        return -1;
    std::vector<unsigned char> frame(static_cast<size_t>(length));
    std::memcpy(frame.data(), header, 8);
    // The length counts the header: for a field of 20, 12 more bytes are read behind the first 8.
    got = readn(frame.data() + 8, length - 8);
    if (got < length - 8)
        return got < 0 ? -1 : 0;
    if (m_session != nullptr)
        m_session->analyze(this, frame.data(), length);
    return length;
}

void TCPThreadRx::reportEnd()
{
    std::lock_guard<std::recursive_mutex> hold(m_mutex);
    // At end of stream poll keeps reporting the socket readable, so run comes here again in each
    // round.
    if (m_endReported)
        return;
    m_endReported = true;
    if (m_session != nullptr)
        m_session->streamEnded(this);
}

void TCPThreadRx::run()
{
    ThreadEnd::Guard ended(m_end);
    for (;;) {
        pollfd entry{m_socket, POLLIN, 0};
        // The time limit lets a quiet connection still check the stop flag about once a second.
        if (poll(&entry, 1, kReadableWaitMs) > 0) {
            const int read = readrecv();
            if (m_endOfStream)
                reportEnd();
            // After an error or at end of stream, pause rather than spin.
            if (read == -1 || m_endOfStream)
                msleep(kPauseMs);
        }
        {
            std::lock_guard<std::recursive_mutex> hold(m_mutex);
            if (m_stop)
                return;
        }
        QCoreApplication::processEvents();
    }
}

TCPCommunication::TCPCommunication(TransportSession* session, int kind) : m_session(session), m_kind(kind) {}

TCPCommunication::~TCPCommunication()
{
    if (m_connector != nullptr) {
        // Otherwise a connector ending during the wait could still set off slotFnished and start
        // new threads amid the teardown.
        disconnect(m_connector, &QThread::finished, this, &TCPCommunication::slotFnished);
        m_connector->stopAndWait();
        // Connected after the outcome could be handled: nobody else will close it.
        const int late = m_connector->takeSocket();
        if (late > 0)
            close(late);
        delete m_connector;
    }
    // Taken out under the guard, joined without it: a frame handler still running may send.
    CNfunction* queue = nullptr;
    TCPThreadTx* sender = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_sendGuard);
        queue = m_queue;
        sender = m_sender;
        m_queue = nullptr;
        m_sender = nullptr;
    }
    if (queue != nullptr)
        queue->stop();
    // What was queued before the end (a disconnect request, above all) still goes out, unless
    // the peer has stopped reading.
    if (sender != nullptr)
        sender->wait(kDrainMs);
    // Only a shutdown wakes a thread blocked in recv or send.
    if (m_socket > 0)
        shutdown(m_socket, SHUT_RDWR);
    if (sender != nullptr) {
        sender->join();
        delete sender;
    }
    if (m_receiver != nullptr) {
        m_receiver->stop2();
        m_receiver->join();
        delete m_receiver;
    }
    delete queue;
    // Closed last, because both threads use the descriptor number until they are joined and the
    // system may reuse it after close.
    if (m_socket > 0)
        close(m_socket);
}

bool TCPCommunication::init(const QString& host, int port)
{
    m_port = port;
    m_host = host;
    m_connector = new TCPConnectThread(host.toUtf8().toStdString(), port);
    connect(m_connector, &QThread::finished, this, &TCPCommunication::slotFnished);
    m_connector->start(QThread::InheritPriority);
    // Says only that the attempt has started; the outcome comes later as the posted event.
    return true;
}

void TCPCommunication::slotFnished()
{
    const int fd = m_connector == nullptr ? 0 : m_connector->takeSocket();
    if (fd > 0) {
        std::lock_guard<std::mutex> hold(m_sendGuard);
        m_socket = fd;
        // The connecting thread left the socket non-blocking; the writer and reader expect send
        // and recv to wait.
        setBlocking(fd, true);
        m_queue = new CNfunction;
        m_sender = new TCPThreadTx(m_queue, fd);
        m_sender->start(QThread::InheritPriority);
        m_receiver = new TCPThreadRx(m_session, fd);
        m_receiver->start(QThread::InheritPriority);
    }
    // Posted after the queue and sender are in place, so a session that sends its first request
    // from the event finds them ready.
    QCoreApplication::postEvent(m_session, new SessionConnectEvent(fd > 0, m_kind));
}

bool TCPCommunication::addCmdQue(const unsigned char* bytes, int length)
{
    std::lock_guard<std::mutex> hold(m_sendGuard);
    // Before the connection stands, after a failed connect and during destruction there is no
    // queue: the frame is dropped, not kept for later.
    if (m_queue == nullptr || m_sender == nullptr || bytes == nullptr || length <= 0)
        return false;
    m_queue->push(bytes, length);
    return true;
}

bool TCPCommunication::addCmdQue(const std::vector<unsigned char>& frame)
{
    if (frame.empty())
        return false;
    static_cast<void>(addCmdQue(frame.data(), static_cast<int>(frame.size())));
    return true;
}
