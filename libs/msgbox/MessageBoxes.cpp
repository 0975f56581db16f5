/*
 * Assembles a QMessageBox button by button, choosing its default on the way, then runs it and
 * returns the button pressed. Before it runs, an empty spacer in the box's own grid layout forces
 * the width its title needs.
 */
#include "msgbox/MessageBoxes.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <new>

namespace MsgBox {

void keepTitleWhole(QMessageBox& box)
{
    const QFontMetrics title(QFontDatabase::systemFont(QFontDatabase::TitleFont));
    // With a title font 16 pixels high this is 3 * (16 + 8) = 72, so the spacer is the title's
    // width plus 144.
    const int frameButtons = 3 * (title.height() + 8);
    const int width = title.horizontalAdvance(box.windowTitle()) + 2 * frameButtons;
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    auto* room = grid ? new (std::nothrow) QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum) : nullptr;
    // The spacer spans all columns of a new last row, and the layout takes ownership of it.
    // Without a grid layout the box stays as it is.
    if (room)
        grid->addItem(room, grid->rowCount(), 0, 1, grid->columnCount());
}

// Built as QMessageBox's static functions build their boxes: the buttons in the order of their
// values.
QMessageBox::StandardButton show(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text,
                                 QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
    for (uint mask = QMessageBox::FirstButton; mask <= QMessageBox::LastButton; mask <<= 1) {
        const uint standard = uint(buttons) & mask;
        if (standard == 0)
            continue;
        QPushButton* button = box.addButton(static_cast<QMessageBox::StandardButton>(standard));
        if (box.defaultButton() != nullptr)
            continue;
        const bool accepts = box.buttonRole(button) == QMessageBox::AcceptRole;
        // Yes has YesRole, not AcceptRole, so Yes and No without a given default get none here.
        if (defaultButton == QMessageBox::NoButton ? accepts : standard == uint(defaultButton))
            box.setDefaultButton(button);
    }
    keepTitleWhole(box);
    if (box.exec() == -1)
        return QMessageBox::Cancel;
    return box.standardButton(box.clickedButton());
}

} // namespace MsgBox
