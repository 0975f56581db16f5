#pragma once
// One factory per server command. The table of all 23, in the order in which a request's command
// word is looked up, is ScpServer::pCommandFactoryTable (the client's own table holds the name in
// the namespace, and both sides link into one program).
#include "scp/server/ScpServerCommand.h"

#include "KLIB/knew.h"

namespace SCP {

class IScpServerCommandFactory {
public:
    virtual ~IScpServerCommandFactory() {}
    virtual const char* getCommandName() const = 0;
    // A new command on the protocol heap, or NULL.
    virtual ScpServerCommand* create() const = 0;
    // Frees a command made by create and empties the pointer: KDelete's status.
    [[nodiscard]] virtual u32 destroy(ScpServerCommand*& command) const = 0;
};

template <class Command>
class ScpServerCommandFactoryOf : public IScpServerCommandFactory {
public:
    const char* getCommandName() const override { return Command::kWord; }
    ScpServerCommand* create() const override { return KLIB::KNew<Command>(getScpHeapId(), Command::kClassName, 1); }
    [[nodiscard]] u32 destroy(ScpServerCommand*& command) const override
    {
        const u32 status = KLIB::KDelete(static_cast<Command*>(command));
        command = nullptr;
        return status;
    }
};

} // namespace SCP
