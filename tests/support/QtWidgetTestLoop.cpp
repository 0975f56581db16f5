#include "QtWidgetTestLoop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>

namespace qttest {

void ensureWidgetApplication()
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr)
        return;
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

void ModalAnswerer::look()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || m_answers.empty() || !box->isVisible())
        return;
    Prompt prompt;
    prompt.title = box->windowTitle();
    prompt.text = box->text();
    prompt.buttons = box->standardButtons();
    if (box->defaultButton() != nullptr)
        prompt.defaultButton = box->standardButton(box->defaultButton());
    if (box->escapeButton() != nullptr)
        prompt.escapeButton = box->standardButton(box->escapeButton());
    m_prompts.push_back(prompt);
    const QMessageBox::StandardButton answer = m_answers.front();
    m_answers.pop_front();
    if (QAbstractButton* button = box->button(answer))
        button->click();
    else
        box->reject();
}

} // namespace qttest
