#pragma once
// Device information of one rack as the information and property dialogs show it.
#include <QString>

struct HDevInfo {
    QString runmode;
    QString error;
    QString protocolver;
    QString paramsetver;
    QString version;
    QString productname;
    QString manufacturer;
    QString category;
    QString deviceid;
    QString devicename;
    QString inputport;
    QString outputport;
    QString ipAddress;
    QString port;
};
