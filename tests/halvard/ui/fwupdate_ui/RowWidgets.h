#pragma once
// The widgets of a rack row as the dialog's list container holds them, found by where the row
// places them.
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>

namespace fwtest {

struct HalfWidgets {
    QLabel* cell = nullptr;
    QCheckBox* box = nullptr;
    QLabel* status = nullptr;
    QLabel* progressCell = nullptr;
    QProgressBar* bar = nullptr;
    QLabel* progressText = nullptr;
};

struct RowWidgets {
    QFrame* frame = nullptr;
    QLabel* name = nullptr;
    HalfWidgets model;
    HalfWidgets module;
    bool complete() const;
};

// The row whose frame sits at y in the container.
RowWidgets rowAt(QWidget& container, int y);

} // namespace fwtest
