#pragma once
// The simulated rack as a program of its own (simrack_peer --end-marker), driven through its
// command language on standard input: the rack lives apart from the code under test, as a real
// rack does, and can be started inside another process's network namespace. Link
// `simrack_process`.
#include "SimRackControl.h"

#include "TestProcess.h"

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace simrack {

struct RackProcessOptions {
    std::string model = "Tarn-A";
    std::string address = "127.0.0.1"; // any address of the namespace it runs in
    std::string netmask;               // empty: the rack's default (255.0.0.0)
    u16 port = 49280;
    u32 unitId = 1;
    bool announce = false; // Ksdp announcements to the subnet's broadcast
    std::string mac;       // empty: the rack's default
    // Not 0: the program runs in the network namespace of this process (nsenter -t PID -n).
    pid_t networkNamespaceOf = 0;
};

// The path of the simrack_peer program.
const char* rackProgram();
// The argument vector that starts the program with these options.
std::vector<std::string> rackProgramArguments(const RackProcessOptions& options);

class RackProcess : public RackControl {
public:
    explicit RackProcess(const RackProcessOptions& options = RackProcessOptions());
    ~RackProcess() override;

    // Starts the program and waits until it listens; false with what it printed.
    bool start(std::string& why);
    std::vector<std::string> ask(const std::string& command) override;
    const RackProcessOptions& options() const { return m_options; }
    // The program's process (the nsenter process when started in another namespace).
    pid_t pid() const { return m_process ? m_process->pid() : -1; }

private:
    RackProcessOptions m_options;
    std::unique_ptr<testsupport::BackgroundProcess> m_process;
    std::string m_pending;
};

} // namespace simrack
