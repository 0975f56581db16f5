#include "app/HlvdPrefs.h"

namespace Hlvd {

HlvdPrefs::HlvdPrefs(QObject* parent)
    : QObject(parent),
      m_settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Velkor"), QStringLiteral("Halvard"))
{
}

HlvdPrefs::~HlvdPrefs() = default;

QVariant HlvdPrefs::getValue(const QString& key, const QVariant& defaultValue) const
{
    return m_settings.value(key, defaultValue);
}

kerr_t HlvdPrefs::setValue(const QString& key, const QVariant& value)
{
    m_settings.setValue(key, value);
    return 0;
}

HlvdPrefs* getGlobalPrefs()
{
    // Destroyed at exit, when it writes what is still unsaved.
    static HlvdPrefs prefs;
    return &prefs;
}

namespace {

// Built when the program is loaded, so that its store path is fixed before main runs; on first
// use instead when another load-time initialiser asks first.
HlvdPrefs* const g_builtAtLoad = getGlobalPrefs();

} // namespace

} // namespace Hlvd
