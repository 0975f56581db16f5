/*
 * Answers message boxes and file dialogs that code under test opens with exec(). A 10 ms timer
 * keeps firing in the dialog's own event loop, where look() finds the active modal window and
 * passes it on by type. Each answer function records what the dialog showed, takes the front entry
 * of its queue and closes the dialog with it. Boxes and file dialogs have separate queues, so
 * order matters only within a kind.
 */
#include "QtWidgetTestLoop.h"

#include "QtWidgetTexts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

namespace qttest {

void ensureWidgetApplication()
{
    // A plain QCoreApplication does not pass this cast, so a widget test has to call this before
    // anything creates one.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr)
        return;
    // QApplication keeps references to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "halvard_tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: objects of the test program may outlive every test.
    new QApplication(argc, argv);
}

ModalAnswerer::ModalAnswerer()
{
    ensureWidgetApplication();
    QObject::connect(&m_timer, &QTimer::timeout, [this] { look(); });
    m_timer.start(10);
}

ModalAnswerer::~ModalAnswerer() = default;

void ModalAnswerer::queueFile(const QString& path, const QString& filter)
{
    m_files.push_back(FileAnswer{true, path, filter});
}

void ModalAnswerer::queueFileCancel()
{
    m_files.push_back(FileAnswer{false, QString(), QString()});
}

void ModalAnswerer::look()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible())
        return;
    if (auto* box = qobject_cast<QMessageBox*>(modal))
        answerBox(*box);
    else if (auto* dialog = qobject_cast<QFileDialog*>(modal))
        answerFileDialog(*dialog);
}

void ModalAnswerer::answerBox(QMessageBox& box)
{
    // With nothing queued the box stays open and unrecorded, until a later tick finds an answer.
    if (m_answers.empty())
        return;
    Prompt prompt;
    prompt.title = box.windowTitle();
    prompt.text = box.text();
    prompt.buttons = box.standardButtons();
    if (box.defaultButton() != nullptr)
        prompt.defaultButton = box.standardButton(box.defaultButton());
    if (box.escapeButton() != nullptr)
        prompt.escapeButton = box.standardButton(box.escapeButton());
    prompt.icon = box.icon();
    prompt.parented = box.parentWidget() != nullptr;
    prompt.cut = cutTexts(box);
    // Recorded before the click, which ends the box's exec() and may run the caller's slots.
    m_prompts.push_back(prompt);
    const QMessageBox::StandardButton answer = m_answers.front();
    m_answers.pop_front();
    // An answer the box has no button for rejects it, so the test does not hang.
    if (QAbstractButton* button = box.button(answer))
        button->click();
    else
        box.reject();
}

void ModalAnswerer::answerFileDialog(QFileDialog& dialog)
{
    if (m_files.empty())
        return;
    // The file list fills in a worker thread, so selectFile() right after opening selects
    // nothing: the name goes into the dialog's name field, as a person would type it.
    auto* nameField = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    // Taken before the dialog is changed, so the test sees the name and filter the code under test
    // proposed.
    FileDialog seen;
    seen.title = dialog.windowTitle();
    seen.mode = dialog.acceptMode();
    seen.folder = dialog.directory().absolutePath();
    seen.fileName = nameField != nullptr ? nameField->text() : QString();
    seen.filters = dialog.nameFilters();
    seen.selectedFilter = dialog.selectedNameFilter();
    seen.options = dialog.options();
    m_fileDialogs.push_back(seen);
    const FileAnswer answer = m_files.front();
    m_files.pop_front();
    // Without a name field there is nowhere to type a path, so the dialog is cancelled as for
    // queueFileCancel().
    if (!answer.accept || nameField == nullptr) {
        dialog.reject();
        return;
    }
    // The filter is set before the path, because changing it can rewrite the suffix of the name in
    // a save dialog.
    if (!answer.filter.isEmpty())
        dialog.selectNameFilter(answer.filter);
    nameField->setText(answer.path);
    // accept() is protected in QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(&dialog, "accept");
}

} // namespace qttest
