#pragma once
// The fixture of the widget tests: the QApplication (made first) and the panel artwork.
#include "QtTestLoop.h"
#include "QtWidgetEvents.h"
#include "QtWidgetTestLoop.h"
#include "widgets/WidgetKit.h"

#include <QPixmap>
#include <QString>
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
