/*
 * Builds the surroundings of a document test and turns what the document does into plain values to
 * compare. A test first brings up the process-wide layers, then makes its network and stores an
 * interface if it needs them, and only then makes a document. The signal spies attach to a
 * finished document and record from that moment on. The count of documents made is the only state
 * kept here between calls.
 */
#include "DocumentRig.h"

#include "MemThreadOnce.h"
#include "QtWidgetTestLoop.h"
#include "SocketLayerOnce.h"

#include "app/HlvdPrefs.h"
#include "app/RackObject.h"

namespace apptest {

namespace {

int g_documentsMade = 0;

} // namespace

void prepareProgram()
{
    devtest::ensureSocketLayer();
    // The prompts and the modal test need a widget application, made before anything else asks
    // for one.
    qttest::ensureWidgetApplication();
    devtest::ensureMemThread();
}

RackNetwork::RackNetwork()
    : m_side(testsupport::VethPair{"hvdoc0",
                                   kOurMac,
                                   {std::string(kOurAddress) + "/24"},
                                   "hvdoc1",
                                   "02:48:56:0A:00:02",
                                   {std::string(kRackAddress) + "/24", std::string(kSecondRackAddress) + "/24"}})
{
}

// Nothing exists in the network until this runs. The pairs are made in order and the first failure
// ends the chain, with its reason in `why`.
bool RackNetwork::make(std::string& why)
{
    testsupport::VethPair other{"hvdoc2", kOtherMac,           {std::string(kOtherAddress) + "/24"},
                                "hvdoc3", "02:48:56:0B:00:02", {"10.78.0.2/24"}};
    testsupport::VethPair down{"hvdoc4", kDownMac, {"10.79.0.1/24"}, "hvdoc5", "02:48:56:0C:00:02", {"10.79.0.2/24"}};
    down.ourEndUp = false;
    return m_side.create(why) && m_side.addPair(other, why) && m_side.addPair(down, why);
}

void storeInterface(const QString& mac)
{
    (void)Hlvd::getGlobalPrefs()->setValue(QStringLiteral("MACAddr"), mac);
}

std::unique_ptr<Hlvd::HlvdObject> makeDocument()
{
    ++g_documentsMade;
    return std::make_unique<Hlvd::HlvdObject>();
}

// Ask before makeDocument(): that call raises the count before it constructs, so from then on the
// answer is false.
bool firstDocumentOfProcess()
{
    return g_documentsMade == 0;
}

int readInt(Hlvd::HlvdObject& document, u32 slot, const QString& address)
{
    KVariant value;
    // A negative status becomes kUnreadable (-1000), so a slot without memory differs from a
    // stored 0.
    if (document.getParam(slot, address, value) < 0)
        return kUnreadable;
    return value.toInt32();
}

DocumentSignals::DocumentSignals(Hlvd::HlvdObject& document)
    : m_mounts(&document, &Hlvd::HlvdObject::mountChanged), m_setup(&document, &Hlvd::HlvdObject::requestNetworkSetup)
{
}

std::vector<std::pair<quint32, int>> DocumentSignals::mounts() const
{
    std::vector<std::pair<quint32, int>> list;
    for (const QList<QVariant>& arguments : m_mounts)
        list.emplace_back(arguments.at(0).toUInt(), arguments.at(1).toInt());
    return list;
}

// Clears the record, so the next call lists just the mounts signalled after this one.
std::vector<std::pair<quint32, int>> DocumentSignals::takeMounts()
{
    std::vector<std::pair<quint32, int>> list = mounts();
    m_mounts.clear();
    return list;
}

// Also true when no request came; check setupRequests() beside it.
bool DocumentSignals::setupRequestsAllFalse() const
{
    for (const QList<QVariant>& arguments : m_setup) {
        if (arguments.at(0).toBool())
            return false;
    }
    return true;
}

} // namespace apptest
