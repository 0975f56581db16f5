#include "device/family/MemDefinitions.h"

#include "device/memory/MMSArchiver.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <vector>

// The resources of a static library are registered by name before their first use.
static void initDefinitionResources()
{
    Q_INIT_RESOURCE(MemDefinitions);
}

// Definitions of the parameter memory roots of the rack families, in definitions/*.xml (see
// MemDefinitions.qrc). Every collection carries a datasize, which the parser does not read;
// string parameters with arraysize 0 get one element.
namespace {

struct HeldFile {
    const char* root;
    const char* file;
};

const HeldFile kTarn[] = {
    {"Backup", "TarnBackup.xml"}, {"Current", "TarnCurrent.xml"}, {"Event", "TarnEvent.xml"},
    {"DevInfo", "DevInfo.xml"},   {"DevState", "DevState.xml"},
};

const HeldFile kStrom[] = {
    {"Backup", "StromBackup.xml"}, {"Current", "StromCurrent.xml"}, {"Event", "StromEvent.xml"},
    {"DevInfo", "DevInfo.xml"},    {"DevState", "DevState.xml"},
};

// The Kovar racks keep no project data: no "Backup" root. Their "Event" root is the Tarn one.
const HeldFile kKovar[] = {
    {"Current", "KovarCurrent.xml"},
    {"Event", "TarnEvent.xml"},
    {"DevInfo", "DevInfo.xml"},
    {"DevState", "DevState.xml"},
};

// One family's texts, read from the resources once and kept for the program's life. A text
// that cannot be read stays empty, which the definition parser refuses.
class HeldList {
public:
    template <size_t N>
    explicit HeldList(const HeldFile (&files)[N])
    {
        initDefinitionResources();
        m_texts.reserve(N);
        for (const HeldFile& held : files) {
            QFile file(QStringLiteral(":/device/family/definitions/") + QLatin1String(held.file));
            m_texts.push_back(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        }
        for (size_t i = 0; i < N; ++i) {
            const QByteArray& text = m_texts[i];
            m_rows.push_back({files[i].root, files[i].file, text.constData(), static_cast<size_t>(text.size()) + 1});
        }
    }

    MemDefinitionList list() const { return {m_rows.data(), m_rows.size()}; }

private:
    std::vector<QByteArray> m_texts;
    std::vector<MemDefinition> m_rows;
};

} // namespace

namespace MemDefinitions {

MemDefinitionList tarn()
{
    static const HeldList held(kTarn);
    return held.list();
}

MemDefinitionList strom()
{
    static const HeldList held(kStrom);
    return held.list();
}

MemDefinitionList kovar()
{
    static const HeldList held(kKovar);
    return held.list();
}

} // namespace MemDefinitions

s32 MemDefinitions::build(MMSArchiver& archive, MemDefinitionList list)
{
    s32 result = 0;
    for (size_t i = 0; i < list.count; ++i) {
        const MemDefinition& row = list.rows[i];
        const s32 built = archive.addMMS(row.text, row.length, row.root);
        if (built < 0)
            result = built;
    }
    return result;
}
