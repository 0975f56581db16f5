#pragma once
// HDial: a rotary knob drawn from an image strip, one frame per step of its value, turned by the
// angle the pointer travels around its centre.
//
// Angles are clockwise from straight up; a direction at angle a is (sin a, -cos a) on screen. The
// knob uses -135 to +135 degrees: the minimum points to the lower left, the maximum to the lower
// right. A drag never jumps the value to the pointer: the knob turns by the angle the pointer
// moves around the centre while it stays on the same side of both the line through its previous
// position and the line through the knob's direction, waits while the pointer moves inside the
// angle between those lines (after a press beside the knob's direction or an overshoot past an
// end), and ignores steps of more than 135 degrees. Presses with Shift or Control start no drag
// (Control-click is the bound control's reset). The wheel steps the value by one per notch, and by
// one for any smaller high-resolution step. Keys are QAbstractSlider's.
#include "widgets/WidgetKit.h"

#include <QDial>
#include <QPixmap>

class HDial : public QDial {
    Q_OBJECT
    Q_PROPERTY(QPixmap combinedImage READ combinedImage WRITE setCombinedImage)
    Q_PROPERTY(int nSubImages READ nSubImages WRITE setnSubImages)
public:
    explicit HDial(QWidget* parent = nullptr);

    // Each returns 0.
    kerr_t setCombinedImage(const QPixmap& image);
    const QPixmap& combinedImage() const { return m_combinedImage; }
    kerr_t setnSubImages(int count); // stored as given
    int nSubImages() const { return m_nSubImages; }

    // The frame index painted for the current value: (value - minimum) / ((maximum - minimum) / n)
    // in single precision, truncated, kept within 0 to n - 1; 0 for a range of zero width.
    int currentIndex() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Draws the frame of the value; false when nothing was drawn.
    virtual bool paintPixmap();

    // Starts a drag at the knob's present angle; returns that angle in degrees. The limits are
    // given in degrees; absolute mode measures each move from the knob's direction instead of the
    // pointer's previous position. A knob whose range has no width starts at -135 degrees.
    double mousePressMoveStart(QMouseEvent* event, double startDegrees, double endDegrees, bool absolute);
    // Follows the pointer; returns the knob's new angle in degrees.
    double mousePressMoveTrace(QMouseEvent* event);
    // The value update of a drag move, without the dragging check.
    void mouseMoveEventInternal(QMouseEvent* event);

    static double Radian(double degrees);
    static double Degree(double radians);
    // Between clockwise-from-up and mathematical angles (either way).
    static double CnvAngle(double angle);
    // The angle of (x, y) clockwise from up around the drag's centre; false at the centre itself.
    bool CalcAngle(double x, double y, double& angle) const;
    // Where segment 1-2 crosses segment 3-4; false when the ends of either lie strictly on one
    // side of the other (product of the two cross products above 1e-6) or the segments are
    // parallel.
    static bool CalcIntersection(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4,
                                 double& x, double& y);
    // The unsigned angle between two vectors, 0 to pi.
    static double CalcVectorAngle(double x1, double y1, double x2, double y2);

private:
    QPixmap m_combinedImage;
    int m_nSubImages = 1;
    bool m_dragging = false;

    // Drag geometry in global screen coordinates and radians, valid while dragging.
    double m_centerX = 0;
    double m_centerY = 0;
    double m_startAngle = 0;
    double m_endAngle = 0;
    double m_currentAngle = 0;
    double m_handleX = 0;
    double m_handleY = 0;
    double m_lastX = 0;
    double m_lastY = 0;
    bool m_absolute = false;
};
