#pragma once
// The user's preferences of Halvard in the platform's settings store, organisation "Velkor",
// application "Halvard": "Geometry" (top-left point of the main window), "DefaultDir" (the
// project folder) and "MACAddr" (the chosen network interface, empty for none). No key has a
// default: one never written reads as an invalid value.
//
// On Linux the store is the INI file $XDG_CONFIG_HOME/Velkor/Halvard.conf ($HOME/.config when
// that variable is not set). The one instance is built before main and fixes that path then;
// changes reach the file when the settings synchronise, from the event loop soon after a change
// and at the latest when the instance goes at process exit.
#include "app/HlvdStatus.h"

#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>

namespace Hlvd {

class HlvdPrefs : public QObject {
    Q_OBJECT
public:
    explicit HlvdPrefs(QObject* parent = nullptr);
    ~HlvdPrefs() override;

    // The stored value, or defaultValue when the key is absent.
    QVariant getValue(const QString& key, const QVariant& defaultValue = QVariant()) const;
    // Always 0: the store reports nothing.
    [[nodiscard]] kerr_t setValue(const QString& key, const QVariant& value);

private:
    QSettings m_settings;
};

// The process-wide instance; usable at any time, also before the application object exists.
HlvdPrefs* getGlobalPrefs();

} // namespace Hlvd
