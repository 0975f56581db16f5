/*
 * Builds one parameter memory field per root name from an XML definition and keeps it until the
 * archive is emptied. Both addMMS forms take the same path: makeField checks the name and creates
 * the field, the parser fills it, and storeBuilt keeps or deletes it. The map holds plain pointers
 * that the archive owns, so a pointer from getMMS is dead after removeAllMMS.
 */
#include "device/memory/MMSArchiver.h"

#include "device/memory/MMSMutex.h"

#include "MMS/mms_Field.h"
#include "MMS/Parser/XmlParser/mms_XmlParser.h"
#include "KLIB/klib_status.h"

#include <cstring>
#include <new>

namespace {
}

MMSArchiver::MMSArchiver(QObject* parent) : QObject(parent), m_mutex(new (std::nothrow) MMSMutex()) {}

MMSArchiver::~MMSArchiver()
{
    // The fields hold plain pointers to this archive and its lock object, so they go while both
    // still exist.
    removeAllMMS();
}

MMS::IField* MMSArchiver::makeField(const char* root)
{
    if (!m_mutex || m_fields.count(QString::fromUtf8(root)))
        return nullptr;
    return new (std::nothrow) MMS::Field(this, m_mutex.get(), nullptr, nullptr, nullptr);
}

s32 MMSArchiver::storeBuilt(const char* root, MMS::IField* field, s32 parsed)
{
    if (parsed < 0) {
        delete field;
        return parsed;
    }
    // emplace would not replace an existing entry; makeField has already refused a taken name.
    m_fields.emplace(QString::fromUtf8(root), field);
    return parsed;
}

s32 MMSArchiver::addMMS(const char* folder, const char* file, const char* root)
{
    if (!folder || !file || !root)
        return KLIB_E_FAIL_S32;
    MMS::IField* field = makeField(root);
    if (!field)
        return KLIB_E_FAIL_S32;
    // The lengths here count the closing NUL, so root "Backup" passes 7; the form for text in
    // memory passes 6.
    const s32 parsed = static_cast<s32>(
        MMS::XmlParser::Parse(field, nullptr, 0, root, static_cast<u32>(std::strlen(root) + 1), folder,
                              static_cast<u32>(std::strlen(folder) + 1), file, static_cast<u32>(std::strlen(file) + 1),
                              static_cast<MMS::BUILD_OPTION>(kBuildOption)));
    return storeBuilt(root, field, parsed);
}

s32 MMSArchiver::addMMS(const char* text, size_t length, const char* root)
{
    if (!text || length == 0 || !root)
        return KLIB_E_FAIL_S32;
    MMS::IField* field = makeField(root);
    if (!field)
        return KLIB_E_FAIL_S32;
    const s32 parsed =
        static_cast<s32>(MMS::XmlParser::Parse(field, nullptr, 0, root, static_cast<u32>(std::strlen(root)), text,
                                               static_cast<u32>(length), static_cast<MMS::BUILD_OPTION>(kBuildOption)));
    return storeBuilt(root, field, parsed);
}

MMS::IField* MMSArchiver::getMMS(const QString& name) const
{
    const auto found = m_fields.find(name);
    return found == m_fields.end() ? nullptr : found->second;
}

s32 MMSArchiver::removeAllMMS()
{
    for (auto& entry : m_fields)
        delete entry.second;
    m_fields.clear();
    return 0;
}

u32 MMSArchiver::wakeup(u8, u32, const MMS::T_TASK_LIST*)
{
    // The arguments are dropped, so receivers are not told which field changed.
    emit update();
    return KLIB_E_FAIL;
}
