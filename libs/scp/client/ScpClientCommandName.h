#pragma once
// The names every command class carries: its command word (matched by the factories) and its
// class name (the allocation tag of the objects the factories make).
#define SCP_CLIENT_COMMAND_NAMES(word, name)                                                                           \
    static const char* commandWord()                                                                                   \
    {                                                                                                                  \
        return word;                                                                                                   \
    }                                                                                                                  \
    static const char* className()                                                                                     \
    {                                                                                                                  \
        return name;                                                                                                   \
    }                                                                                                                  \
    const char* getCommandName() const                                                                                 \
    {                                                                                                                  \
        return commandWord();                                                                                          \
    }
