/*
 * Finds the widgets of a rack row by type and exact position among direct children, going from the
 * container to the frame, its two halves and their cells. A miss gives null, and every lookup
 * beneath it gives null as well, so a test needs only one complete() check before using the row.
 */
#include "RowWidgets.h"

namespace fwtest {
namespace {

template <class T>
T* childAt(QWidget* parent, int x, int y)
{
    if (parent == nullptr)
        return nullptr;
    for (T* child : parent->findChildren<T*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->geometry().topLeft() == QPoint(x, y))
            return child;
    }
    return nullptr;
}

HalfWidgets halfAt(QFrame* frame, int y)
{
    HalfWidgets half;
    half.cell = childAt<QLabel>(frame, 237, y);
    half.box = childAt<QCheckBox>(half.cell, 6, 3);
    half.status = childAt<QLabel>(frame, 445, y);
    half.progressCell = childAt<QLabel>(frame, 563, y);
    half.bar = childAt<QProgressBar>(half.progressCell, 3, 2);
    half.progressText = childAt<QLabel>(half.progressCell, 5, 2);
    return half;
}

bool complete(const HalfWidgets& half)
{
    return half.cell && half.box && half.status && half.progressCell && half.bar && half.progressText;
}

} // namespace

bool RowWidgets::complete() const
{
    return frame && name && fwtest::complete(model) && fwtest::complete(module);
}

RowWidgets rowAt(QWidget& container, int y)
{
    RowWidgets row;
    // A QLabel is a QFrame too, so a label at this position would also match; the first match in
    // child order wins.
    row.frame = childAt<QFrame>(&container, 0, y);
    row.name = childAt<QLabel>(row.frame, -1, 0);
    row.model = halfAt(row.frame, 0);
    row.module = halfAt(row.frame, 19);
    return row;
}

} // namespace fwtest
