#pragma once
// The simulated control-and-monitoring service (tests/peers/conmon/conmon_service.py) as a
// background process: its commands, its JSON log read as it grows, the vendor bodies it passed on
// to its devices, and the python3 vendor codec beside it for expected bodies. Header-only.
#include "TestPaths.h"
#include "TestProcess.h"
#include "WaitUntil.h"

#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace testsupport {

class ConmonServicePeer {
public:
    // Starts the service with these arguments; false when it did not say READY on 8900.
    bool start(const std::vector<std::string>& extra)
    {
        std::vector<std::string> argv = {python3(), sourcePath("tests/peers/conmon/conmon_service.py")};
        argv.insert(argv.end(), extra.begin(), extra.end());
        process_ = std::make_unique<BackgroundProcess>(argv);
        return process_->waitForOutput("READY 8900", 10000);
    }

    // Sends one command and waits for the service to confirm it.
    bool command(const std::string& line) { return process_->write(line + "\n") && waitFor(std::regex("\"command\"")); }

    // Waits until a line after the last match matches (everything read is kept).
    bool waitFor(const std::regex& pattern, int timeoutMs = 10000)
    {
        const auto matched = [&] {
            std::smatch found;
            const std::string rest = log().substr(seen_);
            if (!std::regex_search(rest, found, pattern))
                return false;
            seen_ += found.position(0) + found.length(0);
            return true;
        };
        return testsupport::waitUntil(matched, timeoutMs, [this] { process_->waitForOutput("\n", 20); });
    }

    // Everything the service logged so far.
    const std::string& log()
    {
        log_ += process_->readAvailable();
        return log_;
    }

    // The vendor bodies sent to `target` so far, as hex, in order.
    std::vector<std::string> vendorBodiesTo(const std::string& target)
    {
        std::vector<std::string> bodies;
        const std::string& text = log();
        const std::regex vendor("\"vendor\": \"([0-9a-f]*)\", \"target\": \"" + target + "\"");
        for (std::sregex_iterator it(text.begin(), text.end(), vendor), end; it != end; ++it)
            bodies.push_back((*it)[1]);
        return bodies;
    }

    // What the python3 vendor codec ("v") gives for an expression over it, as hex.
    static std::string codecHex(const std::string& expression) { return codec("print((" + expression + ").hex())"); }

    // Runs python3 statements with the codec imported as "v" (argv[2] onwards: `args`); its
    // standard output up to the first newline.
    static std::string codec(const std::string& statements, const std::vector<std::string>& args = {})
    {
        std::vector<std::string> argv = {
            python3(), "-c",
            "import sys; sys.path.insert(0, sys.argv[1]); import conmon_vendor_codec as v\n" + statements,
            sourcePath("tests/peers/conmon")};
        argv.insert(argv.end(), args.begin(), args.end());
        const ProcessResult made = runProcess(argv);
        return made.exitCode == 0 ? made.out.substr(0, made.out.find('\n')) : "error: " + made.err;
    }

private:
    std::unique_ptr<BackgroundProcess> process_;
    std::string log_;
    size_t seen_ = 0;
};

} // namespace testsupport
