/*
 * Fills in the catalogue entries of the two console controllers: each constructor sets the model's
 * code, limits and role names, and the fader unit also turns bit 0 of a status word into the fan
 * message, with an empty text otherwise.
 */
#include "workgroup/ConsoleModels.h"

FDHModel::FDHModel() : DeviceModel(3)
{
    m_modelCode = 48;
    m_maximum = 3;
    m_assignNames = {{64, QStringLiteral("FADER 1")}, {65, QStringLiteral("FADER 2")}, {66, QStringLiteral("FADER 3")}};
    m_iconPath = QStringLiteral(":/images/fdh.png");
    m_linkMode = true;
    m_mainDisplay = true;
}

const char* FDHModel::name()
{
    return "scs800-fd";
}

QString FDHModel::statusMessage(u32 status)
{
    return (status & 1) != 0 ? QString::fromLatin1(kCoolingFanNotWorking) : QString();
}

CTHModel::CTHModel() : DeviceModel(3)
{
    m_modelCode = 16;
    m_maximum = 1;
    m_assignNames = {{32, QStringLiteral("MASTER")}};
    m_iconPath = QStringLiteral(":/images/cth.png");
}

const char* CTHModel::name()
{
    return "scs800-ct";
}
