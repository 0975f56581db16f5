// Input: one byte choosing the reader (even: a ".hlvd" project, odd: an older ".hlv" file), then
// the file's bytes. One document per process takes every input, as a person's session takes one
// file after another, with the events each load posted delivered before the next; each process
// writes its inputs into a temporary folder of its own, removed at exit.
#include "vsock/vsock_wrapped.h"

#include "app/HlvdObject.h"

#include "device/memory/MemThread.h"

#include "OSWRAP/oswrap.h"

#include <QCoreApplication>
#include <QEvent>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// Project files are small; larger inputs only slow the run down.
constexpr size_t kMaxInput = 1 << 20;

struct Session {
    std::string folder;
    std::unique_ptr<QCoreApplication> application;
    std::unique_ptr<Hlvd::HlvdObject> document;
    int argc = 1;
    char name[16] = "project_file";
    char* argv[2] = {name, nullptr};

    Session()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/project-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        folder = pattern;
        if (oswrap_init() != OSWRAP_E_OK || vsock_wrappedSocketInitModule() != VSOCK_OK)
            std::abort();
        application = std::make_unique<QCoreApplication>(argc, argv);
        if (MemGlobalThread::prepareMemGlobalThread() < 0)
            std::abort();
        document = std::make_unique<Hlvd::HlvdObject>();
    }
    ~Session()
    {
        document.reset();
        MemGlobalThread::unprepareMemGlobalThread();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

Session& session()
{
    static Session instance;
    return instance;
}

bool writeInput(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > kMaxInput)
        return 0;
    Session& s = session();
    const bool older = (data[0] & 1) != 0;
    const std::string path = s.folder + (older ? "/input.hlv" : "/input.hlvd");
    if (!writeInput(path, data + 1, size - 1))
        return 0;
    QString errorText;
    const kerr_t result = older ? s.document->loadV1Data(QString::fromStdString(path), errorText)
                                : s.document->loadData(QString::fromStdString(path), errorText);
    // A refusal always says why.
    if (result < 0 && errorText.isEmpty())
        std::abort();
    // What the load posted (queued signals of the racks it mounted or unmounted, deferred
    // deletes) runs now, as the program's event loop would run it before the next file.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
