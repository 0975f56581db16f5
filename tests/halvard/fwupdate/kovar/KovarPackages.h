#pragma once
// Kovar update packages made as a vendor makes them (Debian's zip -r over a folder), a package
// with an entry that climbs out of its folder (python3's zipfile), and a test's own temporary
// folder (TMPDIR, which the system's temporary folder follows).
#include "TempDir.h"
#include "TestProcess.h"

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace kovartest {

// Two lines hold the reboot switch; the second is 150 bytes with the switch across byte 63.
inline std::string contentsList(const std::string& model, const std::string& version)
{
    std::string longLine = std::string(50, ' ') + "<REBOOT_AFTER_UPDATE VALUE=\"1\" NOTE=\"";
    longLine += std::string(150 - longLine.size() - 4, 'x') + "\"/>\n";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + model + ">\n  <ATTRIBUTE>\n" +
           "    <UPDATE_PACKAGE_VERSION VALUE=\"" + version + "\"/>\n" + "    <REBOOT_AFTER_UPDATE VALUE=\"1\"/>\n" +
           longLine + "  </ATTRIBUTE>\n" + "  <DATA_FILES>\n    <DATA_FILE NAME=\"kovar.bin\"/>\n  </DATA_FILES>\n</" +
           model + ">\n";
}

inline std::string firmwareBytes(int size, int seed)
{
    std::string content;
    for (int i = 0; i < size; ++i)
        content += static_cast<char>((i * 7919 + seed) % 251);
    return content;
}

// folder/pkg.zip from folder/src: the list (unless listed is false), kovar.bin and a file in a
// sub-folder, zipped with zip -r from inside the folder.
inline std::string makePackage(const testsupport::TempDir& temp, const std::string& name, bool listed = true,
                               const std::string& model = "KOVAR-A", const std::string& version = "1.10")
{
    const std::string source = temp.file(name + "-src");
    testsupport::runProcess({"mkdir", "-p", source + "/fw"});
    if (listed)
        testsupport::writeFile(source + "/updater_contents.xml", contentsList(model, version));
    testsupport::writeFile(source + "/kovar.bin", firmwareBytes(3000, 1));
    testsupport::writeFile(source + "/fw/dsp.bin", firmwareBytes(700, 2));
    const std::string package = temp.file(name + ".zip");
    testsupport::runProcess({"bash", "-c", "cd \"$1\" && zip -r -q \"$2\" .", "zip", source, package});
    return package;
}

// A list first, then "../../evil".
inline std::string makeClimbingPackage(const testsupport::TempDir& temp)
{
    const std::string package = temp.file("climbing.zip");
    testsupport::runProcess({testsupport::python3(), "-c",
                             "import sys, zipfile\n"
                             "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                             "    z.writestr('updater_contents.xml', sys.argv[2])\n"
                             "    z.writestr('../../evil', 'evil')\n",
                             package, contentsList("KOVAR-A", "1.10")});
    return package;
}

// Packages the manager refuses, each with an error for row 0.
struct RefusedPackage {
    const char* name;
    std::string (*make)(const testsupport::TempDir&);
    friend void PrintTo(const RefusedPackage& item, std::ostream* out) { *out << item.name; }
};

inline std::vector<RefusedPackage> refusedPackages()
{
    return {{"without_a_list", [](const testsupport::TempDir& temp) { return makePackage(temp, "nolist", false); }},
            {"climbing_out", &makeClimbingPackage},
            {"missing", [](const testsupport::TempDir& temp) { return temp.file("missing.zip"); }}};
}

// TMPDIR for the test's lifetime.
class TemporaryFolderSetting {
public:
    explicit TemporaryFolderSetting(const std::string& path)
    {
        const char* old = std::getenv("TMPDIR");
        m_had = old != nullptr;
        m_old = m_had ? old : "";
        setenv("TMPDIR", path.c_str(), 1);
    }
    ~TemporaryFolderSetting()
    {
        if (m_had)
            setenv("TMPDIR", m_old.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    TemporaryFolderSetting(const TemporaryFolderSetting&) = delete;
    TemporaryFolderSetting& operator=(const TemporaryFolderSetting&) = delete;

private:
    bool m_had = false;
    std::string m_old;
};

} // namespace kovartest
