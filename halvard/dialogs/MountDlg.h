#pragma once
// Chooses the model a rack slot holds, or none ("BLANK"). The dialog changes nothing itself: its
// opener mounts getModelType() when the dialog is accepted with a type other than the slot's.
//
// Models without a button ("Tarn-A2", "Tarn-B2") show in the title with "BLANK" checked; until
// the user picks a button getModelType() still gives that model, so confirming without a choice
// keeps the slot as it is.
#include "ui_MountDlg.h"

#include <QButtonGroup>
#include <QDialog>

class MountDlg : public QDialog {
    Q_OBJECT
public:
    // unitId: the slot index, 0-based.
    explicit MountDlg(unsigned unitId, QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~MountDlg() override;

    // The slot's current model (0 to 9); anything else is ignored.
    void setModelType(int modelType);
    // The chosen model type.
    int getModelType() const;

private:
    Ui_MountDlg m_ui;
    QButtonGroup m_buttonGroup;
    int m_presetType = 0;
    bool m_userChose = false;
};
