// A firmware image of 0x60F010 bytes (6205 blocks of 1 KiB) into Debian's rx: our sender, stepped
// on every receive event and every 100 ms as the update task steps it, against lrzsz's sx. Both
// runs include rx's second of quiet before it acknowledges the EOT. A run of a minute or more
// reports an error: stepped by the 100 ms kick alone the image would take about ten minutes.
#include "support/BenchPair.h"

#include "TempDir.h"
#include "TestProcess.h"
#include "XmodemRxRun.h"
#include "XmodemTestKit.h"

#include <sys/socket.h>
#include <unistd.h>

namespace {

// sx -k -X into rx over a socketpair: what rx kept, or empty when a side failed.
std::string sxIntoRx(const std::string& image)
{
    testsupport::TempDir dir;
    if (!testsupport::writeFile(dir.file("image.bin"), image)) {
        return {};
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        return {};
    }
    const pid_t receiver = testsupport::spawnOnDescriptor({"rx", "-q", "out.bin"}, pair[0], dir.path());
    const pid_t sender = testsupport::spawnOnDescriptor({"sx", "-q", "-k", "-X", "image.bin"}, pair[1], dir.path());
    close(pair[0]);
    close(pair[1]);
    const int sent = sender > 0 ? testsupport::waitForExit(sender, 120000) : -1;
    const int received = receiver > 0 ? testsupport::waitForExit(receiver, 10000) : -1;
    std::string kept;
    if (sent == 0 && received == 0) {
        testsupport::readFile(dir.file("out.bin"), &kept);
    }
    return kept;
}

void BM_XmodemImageIntoRx(benchmark::State& state)
{
    const std::string image = mfutest::randomBytes(bench::inputSize(0x60F010, 64u << 10), 20);
    const std::string expected = mfutest::paddedImage(image, 1024);
    bench::PairTimer timer(bench::PairTimer::kWallClock);
    mfutest::RxRunResult ours;
    std::string peer;
    for (auto _ : state) {
        timer.run([&] { ours = mfutest::runIntoRx(image, TransferXModem::XMODEMOPT_1K, {}, 120000); },
                  [&] { peer = sxIntoRx(image); });
        if (ours.seconds >= 60.0) {
            state.SkipWithError("the sender took a minute or more");
            return;
        }
    }
    if (!ours.failure.empty() || ours.rxExit != 0 || ours.received != expected) {
        state.SkipWithError("rx did not keep our image");
        return;
    }
    // sx sends the end of the file in 128-byte blocks.
    if (peer != mfutest::paddedImage(image, 128)) {
        state.SkipWithError("rx did not keep sx's image");
        return;
    }
    state.counters["ours_s"] = ours.seconds;
    timer.report(state, static_cast<double>(image.size()));
}

} // namespace

BENCHMARK(BM_XmodemImageIntoRx)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
