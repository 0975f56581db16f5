// The Qt Core classes that many of the Qt modules' sources include (counted from the
// build's dependency files), for the targets that link Qt Core and run its meta-object compiler:
// Qt's keyword macros (signals, slots, emit) would break plain code that uses these words as names.
#pragma once
#include <QByteArray>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QVariant>
#include <QVector>
