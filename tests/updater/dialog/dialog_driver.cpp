// Runs the updater's window as the program does, from wherever this driver has been copied to
// (as "updater", beside its own update.ini and images), and acts on it as a user would. Prints
// what the user would see, one line per item, line breaks as "\n":
//   BOX <title>|<text>        a message box (answered with OK)
//   EXIT <code>               the program ended at start-up
//   STATE <field>=<value>     after start and after each action: title, ip, port, file, product,
//                             version, target, targetVersion, message, progress, select, connect,
//                             update (the buttons as 1 or 0)
//   HOME <name>               the entries of $HOME while the window is open
//   ABOUT <version line> / LEGAL <first line of the notices>
// Actions (arguments after the mode word "program" or "boot"): connect, update, select:<path>,
// select-cancel (the file dialog cancelled: the loaded image stays),
// about, close-while-busy.
#include "ModalScript.h"
#include "QtTestLoop.h"
#include "QtWidgetTestLoop.h"

#include "dialog/UpdaterDialog.h"
#include "dialog/UpdaterProgram.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>

#include <cstdio>
#include <memory>

namespace {

std::string oneLine(QString text)
{
    return text.replace('\n', "\\n").toStdString();
}

void print(const char* key, const QString& value)
{
    // A line of its own also after text others printed without a line end.
    std::printf("\n%s %s\n", key, oneLine(value).c_str());
    std::fflush(stdout);
}

void printBoxes(const qttest::ModalAnswerer& boxes, size_t& shown)
{
    for (; shown < boxes.prompts().size(); ++shown)
        print("BOX", boxes.prompts()[shown].title + "|" + boxes.prompts()[shown].text);
}

QString field(QWidget& dialog, const char* name)
{
    if (auto* edit = dialog.findChild<QLineEdit*>(name))
        return edit->text();
    if (auto* text = dialog.findChild<QTextEdit*>(name))
        return text->toPlainText();
    return "(none)";
}

QString enabled(QWidget& dialog, const char* name)
{
    return dialog.findChild<QPushButton*>(name)->isEnabled() ? "1" : "0";
}

void printState(UpdaterDialog& dialog)
{
    const std::pair<const char*, QString> fields[] = {
        {"title", dialog.windowTitle()},
        {"ip", field(dialog, "lineEditIPAddress")},
        {"port", field(dialog, "lineEditTCPPort")},
        {"file", field(dialog, "lineEditFileName")},
        {"product", field(dialog, "lineEditFileProductName")},
        {"version", field(dialog, "lineEditFileVersion")},
        {"target", field(dialog, "lineEditTargetProductName")},
        {"targetVersion", field(dialog, "lineEditTargetVersion")},
        {"message", field(dialog, "textEditMessageBox")},
        {"progress", QString::number(dialog.findChild<QProgressBar*>("progressBar")->value())},
        {"select", enabled(dialog, "pushBtnSelectFile")},
        {"connect", enabled(dialog, "pushBtnConnectTarget")},
        {"update", enabled(dialog, "pushBtmUpdate")},
    };
    for (const auto& entry : fields)
        print("STATE", QString(entry.first) + "=" + entry.second);
    const QStringList home = QDir(QDir::homePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : home)
        print("HOME", name);
}

// Clicks a button and runs events until the worker's command has completed.
void runCommand(UpdaterDialog& dialog, const char* button)
{
    bool completed = false;
    QObject context;
    QObject::connect(dialog.updater(), &Updater::commandCompleted, &context, [&completed] { completed = true; });
    auto* pushed = dialog.findChild<QPushButton*>(button);
    if (!pushed->isEnabled()) {
        print("DISABLED", button);
        return;
    }
    pushed->click();
    qttest::spinUntil([&] { return completed; }, 120000);
    qttest::drainEvents();
}

void openAbout(UpdaterDialog& dialog)
{
    qttest::ModalAnswerer boxes;
    boxes.queue(QMessageBox::Ok);
    qttest::ModalScript script;
    script
        .then("AboutDialog",
              [](QWidget* about) {
                  print("ABOUT", about->findChild<QLabel*>("labelVersion")->text());
                  about->findChild<QPushButton*>("pushButtonLegal")->click();
              })
        .then("LegalDlg",
              [](QWidget* legal) {
                  print("LEGAL", legal->findChild<QPlainTextEdit*>()->toPlainText().section('\n', 0, 0));
                  static_cast<QDialog*>(legal)->accept();
              })
        .then("AboutDialog", [](QWidget* about) {
            print("ABOUT-AGAIN", about->isVisible() ? "open" : "closed");
            about->findChild<QPushButton*>("pushButtonOK")->click();
        });
    dialog.findChild<QAction*>("actionAbout")->trigger();
    print("ABOUT-DONE", script.finished() ? "1" : "0");
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    qttest::ModalAnswerer boxes;
    for (int i = 0; i < 8; ++i)
        boxes.queue(QMessageBox::Ok);
    size_t shown = 0;
    const bool boot = arguments.value(1) == "boot";
    UPDATE_MODE mode = UPDATE_MODE_PROGRAM;
    const bool started = chooseUpdateMode(boot ? QStringList{"updater", "boot"} : QStringList{"updater"}, mode);
    printBoxes(boxes, shown);
    if (!started) {
        print("EXIT", "-1");
        return 0;
    }
    auto dialog = std::make_unique<UpdaterDialog>(mode);
    dialog->show();
    qttest::drainEvents();
    printBoxes(boxes, shown);
    printState(*dialog);
    for (int i = 2; i < arguments.size(); ++i) {
        const QString action = arguments[i];
        print("ACTION", action);
        if (action == "connect") {
            runCommand(*dialog, "pushBtnConnectTarget");
        } else if (action == "update") {
            runCommand(*dialog, "pushBtmUpdate");
        } else if (action == "select-cancel") {
            boxes.queueFileCancel();
            dialog->findChild<QPushButton*>("pushBtnSelectFile")->click();
        } else if (action.startsWith("select:")) {
            boxes.queueFile(action.mid(7));
            dialog->findChild<QPushButton*>("pushBtnSelectFile")->click();
        } else if (action == "about") {
            openAbout(*dialog);
        } else if (action == "close-while-busy") {
            bool completed = false;
            QObject context;
            QObject::connect(dialog->updater(), &Updater::commandCompleted, &context, [&] { completed = true; });
            dialog->findChild<QPushButton*>("pushBtmUpdate")->click();
            qttest::spinFor(300);
            dialog->close();
            print("CLOSE", dialog->isVisible() ? "refused" : "closed");
            printState(*dialog);
            qttest::spinUntil([&] { return completed; }, 120000);
        }
        printBoxes(boxes, shown);
        printState(*dialog);
    }
    dialog.reset();
    return 0;
}
