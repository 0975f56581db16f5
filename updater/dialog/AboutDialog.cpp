#include "dialog/AboutDialog.h"

#include "dialog/UpdaterVersion.h"
#include "legal/LegalDlg.h"

// The icon lives in this static library's resources, registered before the form uses it (outside
// any namespace, as the registration function is declared where the macro stands).
static void registerResources()
{
    Q_INIT_RESOURCE(updater);
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent), ui(new Ui_AboutDialog)
{
    registerResources();
    ui->setupUi(this);
    setStyleSheet("QWidget{font-size:12px}");
    setSizeGripEnabled(false);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
    ui->labelVersion->setText(QStringLiteral("Update Program V%2").replace("%2", UPDATER_VERSION_TEXT));
}

AboutDialog::~AboutDialog()
{
    delete ui;
}

void AboutDialog::on_pushButtonOK_clicked()
{
    close();
}

void AboutDialog::on_pushButtonLegal_clicked()
{
    LegalDlg legal(this, Qt::WindowFlags());
    legal.exec();
}
