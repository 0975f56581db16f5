// Two rack rows photographed on a virtual X server (tests/support/run-on-xvfb.sh, import): rows
// at y 0 and 42 in a container grown from height 0 to 681 x 84, and the "Erasing" text over row
// 1's bar blinking every 500 ms.
#include "TempDir.h"
#include "TestPaths.h"
#include "TestProcess.h"

#include <QColor>
#include <QImage>
#include <gtest/gtest.h>
#include <sstream>
#include <vector>

namespace {

std::vector<long long> toggleTimes(const std::string& out)
{
    std::vector<long long> times;
    std::istringstream lines(out);
    std::string word;
    long long ms = 0;
    std::string state;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        if (words >> word >> ms >> state && word == "TOGGLE")
            times.push_back(ms);
    }
    return times;
}

bool differsIn(const QImage& a, const QImage& b, const QRect& area)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return true;
    return false;
}

TEST(RowsOnScreen, TwoRowsStackAndTheUpdatingTextBlinks)
{
    for (const char* program : {"xauth", "import", "Xvfb"})
        if (!testsupport::haveProgram(program))
            GTEST_SKIP() << program << " is needed";
    testsupport::TempDir folder;
    const testsupport::ProcessResult run = testsupport::runProcess(
        // On the X display, not the offscreen platform the tests otherwise run on.
        {"env", "-u", "QT_QPA_PLATFORM", testsupport::onXvfb(), ROWS_ON_SCREEN_PROGRAM, folder.path()}, {}, 75000);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("CONTAINER 0x0\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("CONTAINER 681x84\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("ROW 0 681x42\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("ROW 42 681x42\n"), std::string::npos) << run.out;

    // The text changes with the ticks of the 500 ms blink timer. A tick held back by a busy
    // machine makes the next one come sooner (the timer keeps its schedule), so only the mean
    // spacing says which timer drives it.
    const std::vector<long long> times = toggleTimes(run.out);
    ASSERT_GE(times.size(), 4u) << run.out;
    EXPECT_GE((times.back() - times.front()) / static_cast<long long>(times.size() - 1), 400) << run.out;

    const QImage shown(QString::fromStdString(folder.file("rows-shown.png")));
    const QImage hidden(QString::fromStdString(folder.file("rows-hidden.png")));
    ASSERT_FALSE(shown.isNull());
    ASSERT_FALSE(hidden.isNull());
    ASSERT_EQ(shown.size(), QSize(1280, 1024));
    // Row 1's progress cell (563, 42, 120 x 21): the text comes and goes over the bar; row 0
    // looks the same in both.
    EXPECT_TRUE(differsIn(shown, hidden, QRect(563 + 5, 42 + 2, 114, 18)));
    EXPECT_FALSE(differsIn(shown, hidden, QRect(0, 0, 681, 40)));
    // The two rows' frames repeat 42 pixels apart; nothing of the container below 84.
    for (int x : {0, 237, 445, 563}) {
        EXPECT_EQ(shown.pixel(x + 1, 0), shown.pixel(x + 1, 42)) << x;
        EXPECT_EQ(shown.pixel(x + 1, 20), shown.pixel(x + 1, 62)) << x;
    }
    EXPECT_NE(shown.pixel(300, 83), shown.pixel(300, 90));
    EXPECT_EQ(shown.pixel(300, 90), shown.pixel(1000, 1000));
    EXPECT_EQ(shown.pixel(700, 20), shown.pixel(1000, 1000));
}

} // namespace
