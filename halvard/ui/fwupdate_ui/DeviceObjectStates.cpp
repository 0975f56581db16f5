// The row's two halves: device and updating states with their texts, boxes, versions, progress,
// blinking, the whole-dialog update steps, and the widgets that show them.
#include "ui/fwupdate_ui/DeviceObject.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <algorithm>

namespace {

// What a half shows for one updating state: the text of its status column, the text that blinks
// over its bar, and whether the bar is visible. The strings are static, so nothing here is owned.
struct UpdatingTexts {
    const char* status;
    const char* progress;
    bool barShown;
};

// The three states with work in progress share the status "Updating" and differ in the text over
// the bar; in the others the bar is hidden. NONE and unknown values give empty texts.
UpdatingTexts updatingTexts(int state)
{
    switch (state) {
    case DeviceObject::UPDATINGSTATE_WAITING:
        return {DeviceObject::txtUpdatingStatusWaiting, "", false};
    case DeviceObject::UPDATINGSTATE_CANCELED:
        return {DeviceObject::txtCanceled, "", false};
    case DeviceObject::UPDATINGSTATE_ERASING:
        return {DeviceObject::txtUpdatingStatusUpdating, "Erasing", true};
    case DeviceObject::UPDATINGSTATE_TRANSFERRING:
        return {DeviceObject::txtUpdatingStatusUpdating, "Transferring", true};
    case DeviceObject::UPDATINGSTATE_WRITING:
        return {DeviceObject::txtUpdatingStatusUpdating, "Writing", true};
    case DeviceObject::UPDATINGSTATE_FINISHED:
        return {"Finished", "", false};
    case DeviceObject::UPDATINGSTATE_FAILED:
        return {"Failed", "", false};
    case DeviceObject::UPDATINGSTATE_COMPLETED:
        return {"Completed", "", false};
    default:
        return {"", "", false};
    }
}

// The parent owns the label and deletes it; the position is relative to that parent.
QLabel* boxedLabel(QWidget* parent, int x, int y, int width, int height, const QString& text = QString())
{
    auto* label = new QLabel(text, parent);
    label->setFrameStyle(QFrame::Box | QFrame::Sunken);
    label->setGeometry(x, y, width, height);
    return label;
}

} // namespace

// Builds one line of the row at height y. Neighbours overlap by 2 pixels so that their frames
// share a border: the cell spans 237 to 447 and the status starts at 445, which ends at 565 while
// the progress cell starts at 563. Vertically, the halves start at 0 and 19 and are 21 high.
void DeviceObject::buildHalf(Half& half, int y)
{
    half.cell = boxedLabel(m_frame, 237, y, 210, 21);
    half.box = new QCheckBox(half.cell);
    half.box->move(6, 3);
    // The user can tick the box only after setDeviceState has enabled it for READY.
    half.box->setEnabled(false);
    // Forwarded this way, the signal carries the box's check state; setDeviceState emits the same
    // signal with the unit id.
    connect(half.box, &QCheckBox::stateChanged, this, &DeviceObject::updateStateChanged);
    // The status column is wide enough for the dialog's "Update Status" head over it (the head's
    // separator sits on the boundary), the progress column has what is left.
    half.status = boxedLabel(m_frame, 445, y, 120, 21);
    half.progressCell = boxedLabel(m_frame, 563, y, 120, 21);
    half.bar = new QProgressBar(half.progressCell);
    half.bar->setGeometry(3, 2, 112, 17);
    half.bar->setRange(0, 100);
    half.bar->setValue(0);
    half.bar->setTextVisible(false);
    half.bar->hide();
    // A sibling of the bar, not its child, so blinking the text and showing the bar are
    // independent of each other.
    half.progressText = boxedLabel(half.progressCell, 5, 2, 114, 18);
    half.progressText->setFrameStyle(QFrame::NoFrame);
    half.progressText->setAlignment(Qt::AlignCenter);
    half.progressText->raise();
    half.progressText->hide();
}

kerr_t DeviceObject::constructDeviceInfoWidgets(QFrame* container)
{
    if (container == nullptr)
        return KLIB_E_FAIL_S32;
    // A repeated call replaces the row. Deleting the frame deletes its child widgets, and
    // buildHalf then overwrites the halves' pointers to them.
    delete m_frame.data();
    m_frame = new QFrame(container);
    m_frame->setFrameStyle(QFrame::NoFrame);
    // The name is copied into the label once. OnConnectionAssociated stores it before it emits
    // connectedDeviceObj, so a row built on that signal has it.
    m_nameLabel = boxedLabel(m_frame, -1, 0, 240, 40, m_deviceName);
    buildHalf(m_model, 0);
    buildHalf(m_orvik, 19);
    // The id is the row's position in the list: id 2 sits at y = 84, and the container grows to at
    // least 126. It is never made shorter, so rows may be built in any order.
    const int y = static_cast<int>(m_id) * kRowHeight;
    m_frame->setGeometry(0, y, kRowWidth, kRowHeight);
    container->resize(kRowWidth, std::max(container->height(), y + kRowHeight));
    m_frame->show();
    // Has to be set before the two calls below, since setDeviceState refuses to work while
    // widgetsBuilt() is false.
    m_widgetsBuilt = true;
    (void)setDeviceState_model(DEVICESTATE_NONE); // the widgets were just built: only an out-of-range state fails
    (void)setDeviceState_orvik(DEVICESTATE_NONE); // the widgets were just built: only an out-of-range state fails
    return 0;
}

// Sets the cell text, the box and the blinking for the new state, then stores it and tells the
// dialog. A refused call changes nothing. Setting the current state again is not filtered out: it
// repeats all steps and the signal.
kerr_t DeviceObject::setDeviceState(Half& half, int state)
{
    if (!widgetsBuilt() || state < DEVICESTATE_NONE || state > DEVICESTATE_UPDATED)
        return KLIB_E_FAIL_S32;
    const QString name = QString::fromLatin1(half.displayName);
    switch (state) {
    case DEVICESTATE_NONE:
        half.cell->setText(QString());
        half.box->setEnabled(false);
        break;
    case DEVICESTATE_DISCONNECTED:
        half.cell->setText(QString::fromLatin1(disconnectedDeviceDisplayName));
        half.box->setEnabled(false);
        break;
    case DEVICESTATE_ANALYZING:
        half.cell->setText(name + QStringLiteral("Analyzing"));
        half.box->setEnabled(false);
        if (half.isModel)
            blinkStart(half);
        break;
    // The version is read at this moment, so it must be stored before the half becomes READY. The
    // tick is left alone, which keeps the choice made by dispVersionInfo.
    case DEVICESTATE_READY:
        half.cell->setText(name + half.version);
        half.box->setEnabled(true);
        blinkStop(half);
        break;
    case DEVICESTATE_UPDATING:
        half.cell->setText(name + half.version);
        half.box->setEnabled(false);
        blinkStart(half);
        break;
    case DEVICESTATE_UPDATED:
        half.cell->setText(name);
        half.box->setEnabled(false);
        half.box->setChecked(false);
        blinkStop(half);
        break;
    }
    // Stored only now, so that a box signal raised above still sees the old state.
    half.device = static_cast<DEVICESTATE>(state);
    emit updateStateChanged(m_unitId);
    log("###################################");
    log(half.isModel ? "###### DEVICE OBJECT #%d  : MODEL STATE CHANGED : %d ######"
                     : "###### DEVICE OBJECT #%d  : ORVIK STATE CHANGED : %d ######",
        m_unitId, state);
    return 0;
}

// CANCELED can be reached only from WAITING, and so can ERASING and WRITING on the model half;
// other changes are open. A model half that has FAILED therefore refuses ERASING, while the module
// half would take it.
bool DeviceObject::accepts(const Half& half, int state) const
{
    const bool fromWaitingOnly = state == UPDATINGSTATE_CANCELED ||
                                 (half.isModel && (state == UPDATINGSTATE_ERASING || state == UPDATINGSTATE_WRITING));
    return !fromWaitingOnly || half.updating == UPDATINGSTATE_WAITING;
}

kerr_t DeviceObject::setUpdatingState(Half& half, int state)
{
    if (!accepts(half, state)) {
        log("!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!");
        log(half.isModel ? "[ERROR] ###### DEVICE OBJECT #%d  : MODEL UPDATE STATE CHANGE : %d ######"
                         : "[ERROR] ###### DEVICE OBJECT #%d  : ORVIK UPDATE STATE CHANGE : %d ######",
            m_unitId, state);
        return KLIB_E_FAIL_S32;
    }
    // Without widgets the state is still stored below; only the display is skipped.
    if (widgetsBuilt()) {
        const UpdatingTexts texts = updatingTexts(state);
        half.status->setText(QString::fromLatin1(texts.status));
        half.progressText->setText(QString::fromLatin1(texts.progress));
        half.bar->setVisible(texts.barShown);
        // setOrvikProgressMax may have given the bar another scale; writing is shown on a scale of
        // 100.
        if (!half.isModel && state == UPDATINGSTATE_WRITING)
            half.bar->setMaximum(100);
    }
    half.updating = static_cast<UPDATINGSTATE>(state);
    log("###################################");
    log(half.isModel ? "###### DEVICE OBJECT #%d  : MODEL UPDATE STATE CHANGED : %d ######"
                     : "###### DEVICE OBJECT #%d  : ORVIK UPDATE STATE CHANGED : %d ######",
        m_unitId, state);
    return 0;
}

kerr_t DeviceObject::setUpdateCheckbox(Half& half, bool checked)
{
    // Without widgets the request is dropped, not remembered. A tick that really changes also
    // reaches the dialog through updateStateChanged.
    if (widgetsBuilt())
        half.box->setChecked(checked);
    return 0;
}

bool DeviceObject::isUpdateChecked(const Half& half) const
{
    return widgetsBuilt() && half.box->isChecked();
}

// Stores the version and proposes the tick. With newer == 1 the box is ticked unless the half has
// just FINISHED; otherwise it is cleared. A FINISHED half with newer == 0 becomes COMPLETED, so
// finishedAnalyzing then makes it READY; with newer == 1 it stays FINISHED and becomes UPDATED.
kerr_t DeviceObject::dispVersionInfo(Half& half, const QString& version, int newer)
{
    half.version = version;
    int state = half.updating;
    if (newer == 1) {
        setUpdateCheckbox(half, half.updating != UPDATINGSTATE_FINISHED);
    } else {
        setUpdateCheckbox(half, false);
        if (newer == 0 && half.updating == UPDATINGSTATE_FINISHED)
            state = UPDATINGSTATE_COMPLETED;
    }
    // Goes through accepts even when the state is unchanged; the version and the tick have been
    // applied by then, whatever the answer.
    return setUpdatingState(half, state);
}

kerr_t DeviceObject::dispVersionError(Half& half)
{
    // The dashes appear in the cell the next time setDeviceState writes the version, as
    // finishedAnalyzing does right after this call.
    half.version = QStringLiteral("----");
    setUpdateCheckbox(half, false);
    if (widgetsBuilt())
        half.box->setEnabled(false);
    return 0;
}

// A failed analysis also ends in READY, because canStartUpdate needs both halves ready and would
// otherwise hold back the other one.
kerr_t DeviceObject::finishedAnalyzing(Half& half, bool ok)
{
    if (!ok) {
        dispVersionError(half);
        return setDeviceState(half, DEVICESTATE_READY);
    }
    return setDeviceState(half, half.updating == UPDATINGSTATE_FINISHED ? DEVICESTATE_UPDATED : DEVICESTATE_READY);
}

kerr_t DeviceObject::startGlobalUpdate(Half& half)
{
    // UPDATED is refused here, although canStartUpdate counts it as ready.
    if (half.device != DEVICESTATE_READY)
        return KLIB_E_FAIL_S32;
    // An unticked half stays READY and the answer is still 0; whether the half takes part shows in
    // its WAITING state.
    if (isUpdateChecked(half)) {
        // the state is READY, checked above: the change always applies
        (void)setDeviceState(half, DEVICESTATE_UPDATING);
        (void)setUpdatingState(half, UPDATINGSTATE_WAITING); // WAITING is accepted from every state
    }
    return 0;
}

kerr_t DeviceObject::cancelUpdate(Half& half)
{
    // Work that has begun is not interrupted: such a half is left as it is, with 0. A cancelled
    // half stays in device state UPDATING until endGlobalUpdate.
    if (half.updating != UPDATINGSTATE_WAITING)
        return 0;
    if (!half.isModel)
        log("orvik update canceled");
    return setUpdatingState(half, UPDATINGSTATE_CANCELED);
}

// Takes the half out of UPDATING according to its result. Cancelled or failed halves return to
// READY with their tick kept, so they can be started again; a finished one becomes UPDATED, which
// clears the tick. With another result the half stays UPDATING.
kerr_t DeviceObject::endGlobalUpdate(Half& half)
{
    if (half.device != DEVICESTATE_UPDATING)
        return 0;
    if (half.updating == UPDATINGSTATE_CANCELED || half.updating == UPDATINGSTATE_FAILED)
        return setDeviceState(half, DEVICESTATE_READY);
    if (half.updating == UPDATINGSTATE_FINISHED)
        return setDeviceState(half, DEVICESTATE_UPDATED);
    return 0;
}

kerr_t DeviceObject::blinkStart(Half& half)
{
    // The half's pointers are not cleared when the container deletes the frame; widgetsBuilt()
    // notices that through the QPointer and keeps them from being used.
    if (half.progressText != nullptr && widgetsBuilt())
        half.progressText->hide();
    // The text starts hidden, appears after 500 ms and then changes every 500 ms. Without widgets
    // the timer runs too, and its ticks do nothing.
    half.blink.start(kBlinkMs);
    return 0;
}

kerr_t DeviceObject::blinkStop(Half& half)
{
    half.blink.stop();
    if (half.progressText != nullptr && widgetsBuilt())
        half.progressText->hide();
    return 0;
}

void DeviceObject::blinkTick(Half& half)
{
    // isHidden() tells whether the label itself was hidden. isVisible() would also be false while
    // the dialog is hidden, and the text would then stop alternating.
    if (widgetsBuilt())
        half.progressText->setVisible(half.progressText->isHidden());
}

void DeviceObject::showProgress(Half& half, int value)
{
    // QProgressBar ignores a value outside its range, so a larger maximum must be set before the
    // values that need it.
    if (widgetsBuilt())
        half.bar->setValue(value);
}

kerr_t DeviceObject::dispTransferProgress_model(uint value)
{
    // The rack's progress comes over the control link, in no order with the engine's reports on
    // the update connection: it may arrive after the half finished, failed or was cancelled, and
    // then it moves only the (hidden) bar.
    const bool underWay = m_model.updating == UPDATINGSTATE_WAITING || m_model.updating == UPDATINGSTATE_ERASING ||
                          m_model.updating == UPDATINGSTATE_TRANSFERRING;
    // Below 50 the rack counts as erasing, from 50 as transferring. A first report of 30 turns
    // WAITING into ERASING and 60 then gives TRANSFERRING; a late 40 is refused as a state but
    // still moves the bar back to 40.
    const UPDATINGSTATE wanted = value >= 50 ? UPDATINGSTATE_TRANSFERRING : UPDATINGSTATE_ERASING;
    if (underWay && m_model.updating != wanted)
        // a change from a state other than waiting is refused and logged by setUpdatingState
        (void)setUpdatingState(m_model, wanted);
    // Limited before the cast, since a very large unsigned value would turn negative as an int.
    showProgress(m_model, static_cast<int>(std::min<uint>(value, 100)));
    return 0;
}

kerr_t DeviceObject::dispWriteProgress_model(int percent)
{
    // Repeated reports must skip the change: WRITING is accepted only from WAITING, so WRITING to
    // WRITING would be refused and logged.
    if (m_model.updating != UPDATINGSTATE_WRITING)
        // a change from a state other than waiting is refused and logged by setUpdatingState
        (void)setUpdatingState(m_model, UPDATINGSTATE_WRITING);
    showProgress(m_model, percent);
    return 0;
}

kerr_t DeviceObject::setOrvikProgressMax(uint maximum)
{
    // Limited to the largest int. A maximum of 0 makes the range 0 to 0, which Qt shows as a busy
    // indicator.
    if (widgetsBuilt())
        m_orvik.bar->setMaximum(static_cast<int>(std::min<uint>(maximum, 0x7FFFFFFF)));
    return 0;
}

kerr_t DeviceObject::setOrvikProgressValue(uint value)
{
    // Counted in the same unit as the maximum set by setOrvikProgressMax.
    showProgress(m_orvik, static_cast<int>(std::min<uint>(value, 0x7FFFFFFF)));
    return 0;
}

// The per-half entry points.
kerr_t DeviceObject::setDeviceState_model(DEVICESTATE state)
{
    return setDeviceState(m_model, state);
}
kerr_t DeviceObject::setDeviceState_orvik(DEVICESTATE state)
{
    return setDeviceState(m_orvik, state);
}
kerr_t DeviceObject::setUpdatingState_model(UPDATINGSTATE state)
{
    return setUpdatingState(m_model, state);
}
kerr_t DeviceObject::setUpdatingState_orvik(UPDATINGSTATE state)
{
    return setUpdatingState(m_orvik, state);
}
kerr_t DeviceObject::setUpdateCheckbox_model(bool checked)
{
    return setUpdateCheckbox(m_model, checked);
}
kerr_t DeviceObject::setUpdateCheckbox_orvik(bool checked)
{
    return setUpdateCheckbox(m_orvik, checked);
}
bool DeviceObject::isUpdateChecked_model() const
{
    return isUpdateChecked(m_model);
}
bool DeviceObject::isUpdateChecked_orvik() const
{
    return isUpdateChecked(m_orvik);
}
// Only stores the text; the cell shows it when the half next becomes READY or UPDATING.
kerr_t DeviceObject::setFirmVersion_model(const QString& version)
{
    m_model.version = version;
    return 0;
}
kerr_t DeviceObject::setFirmVersion_orvik(const QString& version)
{
    m_orvik.version = version;
    return 0;
}
kerr_t DeviceObject::dispVersionInfo_model(const QString& version, int newer)
{
    return dispVersionInfo(m_model, version, newer);
}
kerr_t DeviceObject::dispVersionInfo_orvik(const QString& version, int newer)
{
    return dispVersionInfo(m_orvik, version, newer);
}
kerr_t DeviceObject::dispVersionError_model()
{
    return dispVersionError(m_model);
}
kerr_t DeviceObject::dispVersionError_orvik()
{
    return dispVersionError(m_orvik);
}
kerr_t DeviceObject::finishedAnalyzing_model(bool ok)
{
    return finishedAnalyzing(m_model, ok);
}
kerr_t DeviceObject::finishedAnalyzing_orvik(bool ok)
{
    return finishedAnalyzing(m_orvik, ok);
}
kerr_t DeviceObject::startGlobalUpdate_model()
{
    return startGlobalUpdate(m_model);
}
kerr_t DeviceObject::startGlobalUpdate_orvik()
{
    return startGlobalUpdate(m_orvik);
}
kerr_t DeviceObject::cancelUpdate_model()
{
    return cancelUpdate(m_model);
}
kerr_t DeviceObject::cancelUpdate_orvik()
{
    return cancelUpdate(m_orvik);
}
kerr_t DeviceObject::endGlobalUpdate_model()
{
    return endGlobalUpdate(m_model);
}
kerr_t DeviceObject::endGlobalUpdate_orvik()
{
    return endGlobalUpdate(m_orvik);
}
// Works on the same timer that setDeviceState starts and stops, so the latest call of either
// decides whether the text blinks.
kerr_t DeviceObject::updateBlinkStart_model()
{
    return blinkStart(m_model);
}
kerr_t DeviceObject::updateBlinkStop_model()
{
    return blinkStop(m_model);
}
kerr_t DeviceObject::updateBlinkStart_orvik()
{
    return blinkStart(m_orvik);
}
kerr_t DeviceObject::updateBlinkStop_orvik()
{
    return blinkStop(m_orvik);
}
// The timeout signal carries no argument to tell the halves apart, so each blink timer has its own
// slot.
kerr_t DeviceObject::OnTimerUpdateBlink_model()
{
    blinkTick(m_model);
    return 0;
}
kerr_t DeviceObject::OnTimerUpdateBlink_orvik()
{
    blinkTick(m_orvik);
    return 0;
}
