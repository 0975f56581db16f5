#pragma once
// The shared blink beat: a 50 ms timer whose counter runs 0..39 (one 2-second cycle), so every
// blinking lamp of every rack is lit in phase. Patterns are rows of 40 bits, one per tick.
#include "KLIB/ktypes.h"

#include <QTimer>
#include <cstdint>

class BlinkTimer : public QTimer {
    Q_OBJECT
public:
    static constexpr u32 kTicksPerCycle = 40;

    explicit BlinkTimer(QObject* parent = nullptr);

    // Connects the timer's own timeout to onTimeout once.
    [[nodiscard]] s32 initialize();
    // Pattern 1 is always lit; 2 to 5 follow their row of the pattern table; others never.
    bool isOnState(int pattern) const;
    u32 counter() const { return m_counter; }

    static bool patternLit(int pattern, u32 counter);

signals:
    void stateChanged(uint32_t counter);

public slots:
    void onTimeout();

private:
    bool m_initialized = false;
    u32 m_counter = 0;
};
