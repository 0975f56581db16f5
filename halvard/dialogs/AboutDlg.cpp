#include "dialogs/AboutDlg.h"

#include "legal/LegalDlg.h"

AboutDlg::AboutDlg(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags)
{
    setWindowFlags((windowFlags() &
                    ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint)) |
                   Qt::CustomizeWindowHint);
    m_ui.setupUi(this);
    m_ui.m_lblVersion->setText(versionText());
    m_ui.m_lblCopyright->setText(QStringLiteral("Copyright (C) Velkor. All rights reserved."));
    // Nothing here can be confirmed, so OK ends the dialog with the Rejected result.
    connect(m_ui.m_btnOk, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_ui.m_btnLegal, &QPushButton::clicked, this, &AboutDlg::openLegal);
}

AboutDlg::~AboutDlg() = default;

QString AboutDlg::versionText()
{
    // The texts are joined at compile time, so HALVARD_VERSION_TEXT has to be a string literal.
    return QStringLiteral("Halvard V" HALVARD_VERSION_TEXT);
}

kerr_t AboutDlg::openLegal()
{
    LegalDlg legal(this);
    legal.exec();
    return 0;
}
