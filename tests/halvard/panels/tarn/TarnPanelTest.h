#pragma once
// The fixture of the Tarn panel tests: a real rack memory of the model (a recorder in front of it
// sees every write and its context) played from the rack's side by writes with context 2, and
// the test window in front of the panels.
#include "DeviceTestLoop.h"
#include "FakeRackMemory.h"
#include "MemThreadOnce.h"
#include "ModalScript.h"
#include "QtWidgetTestLoop.h"
#include "TarnTestWindow.h"

#include "device/rack/DevObject.h"

#include <QString>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace tarntest {

enum ModelType { TarnA = 1, TarnB = 2, TarnC = 3, TarnE = 4, IlmarA = 7, TarnA2 = 8, TarnB2 = 9 };

QString gainOf(unsigned int channel);
QString phantomOf(unsigned int channel);
QString hpfOf(unsigned int channel);
QString identifyOf(unsigned int channel);
// Whether any pixel of the widget, as grab() renders it, is pure white (a held label's text).
bool showsWhite(QWidget& widget);

class TarnPanelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void TearDown() override;

    // The rack memory of the model and the test window bound to it at the slot.
    void mount(int type, unsigned int slot = 0);
    // What the rack's connection does: a write with context 2, past the recorder.
    void rackWrites(const QString& address, int value);
    int stored(const QString& address) const;
    // The values the panels wrote to the address (every write checked to carry context 1).
    std::vector<int> userWritesOf(const QString& address) const;
    // Addresses the panels wrote, in order.
    std::vector<QString> writtenAddresses() const;

    std::unique_ptr<Hlvd::DevObject> rack;
    std::unique_ptr<FakeRackMemory> recorder;
    std::unique_ptr<TarnTestWindow> window;
};

} // namespace tarntest
