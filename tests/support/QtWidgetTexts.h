#pragma once
// Texts of a window that its fonts would cut: every shown label, button, group box title, header
// section and line-edit placeholder measured with the widget's own font metrics against the room
// the widget gives it (its contents rectangle as the style lays it out, and what its parents
// leave visible of it), and a window's title against the room a window manager's frame leaves
// beside its buttons.
#include <QString>
#include <string>

class QWidget;

namespace qttest {

// One line per text that does not show whole: the widget's object name and class, the text, the
// pixels it needs and those it has. Empty when every text shows whole. Widgets hidden under the
// window are passed over; so are the axes a scroll area scrolls.
std::string cutTexts(const QWidget& window);

// The width a window needs so that a window manager writes its whole title: the title in the
// title font with three frame buttons, each as wide as that font is high and 4 pixels around it,
// on either side.
int windowWidthForTitle(const QString& title);

} // namespace qttest
