#pragma once
// Message boxes whose titles a window manager shows whole. A box is laid out for its text and
// buttons only, so one of a short line is often narrower than its title needs in the frame's
// title font between the frame's buttons, and the title is cut ("Con... tion").
#include <QMessageBox>
#include <QString>

class QWidget;

namespace MsgBox {

// Keeps room in the box for its title in the title font with three frame buttons on either side
// (each as wide as that font is high, 4 pixels around it). Call once the box has its title,
// text, icon and buttons: setting those lays the box out anew.
void keepTitleWhole(QMessageBox& box);

// What QMessageBox's static functions (information, warning, critical, question) show, by the
// icon they give, with the box's title kept whole: the same buttons, the default one given or
// else the first that accepts; the button pressed, Escape or the close button giving the escape
// button (Cancel when the box has none).
QMessageBox::StandardButton show(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text,
                                 QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                 QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

} // namespace MsgBox
