#pragma once
// Bound controls: each ties one panel widget to one parameter of a rack's memory (or, for the
// meter, one channel of a meter block) through the rack's IHDev. At set-up the control reads the
// parameter into the widget and observes its address; afterwards every change of the memory,
// whoever made it, moves the widget, and every user action is written back with context 1.
// GUI thread only. The widget is held through a guarded pointer: once it is destroyed the
// control stays idle. Controls never unregister; their connections end with the object.
// The address text is resolved once at set-up; reads, writes and the observer then use the
// parsed record, so no hop parses or looks up the text again.
#include "device/memory/MemAddrInfo.h"
#include "device/notify/MemNotifierProxy.h"
#include "widgets/ParamConverter.h"

#include "KLIB/kvariant.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>

class IHDev;
class QDial;
class QPushButton;
class HLabelDisplay;
class HStateDisplay;
class HMeter;

// What every bound control holds: the rack (not owned), the parameter address and its parsed
// record. The record is a plain value, so it stays good while the rack's memory comes and goes.
class BoundControlBase : public QObject {
    Q_OBJECT
public:
    explicit BoundControlBase(QObject* parent) : QObject(parent) {}

protected:
    // The start of every set-up: keeps both, nothing resolved yet.
    void keep(IHDev* device, const QString& address);
    // Once, after set-up's checks (the device is set).
    void resolve();
    // The parameter through the record; KLIB_E_FAIL when the address did not resolve (what the
    // rack answers for a text that does not parse) or there is no device.
    [[nodiscard]] s32 readValue(KVariant& out) const;
    [[nodiscard]] s32 readMin(KVariant& out) const;
    [[nodiscard]] s32 readMax(KVariant& out) const;
    [[nodiscard]] s32 readDefault(KVariant& out, bool alternative) const;
    // With the user's context.
    [[nodiscard]] s32 writeValue(const KVariant& value);
    // The control's memParamChanged(), with the user's context.
    [[nodiscard]] s32 observe(const ParamSlot& slot);

    IHDev* m_device = nullptr;
    QString m_address;

private:
    MemAddrInfo m_record;
    bool m_resolved = false;
};

class ControllerForQDial : public BoundControlBase {
    Q_OBJECT
public:
    explicit ControllerForQDial(QObject* parent = nullptr) : BoundControlBase(parent) {}
    // Range and value from the memory; even when a read fails the dial stays connected, so turns
    // are still written.
    [[nodiscard]] kerr_t setup(QDial* dial, IHDev* device, const QString& address);

    // Ctrl-click writes the default, Ctrl+Shift-click the alternative default; a Ctrl-drag is
    // swallowed.
    bool eventFilter(QObject* object, QEvent* event) override;

public slots:
    // Each always answers 0: a refused write shows the memory's value again, an unreadable value
    // leaves the dial as it is.
    kerr_t valueChangedSlot(int val);
    kerr_t memParamChanged();

private:
    QPointer<QDial> m_dial;
    bool m_updating = false; // set while the control itself moves the dial
};

// 0 off, anything else on. No update guard: a flip from the memory writes the same state back.
class ControllerForQPushButton : public BoundControlBase {
    Q_OBJECT
public:
    explicit ControllerForQPushButton(QObject* parent = nullptr) : BoundControlBase(parent) {}
    // A button whose parameter cannot be read is hidden.
    [[nodiscard]] kerr_t setup(QPushButton* button, IHDev* device, const QString& address);

public slots:
    // Each always answers 0 (a refused write shows the memory's value again).
    kerr_t memParamChanged();
    kerr_t pressedSlot();
    kerr_t releasedSlot();
    kerr_t toggledSlot(bool checked);

private:
    QPointer<QPushButton> m_button;
};

// The value shown through a string converter and edited by typing.
class ControllerForHLabelDisplay : public BoundControlBase {
    Q_OBJECT
public:
    explicit ControllerForHLabelDisplay(const IStringParamConverter& converter, QObject* parent = nullptr)
        : BoundControlBase(parent), m_converter(converter)
    {
    }
    [[nodiscard]] kerr_t setup(HLabelDisplay* label, IHDev* device, const QString& address);

public slots:
    // Each always answers 0; an accepted edit then shows what the memory made of it.
    kerr_t memParamChanged();
    kerr_t startEditSlot();
    kerr_t abortEditSlot();
    kerr_t acceptEditSlot();

private:
    const IStringParamConverter& m_converter;
    QPointer<HLabelDisplay> m_label;
    bool m_editing = false;
    QString m_savedText; // the newest display text from the memory, shown again on abort
};

// The value is the frame of the image strip.
class ControllerForHStateDisplay : public BoundControlBase {
    Q_OBJECT
public:
    explicit ControllerForHStateDisplay(QObject* parent = nullptr) : BoundControlBase(parent) {}
    [[nodiscard]] kerr_t setup(HStateDisplay* display, IHDev* device, const QString& address);

public slots:
    // Always 0.
    kerr_t memParamChanged();

private:
    QPointer<HStateDisplay> m_display;
};

// One channel of a meter block ("Dev/InputLevel"), its level and peak turned into pixels.
class ControllerForHMeter : public BoundControlBase {
    Q_OBJECT
public:
    explicit ControllerForHMeter(const IParamConverter<int>& converter, QObject* parent = nullptr)
        : BoundControlBase(parent), m_converter(converter)
    {
    }
    [[nodiscard]] kerr_t setup(HMeter* meter, IHDev* device, const QString& meterName, unsigned int channel);

public slots:
    // Bits 0..6 the level, bit 7 the over flag (not shown). Always 0.
    kerr_t meterChanged(uint8_t peak, uint8_t data);

private:
    const IParamConverter<int>& m_converter;
    QPointer<HMeter> m_meter;
    u32 m_channel = 0;
};
