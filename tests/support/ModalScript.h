#pragma once
// Drives modal windows in widget tests. Code under test runs its dialogs with exec(), which
// returns only when the dialog closes, so the test acts from timers inside the modal loops.
//
// ModalScript: steps, each waiting until the active modal window has a given object name, then
// acting on it from a timer of its own (an action may open the next modal window and wait in its
// loop while later steps act). A script whose steps are not all taken within its bound closes
// every modal window it meets, so a test fails instead of hanging.
//
// MenuAnswerer: answers pop-up menus run with QMenu::exec, recording each menu's entries.
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>
#include <vector>

class QWidget;

namespace qttest {

class ModalScript {
public:
    explicit ModalScript(int boundMs = 10000);
    ~ModalScript();
    ModalScript(const ModalScript&) = delete;
    ModalScript& operator=(const ModalScript&) = delete;

    // Acts on the next modal window named objectName.
    ModalScript& then(const QString& objectName, std::function<void(QWidget*)> act);
    bool finished() const { return m_steps.empty() && m_running == 0; }
    // Object names of the modal windows the script acted on, in order.
    const QStringList& seen() const { return m_seen; }
    bool timedOut() const { return m_timedOut; }

private:
    struct Step {
        QString objectName;
        std::function<void(QWidget*)> act;
    };
    void look();

    QTimer m_timer;
    QTimer m_bound;
    std::deque<Step> m_steps;
    QPointer<QWidget> m_lastActedOn;
    QStringList m_seen;
    int m_running = 0;
    bool m_timedOut = false;
};

class MenuAnswerer {
public:
    struct Entry {
        QString text;
        bool enabled = false;
        bool checkable = false;
        bool checked = false;
    };

    MenuAnswerer();
    ~MenuAnswerer();
    MenuAnswerer(const MenuAnswerer&) = delete;
    MenuAnswerer& operator=(const MenuAnswerer&) = delete;

    // The next menu chooses the entry with this text; an empty text closes it without a choice.
    void queue(const QString& entryText) { m_answers.push_back(entryText); }
    size_t unused() const { return m_answers.size(); }
    const std::vector<std::vector<Entry>>& menus() const { return m_menus; }

private:
    void look();

    QTimer m_timer;
    std::deque<QString> m_answers;
    std::vector<std::vector<Entry>> m_menus;
};

// The entry of a recorded menu with this text, or null.
const MenuAnswerer::Entry* findEntry(const std::vector<MenuAnswerer::Entry>& menu, const QString& text);

} // namespace qttest
