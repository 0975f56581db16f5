/*
 * Runs the Python helper scripts as child processes and turns their exit code and output into
 * results a test can check. A zero exit code is the sole sign of success; on failure the code and
 * the error output go into the caller's text, if one was given.
 */
#include "ProjectFileRig.h"

#include "TestPaths.h"
#include "TestProcess.h"

#include <QJsonDocument>
#include <sys/resource.h>

namespace apptest {

namespace {

std::string script(const char* name)
{
    return testsupport::sourcePath(std::string("tests/halvard/app/") + name);
}

// On success `why` keeps its old content, so look at it only after a failure.
bool ran(const testsupport::ProcessResult& result, std::string* why)
{
    if (result.exitCode == 0)
        return true;
    if (why != nullptr)
        *why = "exit " + std::to_string(result.exitCode) + ": " + result.err;
    return false;
}

} // namespace

QJsonObject readProject(const std::string& path, std::string* why)
{
    const testsupport::ProcessResult result =
        testsupport::runProcess({testsupport::python3(), script("hlvd_file.py"), "read", path});
    if (!ran(result, why))
        return QJsonObject();
    // Output that is not a JSON object also gives an empty object here, but without a reason in
    // `why`.
    return QJsonDocument::fromJson(QByteArray::fromStdString(result.out)).object();
}

bool editProject(const std::string& in, const std::string& out, const std::vector<std::string>& edits, std::string* why)
{
    std::vector<std::string> argv = {testsupport::python3(), script("hlvd_file.py"), "edit", in, out};
    argv.insert(argv.end(), edits.begin(), edits.end());
    return ran(testsupport::runProcess(argv), why);
}

bool writeOlderProject(const std::string& out, const std::string& specJson, std::string* why)
{
    return ran(testsupport::runProcess({testsupport::python3(), script("hlv_writer.py"), out, specJson}), why);
}

// A high-water mark that does not fall when memory is freed: compare readings taken before and
// after a load.
long peakResidentKib()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace apptest
