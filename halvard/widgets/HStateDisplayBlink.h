#pragma once
// HStateDisplayBlink: an HStateDisplay that can blink in step with every other blinking lamp of
// the program. While blinking it alternates, on the process-wide blink timer's pattern 2, between
// its current frame and frame 0 (500 ms each); steady, it is a plain HStateDisplay.
#include "widgets/HStateDisplay.h"

#include <cstdint>

class HStateDisplayBlink : public HStateDisplay {
    Q_OBJECT
public:
    // Connects itself to the blink timer for its whole life.
    explicit HStateDisplayBlink(QWidget* parent = nullptr);

    // Starts or stops blinking and repaints; returns true.
    bool doBlink(bool on);
    bool isBlinking() const { return m_blinking; }
    // Whether the blink pattern is lit at the blink timer's present tick.
    bool isOn(uint32_t pattern) const;

public slots:
    // Repaints at every tick while blinking.
    void onStateChanged(uint32_t stateNo);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_blinking = false;
};
