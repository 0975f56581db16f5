#pragma once
// HMeter: a level bar cut from its meter image and shown in place, over an optional background.
// The value and the peak-hold value are lengths in pixels of the image; the bar grows from the
// bottom (up), the top (down) or the left (right). Inverted, the bar shows the image less the
// value's rows (or columns) and there is no peak mark.
#include "widgets/WidgetKit.h"

#include <QPixmap>
#include <QRect>
#include <QWidget>

class HMeter : public QWidget {
    Q_OBJECT
    Q_PROPERTY(eMeterOrientation meterOrientation READ meterOrientation WRITE setMeterOrientation)
    Q_PROPERTY(int value READ value WRITE setValue)
    Q_PROPERTY(int peakHoldValue READ peakHoldValue WRITE setPeakHoldValue)
    Q_PROPERTY(int peakHoldSize READ peakHoldSize WRITE setPeakHoldSize)
    Q_PROPERTY(bool peakHoldEnabled READ peakHoldEnabled WRITE setPeakHoldEnabled)
    Q_PROPERTY(bool inverted READ inverted WRITE setInverted)
    Q_PROPERTY(QPixmap meterImage READ meterImage WRITE setMeterImage)
    Q_PROPERTY(QPixmap meterBgndImage READ meterBgndImage WRITE setMeterBgndImage)
public:
    enum eMeterOrientation { mtrOrient_Up = 0, mtrOrient_Down = 1, mtrOrient_Right = 2 };
    Q_ENUM(eMeterOrientation)

    explicit HMeter(QWidget* parent = nullptr);

    // Each setter returns 0.
    kerr_t setMeterOrientation(eMeterOrientation orientation); // stores only
    // Both at once: the value (negative counts as 0) and the mark's size; repaints on a change.
    kerr_t setPeakHoldData(int value, int size);

    eMeterOrientation meterOrientation() const { return m_orientation; }
    int value() const { return m_value; }
    int peakHoldValue() const { return m_peakHoldValue; }
    int peakHoldSize() const { return m_peakHoldSize; }
    bool peakHoldEnabled() const { return m_peakHoldEnabled; }
    bool inverted() const { return m_inverted; }
    const QPixmap& meterImage() const { return m_meterImage; }
    const QPixmap& meterBgndImage() const { return m_meterBgndImage; }

    // The part of the meter image the bar shows, and the peak mark's (empty: none); both in the
    // widget's and the image's coordinates alike.
    QRect barRect() const;
    QRect peakRect() const;

public slots:
    kerr_t setValue(int val);                // negative counts as 0; repaints on a change
    kerr_t setPeakHoldValue(int val);        // negative counts as 0; repaints on a change
    kerr_t setPeakHoldSize(int size);        // repaints on a change
    kerr_t setPeakHoldEnabled(bool enable);  // disabling also resets the value to 0 and size to 1
    kerr_t setInverted(bool invert);         // stores only
    kerr_t setMeterImage(QPixmap image);     // a non-null image fixes the widget's size to its own
    kerr_t setMeterBgndImage(QPixmap image); // stores only

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    eMeterOrientation m_orientation = mtrOrient_Up;
    int m_value = 0;
    int m_peakHoldValue = 0;
    int m_peakHoldSize = 1;
    bool m_peakHoldEnabled = true;
    bool m_inverted = false;
    QPixmap m_meterImage;
    QPixmap m_meterBgndImage;
};
