// The finder's worker thread as a page meets it: a port error arrives as a status event carrying
// its own copy of the record (id 100008), a new device as a table event (id 100009), at most one
// table event waiting for the page however many devices come meanwhile, and after the stop the
// worker ends and posts nothing more.
#include "HeldPort.h"
#include "PrivateNetwork.h"
#include "RecoveryFind/ThreadFindRecovery.h"
#include "Shared/RawClientData.h"
#include "TestPaths.h"
#include "TestProcess.h"
#include "WaitUntil.h"
#include "WxTestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <net/if.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>
#include <wx/event.h>

namespace {

class FinderEvents : public wxEvtHandler {
public:
    explicit FinderEvents(WorkerLink* link = nullptr) : m_link(link)
    {
        Bind(wxEVT_TEXT, &FinderEvents::onStatus, this, RFL_ID_RECOVERY_FIND_STATUS);
        Bind(wxEVT_TEXT, &FinderEvents::onUpdate, this, RFL_ID_RECOVERY_FIND_UPDATE);
    }
    std::vector<std::string> texts;
    int updates = 0;

private:
    void onStatus(wxCommandEvent& event)
    {
        std::unique_ptr<RawClientData> data(static_cast<RawClientData*>(event.GetClientObject()));
        event.SetClientObject(nullptr);
        ASSERT_NE(data, nullptr);
        ASSERT_EQ(data->size(), sizeof(recovery_find_status_detail_t));
        const auto* detail = static_cast<const recovery_find_status_detail_t*>(data->data());
        texts.push_back(std::to_string(detail->kind) + " " + detail->text);
    }
    void onUpdate(wxCommandEvent& event)
    {
        EXPECT_EQ(event.GetClientObject(), nullptr);
        // As the page does before it reads the table.
        if (m_link != nullptr)
            m_link->updateTaken();
        ++updates;
    }

    WorkerLink* m_link;
};

TEST(FinderWorker, PostsCopiesOfItsStatusAndTableChanges)
{
    ASSERT_TRUE(rfltest::startWx());
    std::string why;
    testsupport::PeerNamespace peer{testsupport::VethPair{"rfwork0", "", {"10.77.0.1/24"}, "rfwork1", "", {}}};
    ASSERT_TRUE(peer.create(why)) << why;
    HeldPort blocker(67);
    ASSERT_TRUE(blocker.held());

    FinderEvents page;
    auto table = std::make_unique<device_set_s>();
    auto link = std::make_shared<WorkerLink>();
    link->page = &page;
    auto* worker = new ThreadFindRecovery(link, table.get(), if_nametoindex("rfwork0"));
    ASSERT_EQ(worker->Run(), wxTHREAD_NO_ERROR);
    ASSERT_TRUE(rfltest::pumpUntil([&] { return !page.texts.empty(); }));
    EXPECT_EQ(page.texts[0], "1 RECOVERY_FIND: ERROR: Socket init failed(port=67).(err=98,Address already in use)\n");
    ASSERT_TRUE(rfltest::pumpUntil([&] { return g_recovery_find_status == RECOVERY_FIND_LISTENING; }));
    ASSERT_TRUE(
        peer.runThere({testsupport::python3(), testsupport::sourcePath("tests/peers/failsafe/failsafe_device.py"),
                       "request", "--interface", "rfwork1", "--mac", "02:00:00:00:00:01"},
                      why))
        << why;
    ASSERT_TRUE(rfltest::pumpUntil([&] { return page.updates == 1; }));
    EXPECT_STREQ(table->devices[0].mac_text, "02:00:00:00:00:01");

    worker->StopFind();
    EXPECT_TRUE(link->waitFinished(60000));
    rfltest::pumpFor(100);
    EXPECT_EQ(page.texts.size(), 1u);
    EXPECT_EQ(page.updates, 1);
}

// While the page is busy, the table events of many new devices wait as one: the page reads the
// whole table once; a device after that brings the next event.
TEST(FinderWorker, TableEventsWaitingForThePageAreOne)
{
    ASSERT_TRUE(rfltest::startWx());
    std::string why;
    testsupport::PeerNamespace peer{testsupport::VethPair{"rfwork0", "", {"10.77.0.1/24"}, "rfwork1", "", {}}};
    ASSERT_TRUE(peer.create(why)) << why;

    auto table = std::make_unique<device_set_s>();
    auto link = std::make_shared<WorkerLink>();
    FinderEvents page(link.get());
    link->page = &page;
    auto* worker = new ThreadFindRecovery(link, table.get(), if_nametoindex("rfwork0"));
    ASSERT_EQ(worker->Run(), wxTHREAD_NO_ERROR);
    ASSERT_TRUE(rfltest::pumpUntil([&] { return g_recovery_find_status == RECOVERY_FIND_LISTENING; }));
    const std::string script = testsupport::sourcePath("tests/peers/failsafe/failsafe_device.py");
    // No events are handled while the devices come.
    ASSERT_TRUE(peer.runThere({testsupport::python3(), script, "request", "--interface", "rfwork1", "--mac",
                               "02:00:00:00:01:00", "--devices", "20"},
                              why))
        << why;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            std::lock_guard<std::mutex> lock(device_set_lock());
            return table->count == 20;
        },
        10000, 10));
    ASSERT_TRUE(rfltest::pumpUntil([&] { return page.updates == 1; }));
    rfltest::pumpFor(300);
    EXPECT_EQ(page.updates, 1);
    ASSERT_TRUE(peer.runThere(
        {testsupport::python3(), script, "request", "--interface", "rfwork1", "--mac", "02:00:00:00:02:00"}, why))
        << why;
    ASSERT_TRUE(rfltest::pumpUntil([&] { return page.updates == 2; }));

    worker->StopFind();
    EXPECT_TRUE(link->waitFinished(60000));
}

} // namespace
