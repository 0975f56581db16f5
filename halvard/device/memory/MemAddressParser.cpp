/*
 * Converts between address texts and records of function, path and indices. Parsing splits the
 * text at "/" and each node at its first ":", then compares the number of indices with the number
 * of names. Building does the reverse and writes its output only once the input has passed.
 */
#include "device/memory/MemAddressParser.h"
#include "KLIB/klib_status.h"

#include <QStringList>

namespace {
}

s32 MemAddressParser::parseStrAddr(const QString& text, MemAddrInfo& out)
{
    const QStringList parts = text.split(QLatin1Char('/'), Qt::KeepEmptyParts, Qt::CaseSensitive);
    // The leading "/" makes the first part empty. "/Backup" alone passes and gives an empty path
    // without indices.
    if (parts.size() < 2 || !parts[0].isEmpty() || parts[1].isEmpty())
        return KLIB_E_FAIL_S32;
    out.function = parts[1].toUtf8().toStdString();

    QStringList names;
    std::vector<u32> indices;
    for (int i = 2; i < parts.size(); ++i) {
        const QString& part = parts[i];
        const int colon = part.indexOf(QLatin1Char(':'));
        names.append(colon < 0 ? part : part.left(colon));
        bool isNumber = false;
        // A node without a colon is tried as a number itself, so "3" serves as both name and index
        // 3.
        const u32 index = (colon < 0 ? part : part.mid(colon + 1)).toUInt(&isNumber, 10);
        if (isNumber)
            indices.push_back(index);
    }
    out.path = names.join(QLatin1Char('/')).toUtf8().toStdString();
    out.indices = std::move(indices);
    // Nodes without a readable index added nothing above, so "/Backup/a:1/b" arrives with two
    // names and one index and is refused.
    if (!out.indices.empty() && out.indices.size() != static_cast<size_t>(names.size()))
        return KLIB_E_FAIL_S32;
    return 0;
}

s32 MemAddressParser::constructStrAddr(const char* function, const char* path, const u32* indices, u32 count,
                                       QString& out)
{
    if (!function || !path || !indices)
        return KLIB_E_FAIL_S32;
    const QStringList names = QString::fromUtf8(path).split(QLatin1Char('/'), Qt::KeepEmptyParts);
    if (static_cast<u32>(names.size()) != count)
        return KLIB_E_FAIL_S32;
    QString text = QStringLiteral("/") + QString::fromUtf8(function);
    for (u32 i = 0; i < count; ++i)
        text += QStringLiteral("/%1:%2").arg(names[static_cast<int>(i)]).arg(indices[i]);
    out = text;
    return 0;
}

s32 MemAddressParser::constructStrAddr(const MemAddrInfo& address, QString& out)
{
    // Addresses without indices are built below, because the other form refuses count 0: splitting
    // even an empty path gives one name.
    if (!address.indices.empty())
        return constructStrAddr(address.function.c_str(), address.path.c_str(), address.indices.data(),
                                static_cast<u32>(address.indices.size()), out);
    QString text = QStringLiteral("/") + QString::fromStdString(address.function);
    if (!address.path.empty())
        text += QStringLiteral("/") + QString::fromStdString(address.path);
    out = text;
    return 0;
}
