#pragma once
// A rack for panel tests without the main window: a real rack memory of the model (what a
// mounted slot holds) seen through a recorder of every write, a main window stand-in that records
// the panels' requests, and the rack's side played by writes with context 2. The application,
// the memory thread, the panel artwork and the global timers are set up once per program.
#include "DeviceTestLoop.h"
#include "FakeRackMemory.h"
#include "MemThreadOnce.h"
#include "QtWidgetTestLoop.h"
#include "RecordingObserver.h"

#include "device/notify/GlobalTimer.h"
#include "device/rack/DevObject.h"
#include "panels/IHMainUICallback.h"
#include "widgets/WidgetKit.h"

#include <QString>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace paneltest {

constexpr u32 kUser = 1;
constexpr u32 kDevice = 2;
const QString kConnectionState = QStringLiteral("/DevState/devstate:0/ConnectionState:0");
const QString kRunMode = QStringLiteral("/DevInfo/devstatus:0/runmode:0");

// What a panel asks of the main window.
class RecordingCallback : public IHMainUICallback {
public:
    struct EditRequest {
        unsigned int slot;
        unsigned int index;
        QVariant subData;
    };
    std::vector<EditRequest> editRequests;
    std::vector<unsigned int> propertyRequests;

    kerr_t onRequestEditOpen(unsigned int slot, unsigned int index, QVariant subData) override
    {
        editRequests.push_back(EditRequest{slot, index, subData});
        return 0;
    }
    kerr_t onRequestProperty(unsigned int slot) override
    {
        propertyRequests.push_back(slot);
        return 0;
    }
};

inline void preparePanelTests()
{
    qttest::ensureWidgetApplication();
    HlvdWidgets::initWidgetKit();
    devtest::ensureMemThread();
    (void)GlobalTimer::initialize();
}

class PanelRackRig {
public:
    explicit PanelRackRig(int modelType)
        : rack(std::make_unique<Hlvd::DevObject>(0, modelType)), recorder(std::make_unique<FakeRackMemory>(*rack))
    {
    }
    ~PanelRackRig()
    {
        recorder.reset();
        rack.reset();
        devtest::drainEvents();
    }

    // The rack's side: a value stored with context 2, not yet delivered to the observers.
    void rackStores(const QString& address, int value)
    {
        ASSERT_GE(rack->setParam(address, KVariant(value), kDevice), 0) << address.toStdString();
    }
    void rackStoresText(const QString& address, const char* text)
    {
        ASSERT_GE(rack->setParam(address, KVariant(text, 128), kDevice), 0) << address.toStdString();
    }
    // Stored and delivered: an observer registered after the panel's has heard of it, and every
    // notification of the same pass has run. A value the memory holds already is left alone
    // (nothing would be notified).
    void rackReports(const QString& address, int value)
    {
        if (stored(address) == value)
            return;
        RecordingObserver after;
        ASSERT_GE(rack->registerObserver(address, after, kUser, &RecordingObserver::onParamChanged), 0);
        rackStores(address, value);
        ASSERT_TRUE(devtest::spinUntil([&] { return !after.addresses.isEmpty(); }));
        devtest::drainEvents();
    }
    void rackReportsText(const QString& address, const char* text)
    {
        if (storedText(address) == QString::fromLatin1(text))
            return;
        RecordingObserver after;
        ASSERT_GE(rack->registerObserver(address, after, kUser, &RecordingObserver::onParamChanged), 0);
        rackStoresText(address, text);
        ASSERT_TRUE(devtest::spinUntil([&] { return !after.addresses.isEmpty(); }));
        devtest::drainEvents();
    }
    void connected() { rackReports(kConnectionState, 2); }

    int stored(const QString& address) const
    {
        KVariant value;
        EXPECT_GE(rack->getParam(address, value), 0) << address.toStdString();
        return value.toInt32();
    }
    QString storedText(const QString& address) const
    {
        KVariant value;
        EXPECT_GE(rack->getParam(address, value), 0) << address.toStdString();
        return QString::fromLatin1(value.toString() ? value.toString() : "");
    }
    std::vector<int> userWrites(const QString& address) const { return recorder->writtenValues(address, kUser); }
    size_t userWriteCount() const
    {
        size_t count = 0;
        for (const auto& write : recorder->writes)
            count += write.context == kUser ? 1 : 0;
        return count;
    }

    // What the panel is given as its rack.
    IHDev* device() const { return recorder.get(); }

    std::unique_ptr<Hlvd::DevObject> rack;
    std::unique_ptr<FakeRackMemory> recorder;
    RecordingCallback callback;
};

} // namespace paneltest
