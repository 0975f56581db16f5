/*
 * Supplies the archiver with the XML layout of the slot table, either from the text compiled in
 * here or from a file beside the executable. Both ways register it under the same root name.
 */
#include "app/MemConstructor.h"

#include "device/memory/MMSArchiver.h"

#include <QCoreApplication>
#include <QDir>

namespace Hlvd {

namespace {

// The sizes depend on each other: 24 entries of two one-byte parameters make 24 * 2 = 48 bytes.
const char kDefinition[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<function name="ProjSetup" collections="3" parameters="2" datasize="48" stringsize="0">
	<collections>
		<collection name="RackMount" arraysize="1" datasize="48">
			<collection name="Tarn" arraysize="24" datasize="2">
				<parameter name="Model" type="uint8_t" arraysize="1">
					<minimum>0</minimum>
					<maximum>32</maximum>
					<default>0</default>
				</parameter>
				<parameter name="UnitID" type="uint8_t" arraysize="1">
					<minimum>0</minimum>
					<maximum>63</maximum>
					<default>0</default>
				</parameter>
			</collection>
		</collection>
	</collections>
</function>
)";

} // namespace

s32 MemConstructor::constructMMS(MMSArchiver& archiver, bool fromFile)
{
    // sizeof also counts the terminating null character.
    if (!fromFile)
        return archiver.addMMS(kDefinition, sizeof kDefinition, kRootName);
    const QByteArray folder = QDir(QCoreApplication::applicationDirPath()).absolutePath().toUtf8();
    return archiver.addMMS(folder.constData(), kDefinitionFile, kRootName);
}

} // namespace Hlvd
