#pragma once
// The program's name, version and the maker's copyright line; opens the legal notices.
#include "ui_AboutDlg.h"

#include "app/HlvdStatus.h"

#include <QDialog>

class AboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit AboutDlg(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~AboutDlg() override;

    // "Halvard V" and the four numbers of this build's version.
    static QString versionText();

public slots:
    // Runs the legal dialog on top of this one; 0.
    kerr_t openLegal();

private:
    Ui_AboutDlg m_ui;
};
