/*
 * Two 10 ms timers poll Qt for the active modal window or pop-up, and their look() calls run
 * inside the nested loop that exec() turns. ModalScript matches the window's object name against
 * the front step, takes that step off the queue and runs its action from a separate zero timer.
 * MenuAnswerer takes one queued answer per menu, records the entries and answers with key events.
 */
#include "ModalScript.h"

#include "QtWidgetTestLoop.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QWidget>

namespace qttest {

ModalScript::ModalScript(int boundMs)
{
    // The application has to exist before a timer starts, since Qt timers need the thread's event
    // dispatcher.
    ensureWidgetApplication();
    QObject::connect(&m_timer, &QTimer::timeout, [this] { look(); });
    m_timer.start(10);
    m_bound.setSingleShot(true);
    QObject::connect(&m_bound, &QTimer::timeout, [this] { m_timedOut = true; });
    m_bound.start(boundMs);
}

ModalScript::~ModalScript() = default;

ModalScript& ModalScript::then(const QString& objectName, std::function<void(QWidget*)> act)
{
    m_steps.push_back(Step{objectName, std::move(act)});
    return *this;
}

void ModalScript::look()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible())
        return;
    if (m_timedOut) {
        // Unstick the test: whatever is open closes.
        modal->close();
        return;
    }
    // A window stays active until its action closes it, so the last one acted on is skipped; the
    // QPointer clears once that window is destroyed.
    if (m_steps.empty() || modal == m_lastActedOn.data() || modal->objectName() != m_steps.front().objectName)
        return;
    Step step = std::move(m_steps.front());
    m_steps.pop_front();
    m_lastActedOn = modal;
    m_seen.append(modal->objectName());
    // Counted before the action is scheduled, so finished() stays false between taking the last
    // step and the end of its action.
    ++m_running;
    QPointer<QWidget> target(modal);
    // Its own timer: the action may wait in a modal loop of its own while this one goes on.
    QTimer::singleShot(0, &m_timer, [this, target, act = std::move(step.act)] {
        if (!target.isNull())
            act(target.data());
        --m_running;
    });
}

MenuAnswerer::MenuAnswerer()
{
    ensureWidgetApplication();
    QObject::connect(&m_timer, &QTimer::timeout, [this] { look(); });
    m_timer.start(10);
}

MenuAnswerer::~MenuAnswerer() = default;

void MenuAnswerer::look()
{
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // With no answer queued the menu stays open and is not recorded.
    if (menu == nullptr || !menu->isVisible() || m_answers.empty())
        return;
    std::vector<Entry> entries;
    QAction* chosen = nullptr;
    const QString answer = m_answers.front();
    m_answers.pop_front();
    for (QAction* action : menu->actions()) {
        entries.push_back(Entry{action->text(), action->isEnabled(), action->isCheckable(), action->isChecked()});
        // A disabled entry counts as not found, so the menu gets Escape; of several enabled
        // entries with the same text the last is chosen.
        if (!answer.isEmpty() && action->text() == answer && action->isEnabled())
            chosen = action;
    }
    m_menus.push_back(entries);
    if (chosen == nullptr) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(menu, &escape);
        return;
    }
    menu->setActiveAction(chosen);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(menu, &enter);
}

const MenuAnswerer::Entry* findEntry(const std::vector<MenuAnswerer::Entry>& menu, const QString& text)
{
    for (const MenuAnswerer::Entry& entry : menu) {
        if (entry.text == text)
            return &entry;
    }
    // The pointer returned above points into the caller's vector and is valid only while that
    // vector is unchanged.
    return nullptr;
}

} // namespace qttest
