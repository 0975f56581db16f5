// The Halvard program itself on a virtual X server, driven with xdotool and photographed with
// import: start-up with no usable interface (the network set-up dialog over blank tiles, the old
// log gone, File, Quit with exit code 0 and the preferences stored), and a Tarn-B rack beyond a
// veth pair that the program negotiates with, associates and shows connected in tile #3.
#include "DocumentRig.h"
#include "TempDir.h"
#include "TestPaths.h"
#include "TestProcess.h"
#include "peers/simrack/SimRackProcess.h"

#include <QImage>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

const char kDriver[] = "tests/halvard/window/halvard_on_xvfb.py";

std::string homeFile(const std::string& name)
{
    return std::string(std::getenv("HOME")) + "/" + name;
}

std::string configFile()
{
    return std::string(std::getenv("XDG_CONFIG_HOME")) + "/Velkor/Halvard.conf";
}

// The upper (normal) half of a tile indicator as the artwork generator drew it.
QImage indicator(const char* name)
{
    const QImage whole(QString::fromStdString(std::string(HALVARD_PANEL_ARTWORK_DIR) + "/shell/images/" + name));
    return whole.copy(0, 0, whole.width(), whole.height() / 2).convertToFormat(QImage::Format_ARGB32);
}

// Top-left corners where the screen shows the template's opaque pixels exactly.
std::vector<QPoint> findOnScreen(const QImage& screen, const QImage& pattern)
{
    std::vector<QPoint> found;
    const QImage shot = screen.convertToFormat(QImage::Format_RGB32);
    std::vector<QPoint> opaque;
    for (int y = 0; y < pattern.height(); ++y)
        for (int x = 0; x < pattern.width(); ++x)
            if (qAlpha(pattern.pixel(x, y)) == 255)
                opaque.emplace_back(x, y);
    if (opaque.empty())
        return found;
    for (int y = 0; y + pattern.height() <= shot.height(); ++y) {
        for (int x = 0; x + pattern.width() <= shot.width(); ++x) {
            bool same = true;
            for (const QPoint& p : opaque) {
                if ((shot.pixel(x + p.x(), y + p.y()) & 0xFFFFFFu) != (pattern.pixel(p) & 0xFFFFFFu)) {
                    same = false;
                    break;
                }
            }
            if (same)
                found.emplace_back(x, y);
        }
    }
    return found;
}

class HalvardOnXvfb : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* program : {"Xvfb", "xauth", "xdotool", "import"}) {
            if (!testsupport::haveProgram(program))
                GTEST_SKIP() << program << " is not installed (scripts/install-deps.sh)";
        }
    }
    void TearDown() override
    {
        if (driver)
            driver->stop();
    }

    void start()
    {
        driver = std::make_unique<testsupport::BackgroundProcess>(
            std::vector<std::string>{testsupport::onXvfb(), testsupport::python3(), testsupport::sourcePath(kDriver),
                                     testsupport::binaryPath("bin/Halvard")});
        ASSERT_TRUE(driver->waitForOutput("STARTED", 125000)) << driver->readAvailable();
    }
    // One command of the driver; its answer line.
    std::string command(const std::string& line, const std::string& answerStart, int timeoutMs = 25000)
    {
        driver->readAvailable();
        EXPECT_TRUE(driver->write(line + "\n"));
        if (!driver->waitForOutput(answerStart, timeoutMs))
            return std::string();
        return driver->readAvailable();
    }
    QImage shot(const std::string& name)
    {
        const std::string kept = testsupport::screenshotFolder();
        const std::string path = kept.empty() ? shots.file(name) : kept + "/halvard-" + name;
        EXPECT_NE(command("shot " + path, "SHOT"), "");
        return QImage(QString::fromStdString(path));
    }
    // Photographs until the screen shows what shows says (a window found may not be drawn yet,
    // on a busy machine for a while), within a generous bound; the last photograph.
    template <typename Shows>
    QImage shotShowing(const std::string& name, Shows shows)
    {
        QImage screen = shot(name);
        for (int attempt = 1; attempt < 30 && !shows(screen); ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the next photograph
            screen = shot(name);
        }
        return screen;
    }

    testsupport::TempDir shots;
    std::unique_ptr<testsupport::BackgroundProcess> driver;
};

TEST_F(HalvardOnXvfb, StartsWithNetworkSetupOverBlankTilesAndQuitsWithZero)
{
    ASSERT_TRUE(testsupport::writeFile(homeFile("Hlvd.log"), "a line of an earlier run\n"));
    start();
    EXPECT_NE(command("waitwindow ^Network Setup$", "FOUND"), "");
    // Eight tiles show in the column, every one blank.
    const QImage blank = indicator("ind_mode_blank.png");
    const QImage screen =
        shotShowing("startup.png", [&](const QImage& image) { return findOnScreen(image, blank).size() >= 7u; });
    ASSERT_FALSE(screen.isNull());
    EXPECT_GE(findOnScreen(screen, blank).size(), 7u);
    EXPECT_TRUE(findOnScreen(screen, indicator("ind_mode_connected.png")).empty());
    std::string log;
    EXPECT_TRUE(!testsupport::readFile(homeFile("Hlvd.log"), &log) || log.find("earlier run") == std::string::npos);

    EXPECT_NE(command("escape", "DONE"), "");
    EXPECT_NE(command("quit", "EXIT 0"), "") << driver->readAvailable();
    std::string settings;
    ASSERT_TRUE(testsupport::readFile(configFile(), &settings));
    EXPECT_NE(settings.find("Geometry=@Point("), std::string::npos) << settings;
    EXPECT_NE(settings.find("DefaultDir="), std::string::npos) << settings;
    EXPECT_NE(settings.find("MACAddr=\n"), std::string::npos) << settings;
}

TEST_F(HalvardOnXvfb, NegotiatesWithARackAndShowsItConnectedInTileThree)
{
    apptest::RackNetwork network;
    std::string why;
    if (!network.make(why))
        GTEST_SKIP() << "cannot make veth interfaces to a second network namespace here (" << why << ")";
    simrack::RackProcessOptions options;
    options.model = "Tarn-B";
    options.address = apptest::kRackAddress;
    options.netmask = apptest::kMask;
    options.unitId = 3;
    options.networkNamespaceOf = network.side().pid();
    simrack::RackProcess rack(options);
    ASSERT_TRUE(rack.start(why)) << why;
    testsupport::BackgroundProcess responder(network.side().inside(
        {testsupport::python3(), testsupport::sourcePath("tests/halvard/device/discovery/ksdp_rack_responder.py"),
         "--address", apptest::kRackAddress, "--mac", "00:a0:de:00:00:33", "--model", "Tarn-B", "--unit", "K0003"}));
    ASSERT_TRUE(responder.waitForOutput("READY", 10000));
    const std::string config = std::getenv("XDG_CONFIG_HOME");
    for (const std::string& folder : {config, config + "/Velkor"})
        ASSERT_TRUE(mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) << folder;
    ASSERT_TRUE(testsupport::writeFile(configFile(), std::string("[General]\nMACAddr=") + apptest::kOurMac + "\n"));

    start();
    const QImage connected = indicator("ind_mode_connected.png");
    const QImage blank = indicator("ind_mode_blank.png");
    const QImage screen =
        shotShowing("connected.png", [&](const QImage& image) { return !findOnScreen(image, connected).empty(); });
    const std::vector<QPoint> at = findOnScreen(screen, connected);
    ASSERT_EQ(at.size(), 1u) << "no tile shows connected";
    // Tiles #1 and #2 above it are blank.
    int blankAbove = 0;
    for (const QPoint& p : findOnScreen(screen, blank))
        blankAbove += p.y() < at[0].y() && p.x() == at[0].x() ? 1 : 0;
    EXPECT_EQ(blankAbove, 2);

    bool negotiated = false;
    bool associated = false;
    for (const std::string& line : rack.lines()) {
        negotiated = negotiated || line.rfind("scpmode ", 0) == 0;
        associated = associated || line.rfind("get IO:Current/InCh/HAGain", 0) == 0;
    }
    EXPECT_TRUE(negotiated);
    EXPECT_TRUE(associated);
    // A rack is mounted: the prompt to save comes first, answered No.
    EXPECT_NE(command("quit alt+n", "EXIT 0"), "") << driver->readAvailable();
}

} // namespace
