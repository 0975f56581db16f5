// The Qt Network classes that many of the Qt modules' sources include (counted from the
// build's dependency files), for the targets that link Qt Network.
#pragma once
#include <QHostAddress>
