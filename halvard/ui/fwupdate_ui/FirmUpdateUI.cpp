#include "ui/fwupdate_ui/FirmUpdateUI.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

FirmUpdateUI::FirmUpdateUI(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags)
{
    setObjectName(QStringLiteral("FirmUpdateUI"));
    setWindowTitle(QStringLiteral("Firmware Update"));
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(QStringLiteral("Firmware update is not available in this version."), this);
    text->setObjectName(QStringLiteral("messageLabel"));
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

FirmUpdateUI::~FirmUpdateUI() = default;

kerr_t FirmUpdateUI::initialize(Hlvd::HlvdObject* document)
{
    m_document = document;
    return 0;
}
