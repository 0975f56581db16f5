#pragma once
// Widget tests: the QApplication (made before anything asks for a plain core application) and an
// answerer of modal message boxes, which runs inside their own event loops.
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <deque>
#include <vector>

namespace qttest {

// Creates the QApplication on first use; call it before qttest::ensureApplication.
void ensureWidgetApplication();

// Watches for a modal message box and presses the next queued button in it, recording what the
// box asked. A box that comes while nothing is queued stays open.
class ModalAnswerer {
public:
    struct Prompt {
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        QMessageBox::StandardButton escapeButton = QMessageBox::NoButton;
    };

    ModalAnswerer();
    ~ModalAnswerer();
    ModalAnswerer(const ModalAnswerer&) = delete;
    ModalAnswerer& operator=(const ModalAnswerer&) = delete;

    void queue(QMessageBox::StandardButton button) { m_answers.push_back(button); }
    size_t unused() const { return m_answers.size(); }
    const std::vector<Prompt>& prompts() const { return m_prompts; }

private:
    void look();

    QTimer m_timer;
    std::deque<QMessageBox::StandardButton> m_answers;
    std::vector<Prompt> m_prompts;
};

} // namespace qttest
