#pragma once
// The rack firmware update dialog as the main window opens it: made without parent, given the
// document by initialize, run with exec, destroyed when exec returns.
//
// This version carries no update engine: the dialog only says that firmware update is not
// available. It disconnects no rack, so there is nothing to reconnect when it goes.
#include "app/HlvdStatus.h"

#include <QDialog>

namespace Hlvd {
class HlvdObject;
}

class FirmUpdateUI : public QDialog {
    Q_OBJECT
public:
    explicit FirmUpdateUI(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~FirmUpdateUI() override;

    // Keeps the document; 0.
    kerr_t initialize(Hlvd::HlvdObject* document);

    Hlvd::HlvdObject* document() const { return m_document; }

private:
    Hlvd::HlvdObject* m_document = nullptr; // not owned
};
