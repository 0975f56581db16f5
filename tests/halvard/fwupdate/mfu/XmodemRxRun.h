#pragma once
// One XMODEM transfer from the sender into Debian's rx (lrzsz) over a socketpair: rx has one end
// as standard input and output and writes "out.bin" in a folder of the run's own. The sender is
// stepped on every readable event and every 100 ms, as the update task steps it; a readable
// event brings one more, empty step, as the rack connection's receive events do (so the sender
// repeats a packet after 0.8 to 1.0 s of quiet, not after a whole second).
//
// The channel to rx passes a repeated data packet on only after rx has answered the previous
// one: rx waits for a second of quiet after a bad block before its NAK, and the sender repeats
// its packet after ten idle steps, which races with that second (a repeat that meets the NAK's
// own repeat is acknowledged twice, and rx cancels on the skipped block). A rack that ignores a
// packet repeated into its silence behaves alike; the repeats themselves are tested without rx.
// EOTs go through unchanged: rx acknowledges an EOT only after a second of quiet and takes a
// copy inside that second for noise, which the sender has to respect on its own. When rx exits,
// its exit code ends the transfer as a rack's closing line would ("OK" for 0).
#include "fwupdate/mfu/TransferXModem.h"

#include <string>
#include <vector>

namespace mfutest {

struct RxRunResult {
    int rxExit = -1;      // rx's exit code (-2: still running at the end, killed)
    u32 state = 0;        // the sender's transfer state at the end
    u32 endCode = 0;      // the engine's end code
    u32 naksSeen = 0;     // NAK bytes rx sent after the start
    u32 sentSize = 0;     // the sender's bytes-sent count
    double seconds = 0;   // from the start of rx to the sender's end
    std::string received; // what rx wrote
    std::string failure;  // set when the run could not be made
};

// rxOptions go before the file name (e.g. {"-c"} or {"--errors", "8192"}).
RxRunResult runIntoRx(const std::string& image, TransferXModem::XMODEMOPT option,
                      const std::vector<std::string>& rxOptions, int limitMs);

// The image as rx keeps it: followed by 0x1A up to the block size.
std::string paddedImage(const std::string& image, u32 blockSize);

} // namespace mfutest
