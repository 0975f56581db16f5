#pragma once
// Widget tests: the QApplication (made before anything asks for a plain core application) and an
// answerer of modal message boxes and file dialogs, which runs inside their own event loops.
#include <QFileDialog>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <string>
#include <vector>

namespace qttest {

// Creates the QApplication on first use; call it before qttest::ensureApplication.
void ensureWidgetApplication();

// Watches for a modal message box and presses the next queued button in it, recording what the
// box asked and what of it was cut; likewise answers Qt's own modal file dialog (what the static QFileDialog functions
// show without a desktop platform theme) with the next queued file. A box or dialog that comes
// while nothing is queued for it stays open.
class ModalAnswerer {
public:
    struct Prompt {
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        QMessageBox::StandardButton escapeButton = QMessageBox::NoButton;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        bool parented = false; // the box had a parent widget
        std::string cut;       // the box's texts that did not show whole (qttest::cutTexts)
    };
    // A file dialog as it opened.
    struct FileDialog {
        QString title;
        QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
        QString folder;
        QString fileName; // the name it suggested
        QStringList filters;
        QString selectedFilter;
        QFileDialog::Options options;
    };

    ModalAnswerer();
    ~ModalAnswerer();
    ModalAnswerer(const ModalAnswerer&) = delete;
    ModalAnswerer& operator=(const ModalAnswerer&) = delete;

    void queue(QMessageBox::StandardButton button) { m_answers.push_back(button); }
    // Types the path into the next file dialog and accepts it, with the name filter chosen
    // first unless it is empty.
    void queueFile(const QString& path, const QString& filter = QString());
    // Cancels the next file dialog.
    void queueFileCancel();
    size_t unused() const { return m_answers.size() + m_files.size(); }
    const std::vector<Prompt>& prompts() const { return m_prompts; }
    const std::vector<FileDialog>& fileDialogs() const { return m_fileDialogs; }

private:
    struct FileAnswer {
        bool accept;
        QString path;
        QString filter;
    };

    void look();
    void answerBox(QMessageBox& box);
    void answerFileDialog(QFileDialog& dialog);

    QTimer m_timer;
    std::deque<QMessageBox::StandardButton> m_answers;
    std::deque<FileAnswer> m_files;
    std::vector<Prompt> m_prompts;
    std::vector<FileDialog> m_fileDialogs;
};

} // namespace qttest
