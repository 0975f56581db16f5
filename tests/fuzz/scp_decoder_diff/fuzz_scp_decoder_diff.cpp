// Feeds arbitrary bytes to the raw or the JSON line decoder and to the reference copy of their
// earlier one-character-at-a-time form, in the same reads, with the same table shapes and the
// same consumer actions; every result, used count and table must agree.
//
// The first 16 input bytes steer the run: byte 0 the form (bit 0) and whether the tables get
// other shapes (bit 1), bytes 1 to 6 those shapes, bytes 7 to 12 the read sizes, bytes 13 to 15
// the consumer's actions after each message. The rest is the byte stream.
#include "scpref/ScpDecoderDifferential.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const size_t kHeader = 16;
    u8 header[kHeader] = {};
    for (size_t i = 0; i < kHeader && i < size; ++i)
        header[i] = data[i];
    const u8* stream = size > kHeader ? data + kHeader : data + size;
    const size_t streamSize = size > kHeader ? size - kHeader : 0;

    scpref::DifferentialRun run;
    run.json = (header[0] & 1) != 0;
    if ((header[0] & 2) != 0) {
        run.dataCount = header[1] % 80u + 1;
        run.dataTextCapacity = (header[2] | header[3] << 8) % 320u;
        run.keyCount = header[4] % 80u + 1;
        run.keyTextCapacity = (header[5] | header[6] << 8) % 320u;
    }
    u32 readSizes[6];
    for (u32 i = 0; i < 6; ++i)
        readSizes[i] = header[7 + i] == 0xFF ? 65536u : header[7 + i] + 1u;
    run.readSizes = readSizes;
    run.readSizeCount = 6;
    run.actions = header + 13;
    run.actionCount = 3;

    const std::string difference = scpref::compareWithReference(run, stream, streamSize);
    if (!difference.empty()) {
        std::fprintf(stderr, "%s decoder differs from its reference %s\n", run.json ? "JSON" : "raw",
                     difference.c_str());
        std::abort();
    }
    return 0;
}
