/*
 * Each call of a test becomes a closure that m_core->call runs on the rack's thread, with the
 * result written into a local of the caller. The local is read as soon as call returns, so call
 * has to finish the closure first. An address is looked up inside the closure that uses its row.
 * The log of lines and the count of open connections take another path: they are read on the
 * caller's own thread under m_core->lock, and the waits sleep on m_core->changed with that same
 * lock.
 */
#include "SimRackCore.h"

#include "OSWRAP/oswrap.h"
#include "vsock/vsock_wrapped.h"

namespace simrack {
namespace {

// The core needs a model by reference even when the name is unknown. The fallback lookup is
// dereferenced unchecked, so "Tarn-A" has to stay in the model table.
const Model& modelOrFirst(const std::string& name)
{
    const Model* model = findModel(name);
    return model != nullptr ? *model : *findModel("Tarn-A");
}

} // namespace

// For an unknown name m_model stays null while the core is built on the fallback model. start()
// tells the two cases apart by that null, and model() may be called only when the name was found.
SimRack::SimRack(const SimRackConfig& config)
    : m_config(config), m_model(findModel(config.model)), m_core(new Core(config, modelOrFirst(config.model)))
{
}

SimRack::~SimRack()
{
    // This runs after an explicit stop() too, and for a rack that never started, so the core's
    // stop has to bear both.
    m_core->stop();
}

bool SimRack::start(std::string* why)
{
    std::string reason;
    const bool started = m_model != nullptr ? m_core->start(reason) : false;
    if (m_model == nullptr)
        reason = "no such model: " + m_config.model;
    // why is overwritten on success as well, with whatever the core left in reason.
    if (why != nullptr)
        *why = reason;
    return started;
}

void SimRack::stop()
{
    m_core->stop();
}

bool SimRack::setNumber(const std::string& address, u32 x, s32 value)
{
    bool done = false;
    m_core->call([&] {
        const int row = m_core->parameter.find(address);
        KVariant variant;
        variant.setInt32(value);
        // The row test must come first: -1 cast to u32 would be row 4294967295. A status is a
        // failure only when its top bit is set, so a small one such as 1 still counts as done.
        done = row >= 0 &&
               (m_core->parameter.setValue(kRackSession, static_cast<u32>(row), x, 0, variant) & 0x80000000u) == 0;
    });
    return done;
}

bool SimRack::setText(const std::string& address, u32 x, const std::string& value)
{
    bool done = false;
    m_core->call([&] {
        const int row = m_core->parameter.find(address);
        KVariant variant;
        (void)variant.setString(
            value.c_str(),
            static_cast<u32>(value.size())); // a text past the limit is stored as the error text, as on the rack
        done = row >= 0 &&
               (m_core->parameter.setValue(kRackSession, static_cast<u32>(row), x, 0, variant) & 0x80000000u) == 0;
    });
    return done;
}

bool SimRack::number(const std::string& address, u32 x, s32& out)
{
    bool found = false;
    m_core->call([&] {
        const int row = m_core->parameter.find(address);
        // With an unknown address out is left as the caller had it.
        found = row >= 0 && m_core->parameter.number(static_cast<u32>(row), x, out);
    });
    return found;
}

bool SimRack::text(const std::string& address, u32 x, std::string& out)
{
    bool found = false;
    m_core->call([&] {
        const int row = m_core->parameter.find(address);
        found = row >= 0 && m_core->parameter.text(static_cast<u32>(row), x, out);
    });
    return found;
}

void SimRack::setDeviceStatus(const std::string& tag, const std::string& value)
{
    m_core->call([&] { m_core->device.setStatus(tag, value); });
}

void SimRack::setDeviceInfo(const std::string& tag, const std::string& value)
{
    m_core->call([&] { m_core->device.setInfo(tag, value); });
}

void SimRack::setUpdateRunmode(const std::string& runmode)
{
    m_core->call([&] { m_core->updateRunmode = runmode; });
}

void SimRack::setRunmodeNotified(bool notified)
{
    m_core->call([&] { m_core->runmodeNotified = notified; });
}

bool SimRack::setMeterLevels(const std::string& address, const std::vector<u8>& levels)
{
    bool done = false;
    m_core->call([&] {
        // Meters have a lookup of their own, so a row number found in the parameter table must not
        // be used here.
        const int row = m_core->meter.find(address);
        done = row >= 0 && m_core->meter.setLevels(static_cast<u32>(row), levels);
    });
    return done;
}

std::string SimRack::deviceMode()
{
    std::string mode;
    m_core->call([&] { mode = m_core->device.mode(); });
    return mode;
}

std::vector<std::string> SimRack::events()
{
    std::vector<std::string> events;
    m_core->call([&] { events = m_core->device.events(); });
    return events;
}

void SimRack::addReplyRule(const ReplyRule& rule)
{
    m_core->call([&] { m_core->rules.push_back(rule); });
}

void SimRack::clearReplyRules()
{
    m_core->call([&] { m_core->rules.clear(); });
}

bool SimRack::onParameterRow(const std::string& address, const std::function<bool(u32 row)>& change)
{
    bool done = false;
    m_core->call([&] {
        const int row = m_core->parameter.find(address);
        // change already runs inside call, so the lambdas given to this method work on m_core
        // directly and not through the public methods.
        done = row >= 0 && change(static_cast<u32>(row));
    });
    return done;
}

bool SimRack::setAddressError(const std::string& address, u32 errorId)
{
    return onParameterRow(address, [&](u32 row) {
        m_core->parameter.setAddressError(row, errorId);
        // The setter returns nothing, so the result says only whether the address is known.
        return true;
    });
}

bool SimRack::setWriteError(const std::string& address, u32 errorId)
{
    return onParameterRow(address, [&](u32 row) {
        m_core->parameter.setWriteError(row, errorId);
        return true;
    });
}

bool SimRack::setLimits(const std::string& address, s32 min, s32 max)
{
    // The table's own answer is passed on here, so false can mean an unknown address or a refused
    // range.
    return onParameterRow(address, [&](u32 row) { return m_core->parameter.setLimits(row, min, max); });
}

bool SimRack::clearLimits(const std::string& address)
{
    return onParameterRow(address, [&](u32 row) {
        m_core->parameter.clearLimits(row);
        return true;
    });
}

void SimRack::setReading(bool reading)
{
    m_core->call([&] {
        // The old state has to be read before it is overwritten. Only a change from false to true
        // resumes, so setting true twice does not call resumeReading again, and the flag is
        // already true when it runs.
        const bool resumed = reading && !m_core->reading;
        m_core->reading = reading;
        if (resumed)
            m_core->resumeReading();
    });
}

void SimRack::setHoldingReplies(bool holding)
{
    m_core->call([&] {
        m_core->holdingReplies = holding;
        m_core->sendHeldReplies();
    });
}

u32 SimRack::heldReplies()
{
    u32 count = 0;
    m_core->call([&] { count = m_core->heldReplies(); });
    return count;
}

void SimRack::startFlood(const std::string& line, u32 linesPerTick)
{
    m_core->call([&] {
        // Line and rate are set in one closure: the timer runs on the same thread, so no tick can
        // see the new rate with the old line.
        m_core->floodLine = line;
        m_core->floodPerTick = linesPerTick;
    });
}

void SimRack::stopFlood()
{
    m_core->call([&] { m_core->floodPerTick = 0; });
}

bool SimRack::sendRaw(int child, const std::string& bytes)
{
    bool taken = false;
    m_core->call([&] {
        // Children count from 1 up to and including capacity, which leaves 0 free to mean all.
        // With child 2 and a capacity of 4, targets 1, 3 and 4 are skipped, as is a target without
        // a connection.
        for (int target = 1; target <= m_core->capacity(); ++target) {
            VCOM::IVCom* connection = m_core->connection(target);
            if (connection == nullptr || (child != 0 && child != target))
                continue;
            u32 sent = 0;
            const u32 status =
                connection->send(reinterpret_cast<const u8*>(bytes.data()), static_cast<u32>(bytes.size()), sent);
            // For child 0 one connection that accepts the bytes is enough for true, even when
            // others refuse.
            taken = taken || (status & 0x80000000u) == 0;
        }
    });
    return taken;
}

void SimRack::disconnectAll()
{
    m_core->call([&] {
        for (int target = 1; target <= m_core->capacity(); ++target) {
            if (VCOM::IVCom* connection = m_core->connection(target))
                (void)connection->disconnect(); // closing: one already gone has nothing to close
        }
    });
}

std::vector<ReceivedLine> SimRack::received() const
{
    std::lock_guard<std::mutex> guard(m_core->lock);
    // The copy is made while the guard is still held, so the caller can go through it while the
    // rack logs further lines.
    return m_core->log;
}

void SimRack::clearReceived()
{
    std::lock_guard<std::mutex> guard(m_core->lock);
    m_core->log.clear();
}

bool SimRack::waitForReceived(const std::function<bool(const std::vector<ReceivedLine>&)>& done, int timeoutMs)
{
    std::unique_lock<std::mutex> guard(m_core->lock);
    // The predicate is tested before the first sleep, so a line already in the log ends the wait
    // at once; call clearReceived() first to wait for a new one. It runs with the lock held, so
    // done must not call received() or another method that takes the lock.
    return m_core->changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return done(m_core->log); });
}

bool SimRack::waitForLine(const std::string& contains, int timeoutMs)
{
    return waitForReceived(
        [&](const std::vector<ReceivedLine>& lines) {
            for (const ReceivedLine& line : lines) {
                if (line.text.find(contains) != std::string::npos)
                    return true;
            }
            return false;
        },
        timeoutMs);
}

u32 SimRack::openConnections() const
{
    std::lock_guard<std::mutex> guard(m_core->lock);
    return m_core->open;
}

bool SimRack::waitForConnections(u32 count, int timeoutMs)
{
    std::unique_lock<std::mutex> guard(m_core->lock);
    // The count must match exactly: waiting for 2 goes on while 3 are open.
    return m_core->changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return m_core->open == count; });
}

// The socket module is started only after the task layer reported 0; the destructor ends them in
// the reverse order.
SocketLayer::SocketLayer() : m_ok(oswrap_init() == 0 && vsock_wrappedSocketInitModule() == 0) {}

SocketLayer::~SocketLayer()
{
    // Layers that did not start answer a state error: nothing to stop.
    (void)vsock_wrappedSocketEndModule();
    (void)oswrap_exit();
}

} // namespace simrack
