// The updater's process entry.
#include "dialog/UpdaterProgram.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    return runUpdater(QApplication::arguments());
}
