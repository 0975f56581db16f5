// The Qt GUI classes that many of the Qt modules' sources include (counted from the
// build's dependency files), for the targets that link Qt GUI.
#pragma once
#include <QColor>
#include <QPainter>
#include <QPixmap>
