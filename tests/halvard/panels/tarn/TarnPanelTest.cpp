/*
 * Builds a Tarn panel over a rack memory for a test and lets the test act as the rack. mount makes
 * the memory, then the recorder on it, then the window on the recorder. Values from the rack go
 * directly into the memory, while writes by the panels pass through the recorder, whose list the
 * reading helpers search. TearDown takes the three apart in reverse.
 */
#include "TarnPanelTest.h"

#include "QtWidgetEvents.h"

#include "widgets/WidgetKit.h"

#include <QColor>
#include <QImage>

namespace tarntest {

namespace {

constexpr u32 kDevice = 2;

QString channelAddress(const char* pattern, unsigned int channel)
{
    return QString::fromLatin1(pattern).arg(channel);
}

} // namespace

QString gainOf(unsigned int channel)
{
    return channelAddress("/Backup/InCh:%1/HAGain:0", channel);
}

QString phantomOf(unsigned int channel)
{
    return channelAddress("/Backup/InCh:%1/48VOn:0", channel);
}

QString hpfOf(unsigned int channel)
{
    return channelAddress("/Backup/InCh:%1/HPFOn:0", channel);
}

QString identifyOf(unsigned int channel)
{
    return channelAddress("/Event/InCh:%1/Identify:0", channel);
}

bool showsWhite(QWidget& widget)
{
    const QImage image = qttest::grabbed(widget);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Only exact white counts; a pixel merely blended towards white at a glyph's edge does
            // not.
            if (image.pixelColor(x, y) == QColor(255, 255, 255))
                return true;
        }
    }
    return false;
}

void TarnPanelTest::SetUpTestSuite()
{
    qttest::ensureWidgetApplication();
    HlvdWidgets::initWidgetKit();
    devtest::ensureMemThread();
}

void TarnPanelTest::TearDown()
{
    // The window refers to the recorder and the recorder to the rack, so each is destroyed before
    // what it refers to.
    window.reset();
    recorder.reset();
    rack.reset();
    devtest::drainEvents();
}

void TarnPanelTest::mount(int type, unsigned int slot)
{
    rack = std::make_unique<Hlvd::DevObject>(slot, type);
    recorder = std::make_unique<FakeRackMemory>(*rack);
    window = std::make_unique<TarnTestWindow>(type, slot, *recorder);
    ASSERT_EQ(window->bound(), 0);
}

void TarnPanelTest::rackWrites(const QString& address, int value)
{
    ASSERT_GE(rack->setParam(address, KVariant(value), kDevice), 0) << address.toStdString();
}

int TarnPanelTest::stored(const QString& address) const
{
    KVariant value;
    EXPECT_GE(rack->getParam(address, value), 0) << address.toStdString();
    return value.toInt32();
}

std::vector<int> TarnPanelTest::userWritesOf(const QString& address) const
{
    std::vector<int> values;
    for (const auto& write : recorder->writes) {
        // Checked for every recorded write, so a wrong context fails the test even at another
        // address.
        EXPECT_EQ(write.context, 1u) << write.address.toStdString();
        if (write.address == address)
            values.push_back(write.value.toInt32());
    }
    return values;
}

std::vector<QString> TarnPanelTest::writtenAddresses() const
{
    std::vector<QString> addresses;
    for (const auto& write : recorder->writes)
        addresses.push_back(write.address);
    return addresses;
}

} // namespace tarntest
