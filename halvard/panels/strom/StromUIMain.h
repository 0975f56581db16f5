#pragma once
// The front panel of the slot rack family Strom (model type 5). Per card slot: the card's name,
// its input and output channel counts, the slot lock lamp, the sample-rate converter switch with
// its lock lamp and the converter's word-clock source. For the rack: the word-clock source with
// its lock state, the current routing pattern (shown in a pop-up), the two power supplies and
// the SYSTEM and SYNC units. It opens one user patch editor at a time. Everything shown comes
// from the rack memory through IHDev; GUI thread only.
#include "panels/FrontPanel.h"

#include <QDialog>
#include <QVector>

class HButton;
class HLabelDisplay;
class HStateDisplay;
class HStateDisplayBlink;
class ControllerForQPushButton;
class ControllerForHStateDisplay;

namespace Hlvd {
class SysUnit;
class SyncUnit;
} // namespace Hlvd

namespace Strom {

class UserPatch;

class UIMain : public Hlvd::FrontPanel {
    Q_OBJECT
public:
    explicit UIMain(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~UIMain() override;

    [[nodiscard]] kerr_t init(unsigned int slotIndex, IHDev* device, IHMainUICallback* callback) override;

    // For tests and the gallery: the widgets by their place on the panel (slot 0 to 3).
    HStateDisplay* srcLockLamp(int slot) const { return m_srcLockLamps.at(slot); }
    HButton* srcSwitch(int slot) const { return m_srcSwitches.at(slot); }
    HStateDisplayBlink* slotLockLamp(int slot) const { return m_slotLockLamps.at(slot); }
    HLabelDisplay* cardNameLabel(int slot) const { return m_cardNameLabels.at(slot); }
    HLabelDisplay* inputCountLabel(int slot) const { return m_inputCountLabels.at(slot); }
    HLabelDisplay* outputCountLabel(int slot) const { return m_outputCountLabels.at(slot); }
    HLabelDisplay* srcWordClockLabel(int slot) const { return m_srcWordClockLabels.at(slot); }
    // 0 WCLK IN, 1 SLOT1 1/2, 2 the network.
    HStateDisplayBlink* wordClockLamp(int index) const { return m_wordClockLamps.at(index); }
    HButton* wordClockButton() const { return m_wordClockButton; }
    HStateDisplay* internalPowerLamp() const { return m_internalPowerLamp; }
    HStateDisplay* externalPowerLamp() const { return m_externalPowerLamp; }
    HButton* routingPatternButton() const { return m_routingPatternButton; }
    HButton* userPatchButton() const { return m_userPatchButton; }
    UserPatch* userPatchWindow() const { return m_userPatch; }
    Hlvd::SysUnit* systemUnit() const { return m_systemUnit; }
    Hlvd::SyncUnit* syncUnit() const { return m_syncUnit; }

public slots:
    // The display slots answer the rack memory's read status (a failed read leaves the widget as
    // it is), the button slots the write's; each a failure before init.
    [[nodiscard]] kerr_t srcLockChanged();
    [[nodiscard]] kerr_t slotLockChanged();
    [[nodiscard]] kerr_t cardSRCEnableChanged();
    [[nodiscard]] kerr_t srcSourceChanged();
    [[nodiscard]] kerr_t masterWCLKChanged();
    [[nodiscard]] kerr_t routingPatternChanged();
    [[nodiscard]] kerr_t inputPortNumChanged();
    [[nodiscard]] kerr_t outputPortNumChanged();
    [[nodiscard]] kerr_t cardNameChanged();
    [[nodiscard]] kerr_t wordClockButtonPressed();
    [[nodiscard]] kerr_t openRoutingPattern();
    [[nodiscard]] kerr_t openUserPatch();
    // Always 0.
    kerr_t onDeleteUserPatch();

private:
    void buildSlotRow(int slot);
    void deleteControllers();
    void registerSlotObserver(const char* name, kerr_t (UIMain::*slot)());
    // Whether a card is locked in the slot; without one the label shows noCard. False too when
    // the lock status cannot be read (the label stays as it was).
    bool hasCard(int slot, HLabelDisplay* label, const char* noCard);
    // A card slot's column of one port count: "--" without a card, else the count.
    [[nodiscard]] kerr_t showPortCount(const char* name, const QVector<HLabelDisplay*>& labels);

    Hlvd::SysUnit* m_systemUnit = nullptr;
    Hlvd::SyncUnit* m_syncUnit = nullptr;
    UserPatch* m_userPatch = nullptr;
    QVector<HButton*> m_srcSwitches;
    QVector<HStateDisplay*> m_srcLockLamps;
    QVector<HStateDisplayBlink*> m_slotLockLamps;
    HStateDisplayBlink* m_wclkInLamp = nullptr;
    HStateDisplayBlink* m_slotWclkLamp = nullptr;
    HStateDisplayBlink* m_networkLamp = nullptr;
    QVector<HStateDisplayBlink*> m_wordClockLamps;
    HButton* m_wordClockButton = nullptr;
    HStateDisplay* m_internalPowerLamp = nullptr;
    HStateDisplay* m_externalPowerLamp = nullptr;
    HButton* m_routingPatternButton = nullptr;
    HButton* m_userPatchButton = nullptr;
    QVector<HLabelDisplay*> m_cardNameLabels;
    QVector<HLabelDisplay*> m_inputCountLabels;
    QVector<HLabelDisplay*> m_outputCountLabels;
    QVector<HLabelDisplay*> m_srcWordClockLabels;
    QVector<ControllerForQPushButton*> m_srcSwitchControllers;
    ControllerForHStateDisplay* m_internalPowerController = nullptr;
    ControllerForHStateDisplay* m_externalPowerController = nullptr;
};

// The picture of one routing pattern (0 to 7) in a dialog of its size; empty for another number.
class RoutingPatternPopup : public QDialog {
    Q_OBJECT
public:
    RoutingPatternPopup(unsigned int pattern, QWidget* parent, Qt::WindowFlags flags);
};

} // namespace Strom
