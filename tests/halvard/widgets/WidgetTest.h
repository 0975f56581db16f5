#pragma once
// The fixture of the widget tests: the QApplication (made first) and the panel artwork.
#include "QtTestLoop.h"
#include "QtWidgetEvents.h"
#include "QtWidgetTestLoop.h"
#include "widgets/WidgetKit.h"

#include <QEvent>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <gtest/gtest.h>

class WidgetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qttest::ensureWidgetApplication();
        HlvdWidgets::initWidgetKit();
    }

    // A panel image by the path the panels use; the test fails when it is missing.
    static QPixmap artwork(const char* path)
    {
        QPixmap image{QString::fromLatin1(path)};
        EXPECT_FALSE(image.isNull()) << path;
        return image;
    }
};

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};
