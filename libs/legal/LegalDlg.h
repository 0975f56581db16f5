#pragma once
// The legal notices delivered with the programs, shown read-only: the text file
// "Legal/readme.txt" in the parent folder of the program's folder, read anew each time the
// dialog is made. Without the file a warning says so and the dialog shows an empty text.
#include "ui_LegalDlg.h"

#include <QDialog>

class LegalDlg : public QDialog {
    Q_OBJECT
public:
    explicit LegalDlg(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~LegalDlg() override;

    // 0; the font of the text area and its tab stops.
    int setupFont();
    // 0, or KLIB_E_FAIL after the warning when the notices cannot be read.
    [[nodiscard]] int setupDocument();
    // Where the notices are looked for.
    static QString legalFilePath();

private:
    Ui_LegalDlg m_ui;
};
