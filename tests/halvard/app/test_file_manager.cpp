// The file manager as a person meets it: Qt's own open and save dialogs (offscreen, answered by
// ModalAnswerer), the save-changes and overwrite questions, the failure messages, the untitled
// names and the working folder that the document keeps in "DefaultDir".
#include "DocumentRig.h"
#include "ProjectFileRig.h"

#include "DeviceTestLoop.h"
#include "FifoUnblocker.h"
#include "FileSizeLimit.h"
#include "QtWidgetTestLoop.h"
#include "SpecialFiles.h"
#include "TempDir.h"
#include "TestProcess.h"

#include "app/FileManager.h"
#include "app/HlvdPrefs.h"

#include <QDir>
#include <QJsonArray>
#include <QFileInfo>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

using namespace apptest;

namespace {

// The filter texts must match the dialogs' own letter for letter, since the tests compare them and
// pick a filter by its text.
const QString kProjectFilter = QStringLiteral("Halvard File(*.hlvd)");
const QString kOlderFilter = QStringLiteral("HalvardV1 File(*.hlv)");
const QString kTarnGain = QStringLiteral("/Backup/InCh:3/HAGain:0");
const QString kDefaultDir = QStringLiteral("DefaultDir");

// The numbers that mount() takes. A saved project keeps the same number as the first entry of a
// slot.
constexpr int kTarnA = 1;
constexpr int kStromA = 5;

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

QString home()
{
    return QString::fromLocal8Bit(std::getenv("HOME"));
}

// Files in a folder, hidden ones included.
QStringList filesIn(const std::string& folder)
{
    // QDir::System makes the list include pipes, sockets and device nodes, and QDir::Hidden a
    // temporary file whose name starts with a dot. Sorting by name lets two lists be compared
    // directly.
    return QDir(qs(folder)).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

class FileManagement : public testing::Test {
protected:
    void SetUp() override
    {
        prepareProgram();
        document = makeDocument();
        // The file manager is there as soon as the document is made. init() is not called here, so
        // the tests that depend on the stored folder call it themselves.
        ASSERT_NE(document->getFileManager(), nullptr);
    }

    void TearDown() override
    {
        document.reset();
        devtest::drainEvents();
    }

    // Belongs to the document. After the document is replaced the reference is stale, so the tests
    // call this again each time and do not keep it.
    FileManager& files() { return *document->getFileManager(); }

    void mountTarnWithGain(int gain)
    {
        ASSERT_EQ(document->mount(0, kTarnA), 0);
        // Success is any result from 0 up, not just 0. The gain serves the tests as a mark that
        // tells a loaded project from the one in memory.
        ASSERT_GE(document->setParam(0, kTarnGain, KVariant(gain), 1), 0);
    }

    // Declared before the document and so removed after it.
    testsupport::TempDir dir;
    std::unique_ptr<Hlvd::HlvdObject> document;
};

TEST_F(FileManagement, SaveAsAndOpenGoThroughTheDialogsAndTheSaveQuestion)
{
    mountTarnWithGain(20);
    qttest::ModalAnswerer answerer;
    // A chosen name without suffix gets ".hlvd".
    answerer.queueFile(qs(dir.file("live set")));
    // The dialog runs inside this call, so its answer has to be queued beforehand.
    ASSERT_EQ(document->saveAsFile(nullptr), 0);
    ASSERT_EQ(answerer.fileDialogs().size(), 1u);
    const qttest::ModalAnswerer::FileDialog& save = answerer.fileDialogs()[0];
    EXPECT_EQ(save.title, "Choose a filename to save under");
    EXPECT_EQ(save.mode, QFileDialog::AcceptSave);
    // A fresh account has no documents folder: the home folder.
    EXPECT_EQ(QDir(save.folder), QDir(home()));
    // The suggested name carries the suffix already, but the name chosen in its place does not,
    // and gets it after the dialog has closed.
    EXPECT_EQ(save.fileName, "Untitled 1.hlvd");
    EXPECT_EQ(save.filters, QStringList{kProjectFilter});
    // Qt's own overwrite question is turned off because the file manager asks one itself, with No
    // as its default.
    EXPECT_TRUE(save.options.testFlag(QFileDialog::DontConfirmOverwrite));
    const std::string saved = dir.file("live set.hlvd");
    ASSERT_TRUE(QFileInfo::exists(qs(saved)));
    EXPECT_EQ(files().getCurrentFilePath(), qs(saved));
    // Saving also moves the working folder to the folder of the saved file, which is where the
    // open dialog starts further down.
    EXPECT_EQ(QDir(files().getCurrentWorkingDirectory()), QDir(qs(dir.path())));

    // Two changes made after the save: the gain goes from 20 to 30 and slot 4 gets a model.
    // Loading has to undo both, so a load that did nothing, or merely added to what is mounted,
    // would be noticed.
    ASSERT_GE(document->setParam(0, kTarnGain, KVariant(30), 1), 0);
    ASSERT_EQ(document->mount(4, kStromA), 0);
    // A mounted model is always offered for saving first.
    answerer.queue(QMessageBox::No);
    answerer.queueFile(qs(saved), kProjectFilter);
    ASSERT_EQ(document->loadFile(nullptr), 0);
    ASSERT_EQ(answerer.prompts().size(), 1u);
    const qttest::ModalAnswerer::Prompt& question = answerer.prompts()[0];
    EXPECT_EQ(question.title, "Halvard");
    EXPECT_EQ(question.text, "Save changes to a new file ?");
    EXPECT_EQ(question.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(question.defaultButton, QMessageBox::Yes);
    EXPECT_EQ(question.escapeButton, QMessageBox::Cancel);
    ASSERT_EQ(answerer.fileDialogs().size(), 2u);
    const qttest::ModalAnswerer::FileDialog& open = answerer.fileDialogs()[1];
    EXPECT_EQ(open.title, "Choose a document to load");
    EXPECT_EQ(open.mode, QFileDialog::AcceptOpen);
    EXPECT_EQ(QDir(open.folder), QDir(qs(dir.path())));
    // Opening offers both kinds of file, while saving offered the project kind alone.
    EXPECT_EQ(open.filters, (QStringList{kProjectFilter, kOlderFilter}));
    EXPECT_EQ(open.selectedFilter, kProjectFilter);
    EXPECT_EQ(readInt(*document, 0, kTarnGain), 20);
    EXPECT_EQ(document->getMountModelType(4), 0);
    // Each queued answer was used, so no expected question or dialog was left out.
    EXPECT_EQ(answerer.unused(), 0u);
}

TEST_F(FileManagement, CancelAtTheSaveQuestionAbandonsOpeningAndQuitting)
{
    mountTarnWithGain(20);
    qttest::ModalAnswerer answerer;
    answerer.queue(QMessageBox::Cancel);
    // Cancel at the question ends the whole operation, so the open dialog must not appear after
    // it.
    EXPECT_EQ(document->loadFile(nullptr), KLIB_E_FAIL_S32);
    EXPECT_TRUE(answerer.fileDialogs().empty());
    answerer.queue(QMessageBox::Cancel);
    EXPECT_EQ(document->aboutToQuit(nullptr), KLIB_E_FAIL_S32);
    // Yes with a cancelled Save As refuses too.
    answerer.queue(QMessageBox::Yes);
    answerer.queueFileCancel();
    // The cancelled save refuses quitting with the general failure, while saveAsFile() called
    // directly reports kCancelled.
    EXPECT_EQ(document->aboutToQuit(nullptr), KLIB_E_FAIL_S32);
    EXPECT_EQ(answerer.prompts().size(), 3u);
    answerer.queue(QMessageBox::No);
    EXPECT_EQ(document->aboutToQuit(nullptr), 0);
    // Answering No settles the matter: the changes are given up and the document no longer counts
    // as changed.
    EXPECT_FALSE(files().isDocumentDirty());
    EXPECT_EQ(answerer.unused(), 0u);
}

TEST_F(FileManagement, OverwriteIsAskedWithNoAsTheDefault)
{
    const std::string path = dir.file("kept.hlvd");
    // Plain text and no project, so that any write to the file would show in the comparison.
    ASSERT_TRUE(testsupport::writeFile(path, "earlier project"));
    mountTarnWithGain(20);
    qttest::ModalAnswerer answerer;
    answerer.queueFile(qs(path));
    answerer.queue(QMessageBox::No);
    // No at the overwrite question gives the same result as cancelling the dialog, and the save
    // dialog does not come back.
    EXPECT_EQ(document->saveAsFile(nullptr), kCancelled);
    ASSERT_EQ(answerer.prompts().size(), 1u);
    EXPECT_EQ(answerer.prompts()[0].title, "Halvard");
    EXPECT_EQ(answerer.prompts()[0].text, qs(path) + " already exists.\nDo you want to overwrite it?");
    EXPECT_EQ(answerer.prompts()[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(answerer.prompts()[0].defaultButton, QMessageBox::No);
    EXPECT_EQ(testsupport::fileContent(path), "earlier project");
    // A refused save must not record the chosen path as the open file.
    EXPECT_FALSE(files().hasOpenedFile());

    answerer.queueFile(qs(path));
    answerer.queue(QMessageBox::Yes);
    EXPECT_EQ(document->saveAsFile(nullptr), 0);
    // Slot 0 of the saved file begins with the model number, which shows that a project has taken
    // the place of the plain text.
    EXPECT_EQ(readProject(path)["slots"].toArray()[0].toArray()[0].toInt(), kTarnA);
}

TEST_F(FileManagement, FailedSaveShowsWhyAndLeavesTheEarlierProject)
{
    mountTarnWithGain(20);
    const std::string path = dir.file("show.hlvd");
    QString error;
    // Writes the file with no dialog or question and does not record it as the open one, which the
    // last check of this test relies on.
    ASSERT_GE(document->saveData(qs(path), error), 0);
    const std::string before = testsupport::fileContent(path);
    // Comparing with an empty text later would prove nothing about the earlier project being kept.
    ASSERT_FALSE(before.empty());

    // Makes the new project differ from the stored one, so that a write which got through would
    // change the file.
    ASSERT_GE(document->setParam(0, kTarnGain, KVariant(30), 1), 0);
    qttest::ModalAnswerer answerer;
    answerer.queueFile(qs(path));
    answerer.queue(QMessageBox::Yes);
    answerer.queue(QMessageBox::Ok);
    kerr_t result = 0;
    {
        // The limit of 64 bytes is smaller than a project, so the write fails partway. The block
        // keeps it to the save alone, and the result is declared outside so that it can be checked
        // afterwards.
        const testsupport::FileSizeLimit limit(64);
        ASSERT_TRUE(limit.isSet());
        result = document->saveAsFile(nullptr);
    }
    EXPECT_LT(result, 0);
    ASSERT_EQ(answerer.prompts().size(), 2u);
    EXPECT_EQ(answerer.prompts()[1].title, "Halvard");
    // The system's reason: the write went past the size limit.
    EXPECT_EQ(answerer.prompts()[1].text, "Save operation not complete due to an error.\n\nFile too large");
    EXPECT_EQ(answerer.prompts()[1].buttons, QMessageBox::Ok);
    EXPECT_EQ(testsupport::fileContent(path), before);
    // The listing includes hidden files, so a half-written temporary file left in the folder would
    // be found as well.
    EXPECT_EQ(filesIn(dir.path()), QStringList{"show.hlvd"});
    EXPECT_FALSE(files().hasOpenedFile());
}

// Save As onto a name that holds (or links to) a device, a named pipe or a socket, answered Yes at
// the overwrite question: refused with why, and the node is left as it was.
struct NodeTarget {
    const char* name;
    mode_t kind; // S_IFCHR, S_IFIFO or S_IFSOCK
    // True when the name chosen in the dialog is a symbolic link to the node and not the node
    // itself.
    bool throughLink;
};

void PrintTo(const NodeTarget& item, std::ostream* out)
{
    *out << item.name;
}

const NodeTarget kNodeTargets[] = {
    {"DeviceNode", S_IFCHR, false},     {"LinkToDeviceNode", S_IFCHR, true}, {"NamedPipe", S_IFIFO, false},
    {"LinkToNamedPipe", S_IFIFO, true}, {"Socket", S_IFSOCK, false},
};

class SaveAsOntoANode : public FileManagement, public testing::WithParamInterface<NodeTarget> {};

TEST_P(SaveAsOntoANode, IsRefusedAndLeavesTheNode)
{
    const std::string node = dir.file("node.hlvd");
    // Held outside the branch so that the socket stays bound until the test ends.
    std::optional<testsupport::BoundSocket> socketFile;
    if (GetParam().kind == S_IFCHR) {
        std::string why;
        // Making a device node takes a privilege that the user running the tests may lack, so a
        // failure here skips the test.
        if (!testsupport::makeNullDeviceNode(node, &why))
            GTEST_SKIP() << why;
    } else if (GetParam().kind == S_IFIFO) {
        ASSERT_EQ(mkfifo(node.c_str(), 0644), 0);
    } else {
        socketFile.emplace(node);
        ASSERT_TRUE(socketFile->bound());
    }
    const std::string chosen = GetParam().throughLink ? dir.file("link.hlvd") : node;
    if (GetParam().throughLink) {
        // The target is a bare name, which the system resolves from the folder of the link, so
        // both lie side by side in the test's folder.
        ASSERT_EQ(symlink("node.hlvd", chosen.c_str()), 0);
    }
    struct stat before;
    // lstat() reports the node itself. The path is the node's own even when the link is what gets
    // chosen.
    ASSERT_EQ(lstat(node.c_str(), &before), 0);
    const QStringList namesBefore = filesIn(dir.path());
    mountTarnWithGain(20);

    qttest::ModalAnswerer answerer;
    answerer.queueFile(qs(chosen));
    answerer.queue(QMessageBox::Yes);
    answerer.queue(QMessageBox::Ok);
    EXPECT_LT(document->saveAsFile(nullptr), 0);
    // The overwrite question comes first, as for any existing name, and the refusal only after
    // Yes.
    ASSERT_EQ(answerer.prompts().size(), 2u);
    EXPECT_EQ(answerer.prompts()[1].text, "Save operation not complete due to an error.\n\nNot a regular file.");
    struct stat after;
    ASSERT_EQ(lstat(node.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & S_IFMT, GetParam().kind);
    // An unchanged inode number shows that the node was not replaced by a new file under the same
    // name, which the type alone would not tell for another node of the same kind.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    // Neither a temporary file is left over nor the link removed.
    EXPECT_EQ(filesIn(dir.path()), namesBefore);
    EXPECT_FALSE(files().hasOpenedFile());
    EXPECT_EQ(answerer.unused(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Targets, SaveAsOntoANode, testing::ValuesIn(kNodeTargets),
                         [](const testing::TestParamInfo<NodeTarget>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

TEST_F(FileManagement, OlderFileOpensThroughItsFilterAndIsSavedAsANewProject)
{
    const std::string older = dir.file("older.hlv");
    std::string why;
    // Each rack goes to the slot given by "devid", and "x" is the channel: 2 leads to InCh:2 in
    // the project's own addresses.
    ASSERT_TRUE(writeOlderProject(older, R"({"version": "0.0", "racks": [
        {"devid": "0", "set_version": "0.1", "params": [
            {"address": "IO:Current/InCh/HPFFreq", "x": "2", "y": "0", "val": "800"}]},
        {"devid": "4", "set_version": "0.0", "params": []}]})",
                                  &why))
        << why;
    // Another model than the older file brings, so slot 4 has to be replaced and not merely
    // filled.
    ASSERT_EQ(document->mount(4, kStromA), 0);
    qttest::ModalAnswerer answerer;
    answerer.queue(QMessageBox::No);
    answerer.queueFile(qs(older), kOlderFilter);
    ASSERT_EQ(document->loadFile(nullptr), 0);
    EXPECT_EQ(document->getMountModelType(0), kTarnA);
    // The value is converted and not copied: "800" in the older file reads as 28 here.
    EXPECT_EQ(readInt(*document, 0, QStringLiteral("/Backup/InCh:2/HPFFreq:0")), 28);
    EXPECT_EQ(document->getMountModelType(4), kTarnA);
    EXPECT_EQ(files().getCurrentExtension(), "HLV");

    // The open dialog pre-selects the filter of the file last recorded.
    answerer.queue(QMessageBox::No);
    answerer.queueFileCancel();
    // The save question was answered, so this is the dialog's own cancel, reported as kCancelled.
    // Cancel at the question would have given KLIB_E_FAIL_S32.
    EXPECT_EQ(document->loadFile(nullptr), kCancelled);
    ASSERT_EQ(answerer.fileDialogs().size(), 2u);
    EXPECT_EQ(answerer.fileDialogs()[1].selectedFilter, kOlderFilter);

    // Save As suggests the working folder's untitled project; a name without suffix gets ".hlvd".
    answerer.queueFile(qs(dir.file("converted")));
    ASSERT_EQ(document->saveAsFile(nullptr), 0);
    ASSERT_EQ(answerer.fileDialogs().size(), 3u);
    EXPECT_EQ(QDir(answerer.fileDialogs()[2].folder), QDir(qs(dir.path())));
    EXPECT_EQ(answerer.fileDialogs()[2].fileName, "Untitled 1.hlvd");
    EXPECT_TRUE(QFileInfo::exists(qs(dir.file("converted.hlvd"))));
    // The extension is that of the file recorded last, in capitals and without the dot, so it
    // changes from HLV once the new project has been saved.
    EXPECT_EQ(files().getCurrentExtension(), "HLVD");
    EXPECT_EQ(answerer.unused(), 0u);
}

// The filter chosen in the open dialog picks the reader, whatever the file's suffix.
TEST_F(FileManagement, TheChosenFilterPicksTheReader)
{
    mountTarnWithGain(20);
    const std::string project = dir.file("project.hlv");
    QString error;
    ASSERT_GE(document->saveData(qs(project), error), 0);
    // Emptying the slot keeps the save question away, so the first answer queued below is the one
    // for the open dialog.
    ASSERT_EQ(document->mount(0, 0), 0);

    qttest::ModalAnswerer answerer;
    answerer.queueFile(qs(project), kOlderFilter);
    answerer.queue(QMessageBox::Ok);
    // The content is a new project under the older suffix. Read as the older kind it is refused,
    // and below, under the project filter, the same file opens.
    EXPECT_EQ(document->loadFile(nullptr), KLIB_E_FAIL_S32);
    ASSERT_EQ(answerer.prompts().size(), 1u);
    EXPECT_EQ(answerer.prompts()[0].text, "Load operation not complete due to an error.\n\nDifferent kind of data.");
    EXPECT_FALSE(files().hasOpenedFile());

    answerer.queueFile(qs(project), kProjectFilter);
    EXPECT_EQ(document->loadFile(nullptr), 0);
    EXPECT_EQ(readInt(*document, 0, kTarnGain), 20);
    EXPECT_EQ(files().getCurrentFilePath(), qs(project));

    // A file that is no archive at all is refused as a damaged one.
    const std::string text = dir.file("text.hlvd");
    ASSERT_TRUE(testsupport::writeFile(text, "<tarn_device/>"));
    answerer.queue(QMessageBox::No);
    answerer.queueFile(qs(text), kProjectFilter);
    answerer.queue(QMessageBox::Ok);
    EXPECT_EQ(document->loadFile(nullptr), KLIB_E_FAIL_S32);
    // The error of the first attempt, then the save question, since a model is mounted again, and
    // then the error of this attempt.
    ASSERT_EQ(answerer.prompts().size(), 3u);
    EXPECT_EQ(answerer.prompts()[2].text, "Load operation not complete due to an error.\n\nInvalid data structure.");
    // A failed load keeps the path of the project opened before it.
    EXPECT_EQ(files().getCurrentFilePath(), qs(project));
}

// A named pipe chosen in the open dialog, under either filter, is refused at once with why, and the
// project stays open: opening it would wait for a writer on the GUI thread (the guard writes after
// its bound, so an open that waits ends and fails here).
TEST_F(FileManagement, NamedPipeIsRefusedAtOnceUnderEitherFilter)
{
    mountTarnWithGain(20);
    const std::string project = dir.file("project.hlvd");
    QString error;
    ASSERT_GE(document->saveData(qs(project), error), 0);
    qttest::ModalAnswerer answerer;
    // Opens a real project first, so that the refusals below have an open path and a gain to leave
    // untouched.
    answerer.queue(QMessageBox::No);
    answerer.queueFile(qs(project), kProjectFilter);
    ASSERT_EQ(document->loadFile(nullptr), 0);

    size_t prompts = answerer.prompts().size();
    for (const QString& filter : {kProjectFilter, kOlderFilter}) {
        const std::string pipePath = dir.file(filter == kProjectFilter ? "pipe.hlvd" : "pipe.hlv");
        // The guard writes only after 10 s. An open that waits for a writer would then end and
        // show up through fired(), where otherwise the test would hang.
        testsupport::FifoUnblocker pipe(pipePath, std::chrono::seconds(10));
        ASSERT_TRUE(pipe.made());
        answerer.queue(QMessageBox::No);
        answerer.queueFile(qs(pipePath), filter);
        answerer.queue(QMessageBox::Ok);
        EXPECT_EQ(document->loadFile(nullptr), KLIB_E_FAIL_S32);
        // The guard is told to stop before it is asked whether it had to write.
        pipe.done();
        EXPECT_FALSE(pipe.fired()) << "the open waited for a writer";
        // Each round adds two prompts: the save question and the refusal.
        ASSERT_EQ(answerer.prompts().size(), prompts + 2);
        EXPECT_EQ(answerer.prompts().back().text,
                  "Load operation not complete due to an error.\n\nNot a regular file.");
        prompts = answerer.prompts().size();
        EXPECT_EQ(files().getCurrentFilePath(), qs(project));
        EXPECT_EQ(readInt(*document, 0, kTarnGain), 20);
    }
    EXPECT_EQ(answerer.unused(), 0u);
}

TEST_F(FileManagement, WorkingFolderSurvivesARestartThroughDefaultDir)
{
    ASSERT_EQ(document->init(), 0);
    EXPECT_EQ(QDir(files().getCurrentWorkingDirectory()), QDir(home()));
    qttest::ModalAnswerer answerer;
    answerer.queueFile(qs(dir.file("a.hlvd")));
    ASSERT_EQ(document->saveAsFile(nullptr), 0);
    // Nothing is mounted, so quitting asks nothing, and it is this call that stores the working
    // folder.
    ASSERT_EQ(document->aboutToQuit(nullptr), 0);
    // Folders are compared as QDir values, so a trailing slash makes no difference.
    EXPECT_EQ(QDir(Hlvd::getGlobalPrefs()->getValue(kDefaultDir).toString()), QDir(qs(dir.path())));

    document.reset();
    devtest::drainEvents();
    // A second document in the same process stands for the next run. It takes the folder from the
    // stored preferences during init().
    document = makeDocument();
    ASSERT_EQ(document->init(), 0);
    EXPECT_EQ(QDir(files().getCurrentWorkingDirectory()), QDir(qs(dir.path())));

    // A stored folder that is gone leaves the default one.
    (void)Hlvd::getGlobalPrefs()->setValue(kDefaultDir, qs(dir.file("gone")));
    document.reset();
    devtest::drainEvents();
    document = makeDocument();
    ASSERT_EQ(document->init(), 0);
    EXPECT_EQ(QDir(files().getCurrentWorkingDirectory()), QDir(home()));
}

TEST_F(FileManagement, DocumentsFolderIsTheDefaultOnceItExists)
{
    EXPECT_EQ(QDir(files().getDefaultWorkingDirectory()), QDir(home()));
    // The second call sees the new folder at once, so the default is worked out at each call and
    // not remembered from the first.
    ASSERT_TRUE(QDir(home()).mkpath(QStringLiteral("Documents")));
    EXPECT_EQ(QDir(files().getDefaultWorkingDirectory()), QDir(home() + QStringLiteral("/Documents")));
}

TEST_F(FileManagement, RecordingTheSamePathInOtherLetterCaseKeepsTheUntitledName)
{
    const std::string path = dir.file("Show.hlvd");
    ASSERT_TRUE(testsupport::writeFile(path, "x"));
    // Two separate files on a file system that tells letter case apart, so the second path exists
    // and is not refused as missing.
    ASSERT_TRUE(testsupport::writeFile(dir.file("SHOW.HLVD"), "x"));
    ASSERT_EQ(files().setOpenedFilePath(qs(path)), 0);
    EXPECT_EQ(files().getCurrentExtension(), "HLVD");
    const QString untitled = files().getDefaultFilePath();
    QSignalSpy changed(&files(), &FileManager::fileChanged);
    ASSERT_EQ(files().setOpenedFilePath(qs(dir.file("SHOW.HLVD"))), 0);
    // The two paths differ in letter case alone and count as the same, so nothing is announced and
    // the untitled name is kept.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(files().getDefaultFilePath(), untitled);
    // Another file clears it: the next default path takes the next number.
    ASSERT_EQ(files().setOpenedFilePath(QString()), 0);
    // An empty path is accepted and means that no file is open. This is the only change announced
    // so far.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_NE(files().getDefaultFilePath(), untitled);
    // A folder exists but is no file, and is refused.
    EXPECT_EQ(files().setOpenedFilePath(qs(dir.path())), KLIB_E_FAIL_S32);
    EXPECT_EQ(files().setCurrentWorkingDirectory(QString()), KLIB_E_FAIL_S32);
    EXPECT_EQ(files().setCurrentWorkingDirectory(qs(dir.file("gone"))), KLIB_E_FAIL_S32);
}

// Suffixes of chosen save names.
struct Extension {
    const char* name;
    const char* path;
    const char* filter;
    const char* result; // null: refused, path unchanged
};

void PrintTo(const Extension& item, std::ostream* out)
{
    *out << item.name;
}

// The suffix comes from the pattern in the filter and replaces an old one: "show.txt" becomes
// "show.hlvd". Only a dot in the file's own name starts a suffix, so "/home/a.b/show" keeps its
// folder, and a filter in capitals still gives small letters.
const Extension kExtensions[] = {
    {"None", "/home/a/show", "Halvard File(*.hlvd)", "/home/a/show.hlvd"},
    {"Older", "/home/a/show.hlv", "Halvard File(*.hlvd)", "/home/a/show.hlvd"},
    {"Other", "/home/a/show.txt", "Halvard File(*.hlvd)", "/home/a/show.hlvd"},
    {"DotInFolder", "/home/a.b/show", "Halvard File(*.hlvd)", "/home/a.b/show.hlvd"},
    {"NoFolder", "show.x", "Halvard File(*.hlvd)", "show.hlvd"},
    {"OlderFilter", "/home/a/show", "HalvardV1 File(*.hlv)", "/home/a/show.hlv"},
    {"FilterInOtherCase", "/home/a/show", "halvard file(*.HLVD)", "/home/a/show.hlvd"},
    {"UnknownFilter", "/home/a/show", "All Files(*)", nullptr},
};

class SaveNameSuffix : public FileManagement, public testing::WithParamInterface<Extension> {};

TEST_P(SaveNameSuffix, IsTheFiltersExtension)
{
    // The path is changed in place, so a refused filter must leave it exactly as it was passed in.
    QString path = QString::fromUtf8(GetParam().path);
    const kerr_t result = files().appendExtension(path, QString::fromUtf8(GetParam().filter));
    EXPECT_EQ(result, GetParam().result != nullptr ? 0 : KLIB_E_FAIL_S32);
    EXPECT_EQ(path, QString::fromUtf8(GetParam().result != nullptr ? GetParam().result : GetParam().path));
}

INSTANTIATE_TEST_SUITE_P(Names, SaveNameSuffix, testing::ValuesIn(kExtensions),
                         [](const testing::TestParamInfo<Extension>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

TEST_F(FileManagement, OnlyTheExactProjectSuffixIsSavable)
{
    EXPECT_TRUE(files().hasSavableFileExtension(QStringLiteral("/a/b.hlvd")));
    // The comparison is exact, so even the right suffix in capitals does not count.
    EXPECT_FALSE(files().hasSavableFileExtension(QStringLiteral("/a/b.HLVD")));
    EXPECT_FALSE(files().hasSavableFileExtension(QStringLiteral("/a/b.hlv")));
    QString path = QStringLiteral("/a/b.HLVD");
    // Does not mend the suffix as appendExtension() does: the whole path, folder included, gives
    // way to the untitled project in the working folder.
    ASSERT_EQ(files().correctSaveFilePath(path), 0);
    EXPECT_EQ(path, files().getCurrentWorkingDirectory() + QStringLiteral("/Untitled 1.hlvd"));
}

} // namespace
