#include "widgets/HDial.h"

#include "widgets/StripFrame.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <QtMath>
#include <climits>
#include <cmath>

namespace {

// The widget's drag range, and the largest step of the pointer that still turns the knob.
constexpr double kStartDegrees = -135.0;
constexpr double kEndDegrees = 135.0;
constexpr double kSweepDegrees = 270.0;
constexpr double kLargestStep = 2.356194490192345; // 135 degrees
constexpr double kSameSide = 1e-6;
constexpr double kFarPoint = 999.9;

// Which side of the line from a through b the point p lies on: negative is clockwise on screen.
double side(double ax, double ay, double bx, double by, double px, double py)
{
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

} // namespace

HDial::HDial(QWidget* parent) : QDial(parent)
{
    setFocusPolicy(Qt::ClickFocus);
}

kerr_t HDial::setCombinedImage(const QPixmap& image)
{
    m_combinedImage = image;
    update();
    return 0;
}

kerr_t HDial::setnSubImages(int count)
{
    m_nSubImages = count;
    return 0;
}

int HDial::currentIndex() const
{
    if (maximum() == minimum() || m_nSubImages <= 0)
        return 0;
    const float perFrame = static_cast<float>(maximum() - minimum()) / static_cast<float>(m_nSubImages);
    int index = static_cast<int>(static_cast<float>(value() - minimum()) / perFrame);
    index = std::min(index, m_nSubImages - 1);
    return std::max(index, 0);
}

void HDial::paintEvent(QPaintEvent* /*event*/)
{
    paintPixmap();
}

bool HDial::paintPixmap()
{
    if (m_combinedImage.isNull())
        return false;
    QPainter painter(this);
    return HlvdWidgets::drawStripFrame(painter, m_combinedImage, m_nSubImages, currentIndex());
}

void HDial::mousePressEvent(QMouseEvent* event)
{
    const bool modified = (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) != 0;
    if (m_dragging || event->button() != Qt::LeftButton || modified) {
        // QDial would jump the value to the pointer: it never sees a press.
        event->ignore();
        return;
    }
    m_dragging = true;
    mousePressMoveStart(event, kStartDegrees, kEndDegrees, false);
}

void HDial::mouseReleaseEvent(QMouseEvent* /*event*/)
{
    m_dragging = false;
}

void HDial::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging)
        mouseMoveEventInternal(event);
}

void HDial::mouseMoveEventInternal(QMouseEvent* event)
{
    const double angle = mousePressMoveTrace(event);
    const double span = static_cast<double>(maximum()) - minimum();
    const double offset = std::trunc(span * (angle - kStartDegrees) / kSweepDegrees + 0.5);
    setValue(static_cast<int>(minimum() + offset));
}

void HDial::wheelEvent(QWheelEvent* event)
{
    setFocus(Qt::OtherFocusReason);
    const QPoint angle = event->angleDelta();
    const int delta = std::abs(angle.x()) > std::abs(angle.y()) ? angle.x() : angle.y();
    int steps = delta / 120;
    // A high-resolution wheel reports fractions of a notch: each still moves one step.
    if (steps == 0 && delta != 0)
        steps = delta > 0 ? 1 : -1;
    const qint64 target = static_cast<qint64>(value()) + steps;
    setValue(static_cast<int>(qBound<qint64>(INT_MIN, target, INT_MAX)));
    event->accept();
}

double HDial::mousePressMoveStart(QMouseEvent* event, double startDegrees, double endDegrees, bool absolute)
{
    const QPoint corner = mapToGlobal(QPoint(0, 0));
    m_centerX = corner.x() + width() / 2;
    m_centerY = corner.y() + height() / 2;
    // The fixed sweep of the knob, not the limits given: they are the same for the widget's own
    // drag. A range without width would divide by zero; such a knob starts at its lower end.
    double degrees = kStartDegrees;
    if (maximum() != minimum())
        degrees =
            kSweepDegrees * (static_cast<double>(value()) - minimum()) / (static_cast<double>(maximum()) - minimum()) +
            kStartDegrees;
    m_currentAngle = Radian(degrees);
    m_lastX = qRound(event->screenPos().x());
    m_lastY = qRound(event->screenPos().y());
    m_handleX = m_centerX + std::sin(m_currentAngle);
    m_handleY = m_centerY - std::cos(m_currentAngle);
    m_startAngle = Radian(startDegrees);
    m_endAngle = Radian(endDegrees);
    m_absolute = absolute;
    return degrees;
}

double HDial::mousePressMoveTrace(QMouseEvent* event)
{
    const double ex = qRound(event->screenPos().x());
    const double ey = qRound(event->screenPos().y());
    const double refX = m_absolute ? m_handleX : m_lastX;
    const double refY = m_absolute ? m_handleY : m_lastY;

    // Negative: the pointer lies clockwise of the line from its last point (or from the handle)
    // through the centre.
    const double side1 = side(m_lastX, m_lastY, m_centerX, m_centerY, ex, ey);
    const double side2 = side(m_handleX, m_handleY, m_centerX, m_centerY, ex, ey);
    const double moved = CalcVectorAngle(ex - m_centerX, ey - m_centerY, refX - m_centerX, refY - m_centerY);

    if (side1 * side2 < 0) {
        // Between its own last direction and the knob's: the knob waits. If the pointer's path
        // crossed the line opposite the limit it is heading for, it continues from that crossing.
        const double limit = side1 < 0 ? m_endAngle : m_startAngle;
        const double farX = m_centerX - kFarPoint * std::sin(limit);
        const double farY = m_centerY + kFarPoint * std::cos(limit);
        double crossX = 0;
        double crossY = 0;
        if (CalcIntersection(m_centerX, m_centerY, farX, farY, m_lastX, m_lastY, ex, ey, crossX, crossY)) {
            m_lastX = crossX;
            m_lastY = crossY;
        } else {
            m_lastX = ex;
            m_lastY = ey;
        }
        return Degree(m_currentAngle);
    }

    m_lastX = ex;
    m_lastY = ey;
    if (moved > kLargestStep)
        return Degree(m_currentAngle);
    if (side1 < 0)
        m_currentAngle = std::min(m_currentAngle + moved, m_endAngle);
    else
        m_currentAngle = std::max(m_currentAngle - moved, m_startAngle);
    m_handleX = m_centerX + std::sin(m_currentAngle);
    m_handleY = m_centerY - std::cos(m_currentAngle);
    return Degree(m_currentAngle);
}

double HDial::Radian(double degrees)
{
    return degrees * M_PI / 180.0;
}

double HDial::Degree(double radians)
{
    return radians * 180.0 / M_PI;
}

double HDial::CnvAngle(double angle)
{
    return M_PI / 2.0 - angle;
}

bool HDial::CalcAngle(double x, double y, double& angle) const
{
    if (x == m_centerX && y == m_centerY)
        return false;
    angle = CnvAngle(std::atan2(-(y - m_centerY), x - m_centerX));
    return true;
}

bool HDial::CalcIntersection(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4,
                             double& x, double& y)
{
    if (side(x1, y1, x2, y2, x3, y3) * side(x1, y1, x2, y2, x4, y4) > kSameSide)
        return false;
    const double t1 = side(x3, y3, x4, y4, x1, y1);
    const double t2 = side(x3, y3, x4, y4, x2, y2);
    if (t1 * t2 > kSameSide)
        return false;
    // Parallel segments have no single crossing (and would divide by zero).
    if (t1 == t2)
        return false;
    const double t = t1 / (t1 - t2);
    x = x1 + t * (x2 - x1);
    y = y1 + t * (y2 - y1);
    return true;
}

double HDial::CalcVectorAngle(double x1, double y1, double x2, double y2)
{
    double angle = std::fabs(std::atan2(y1, x1) - std::atan2(y2, x2));
    if (angle >= M_PI)
        angle = 2.0 * M_PI - angle;
    return angle;
}
