#pragma once
// The updater's About dialog: name and version, the notice of rights and the legal notices.
#include "ui_AboutDialog.h"

#include <QDialog>

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
    ~AboutDialog() override;

private slots:
    void on_pushButtonOK_clicked();
    void on_pushButtonLegal_clicked();

private:
    Ui_AboutDialog* ui;
};
