#pragma once
// A delivered updater of its own for each test: <root>/bin/updater (the dialog driver), its
// update.ini (written as Shift-JIS with iconv), archives and images, <root>/Legal/readme.txt and
// a home folder <root>/home. Runs the driver and reads back what it printed.
#include "../support/PacketRack.h"
#include "../support/TestImages.h"

#include "TempDir.h"
#include "TestPaths.h"
#include "TestProcess.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <sys/stat.h>

namespace updatertest {

// The texts of the message box as the window shows them.
const char kCompleted[] = "Update was completed.\\nClose this Update Program.";
const char kConnected[] = "Connection was completed.";
const char kCode1[] = "[ERROR:001]  Command transmission was failed.  (Securement of communication pathway )";
const char kCode6[] = "[ERROR:102]  Command transmission was failed.  (File writing)\\nPlease power off and power "
                      "on.\\nand Restart this Update Program.";

class ProgramRig : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* folder : {"bin", "Legal", "home"})
            mkdir(work.file(folder).c_str(), 0755);
        testsupport::writeFile(work.file("Legal/readme.txt"),
                               testsupport::fileContent(testsupport::binaryPath("Legal/readme.txt")));
        ASSERT_EQ(0, testsupport::runProcess({"cp", UPDATER_DIALOG_DRIVER, bin("updater")}).exitCode);
    }

    std::string bin(const std::string& name) const { return work.file("bin/" + name); }

    void writeIni(const std::string& utf8)
    {
        const testsupport::ProcessResult sjis =
            testsupport::runProcess({"iconv", "-f", "UTF-8", "-t", "SHIFT_JIS"}, utf8);
        ASSERT_EQ(0, sjis.exitCode) << sjis.err;
        ASSERT_TRUE(testsupport::writeFile(bin("update.ini"), sjis.out));
    }

    // An update archive at path holding data/main.BIN with the image and data/mod.ovk.
    void writeArchive(const std::string& path, const std::string& product, const std::string& imageBytes)
    {
        ASSERT_TRUE(testsupport::writeFile(work.file("main.BIN"), imageBytes));
        const testsupport::ProcessResult made = testsupport::runProcess(
            {testsupport::python3(), testsupport::sourcePath("tests/libs/fwarchive/make_update_archive.py"), path,
             product, "0x56020100", "0x04010201", "0x05060708", "0x090A0B0C", "data/",
             "data/main.BIN=" + work.file("main.BIN"), "data/mod.ovk=@16"});
        ASSERT_EQ(0, made.exitCode) << made.err;
    }

    // Runs bin/updater with the arguments under the environment given ("TZ=UTC", ...).
    QStringList run(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {})
    {
        std::vector<std::string> argv{"env", "HOME=" + work.file("home"),
                                      "XDG_CONFIG_HOME=" + work.file("home/.config"), "QT_QPA_PLATFORM=offscreen"};
        argv.insert(argv.end(), environment.begin(), environment.end());
        argv.push_back(bin("updater"));
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const testsupport::ProcessResult result = testsupport::runProcess(argv, "", 110000);
        EXPECT_EQ(0, result.exitCode) << result.err;
        output = QString::fromStdString(result.out).split('\n');
        return output;
    }

    // The last value the window showed for a field ("message", "update", ...).
    QString state(const QString& field) const
    {
        const QString prefix = "STATE " + field + "=";
        for (int i = output.size() - 1; i >= 0; --i) {
            if (output[i].startsWith(prefix))
                return output[i].mid(prefix.size());
        }
        return "(missing)";
    }

    QStringList lines(const QString& key) const
    {
        QStringList out;
        for (const QString& line : output) {
            if (line.startsWith(key + " "))
                out << line.mid(key.size() + 1);
        }
        return out;
    }

    testsupport::TempDir work;
    QStringList output;
};

} // namespace updatertest
