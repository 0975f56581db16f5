// The preferences as a program sees them across runs. Each run ends without an event loop, as
// the program does when it quits, so what it stores reaches the store only at exit.
//   prefs_tool point <key> <x> <y>     stores a point
//   prefs_tool text <key> <text>       stores a text
//   prefs_tool get <key>               prints "<type name> <value>" ("invalid" when absent)
#include "app/HlvdPrefs.h"

#include <QCoreApplication>
#include <QPoint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    Hlvd::HlvdPrefs* prefs = Hlvd::getGlobalPrefs();
    if (argc == 5 && std::strcmp(argv[1], "point") == 0) {
        return prefs->setValue(QString::fromUtf8(argv[2]), QPoint(std::atoi(argv[3]), std::atoi(argv[4]))) < 0 ? 1 : 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "text") == 0) {
        return prefs->setValue(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3])) < 0 ? 1 : 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "get") == 0) {
        const QVariant value = prefs->getValue(QString::fromUtf8(argv[2]));
        if (!value.isValid())
            std::printf("invalid\n");
        else if (value.type() == QVariant::Point)
            std::printf("QPoint %d %d\n", value.toPoint().x(), value.toPoint().y());
        else
            std::printf("%s %s\n", value.typeName(), value.toString().toUtf8().constData());
        return 0;
    }
    return 2;
}
