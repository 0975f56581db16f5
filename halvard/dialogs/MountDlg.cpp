/*
 * Maps between radio buttons and model type numbers: a button's group id is the model type it
 * stands for. The opener presets the type and later reads the choice back, and a flag tells a
 * user's pick from the preset.
 */
#include "dialogs/MountDlg.h"

#include "app/HlvdObject.h"

#include <QRadioButton>

namespace {

constexpr unsigned kHighestModelType = 9;

} // namespace

MountDlg::MountDlg(unsigned unitId, QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags)
{
    setWindowFlags((windowFlags() &
                    ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint)) |
                   Qt::CustomizeWindowHint);
    m_ui.setupUi(this);
    setWindowTitle(QStringLiteral("Mount ") + QStringLiteral("#%1").arg(unitId + 1));
    QRadioButton* const buttons[] = {m_ui.m_btnNone,  m_ui.m_btnTarnA,  m_ui.m_btnTarnB,  m_ui.m_btnTarnC,
                                     m_ui.m_btnTarnE, m_ui.m_btnStromA, m_ui.m_btnKovarA, m_ui.m_btnIlmarA};
    int id = 0;
    // Ids follow the array order from 0, so reordering the array changes the types returned. Types
    // 8 and 9 get no button.
    for (QRadioButton* button : buttons)
        m_buttonGroup.addButton(button, id++);
    m_ui.m_btnNone->setChecked(true);
    // Clicking the checked button changes no state but is still a choice.
    connect(&m_buttonGroup, &QButtonGroup::idClicked, this, [this](int) { m_userChose = true; });
    connect(&m_buttonGroup, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            m_userChose = true;
    });
}

MountDlg::~MountDlg() = default;

void MountDlg::setModelType(int modelType)
{
    // The cast makes a negative type huge, so one comparison rejects both -1 and 10.
    if (static_cast<unsigned>(modelType) > kHighestModelType)
        return;
    setWindowTitle(windowTitle() + QStringLiteral(" ") +
                   QString::fromUtf8(Hlvd::HlvdObject::getModelTypeName(modelType)));
    if (QAbstractButton* button = m_buttonGroup.button(modelType))
        button->setChecked(true);
    m_presetType = modelType;
    // Checking the button above fires idToggled, which sets this flag, so it must be cleared last.
    m_userChose = false;
}

int MountDlg::getModelType() const
{
    if (!m_userChose && m_buttonGroup.button(m_presetType) == nullptr)
        return m_presetType;
    return m_buttonGroup.checkedId();
}
