#include "device/family/MemDefinitions.h"

#include "device/memory/MMSArchiver.h"

// Definitions of the parameter memory roots of the rack families. Every collection carries a
// datasize, which the parser does not read; string parameters with arraysize 0 get one element.
namespace {

const char kTarnBackup[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<function name="Backup" collections="3" parameters="7" datasize="289" stringsize="6">
	<collections>
		<collection name="InCh" arraysize="32" datasize="9">
			<parameter name="48VOn" type="int8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>1</maximum>
				<default>0</default>
			</parameter>
			<parameter name="HPFOn" type="int8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>1</maximum>
				<default>0</default>
			</parameter>
			<parameter name="GainCompOn" type="int8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>1</maximum>
				<default>0</default>
			</parameter>
			<parameter name="HPFFreq" type="int16_t" arraysize="1">
				<minimum>4</minimum>
				<maximum>63</maximum>
				<default>28</default>
			</parameter>
			<parameter name="HAGain" type="int16_t" arraysize="1">
				<minimum>-6</minimum>
				<maximum>66</maximum>
				<default>-6</default>
				<nominal>0</nominal>
				<unit>dB</unit>
			</parameter>
			<parameter name="CompGain" type="int16_t" arraysize="1">
				<minimum>-6</minimum>
				<maximum>66</maximum>
				<default>-6</default>
				<nominal>0</nominal>
				<unit>dB</unit>
			</parameter>
		</collection>
		<collection name="MeterSetup" arraysize="1" datasize="1">
			<parameter name="PeakHold" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>1</maximum>
				<default>0</default>
			</parameter>
		</collection>
	</collections>
</function>
)";

const char kTarnCurrent[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<function name="Current" collections="2" parameters="13" datasize="31" stringsize="0">
	<collections>
		<collection name="Dev" arraysize="1" datasize="31">
			<parameter name="48VMasterOn" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>1</maximum>
				<default>0</default>
			</parameter>
			<parameter name="MuteOn" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>1</maximum>
				<default>0</default>
			</parameter>
			<parameter name="CurrIPSelectMode" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>3</maximum>
				<default>0</default>
			</parameter>
			<parameter name="CurrIPAddress" type="uint8_t" arraysize="4">
				<minimum>0</minimum>
				<maximum>255</maximum>
				<default>0</default>
			</parameter>
			<parameter name="CurrSubnetMask" type="uint8_t" arraysize="4">
				<minimum>0</minimum>
				<maximum>255</maximum>
				<default>0</default>
			</parameter>
			<parameter name="CurrDefaultGateway" type="uint8_t" arraysize="4">
				<minimum>0</minimum>
				<maximum>255</maximum>
				<default>0</default>
			</parameter>
			<parameter name="NextIPSelectMode" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>3</maximum>
				<default>0</default>
			</parameter>
			<parameter name="NextIPAddress" type="uint8_t" arraysize="4">
				<minimum>0</minimum>
				<maximum>255</maximum>
				<default>0</default>
			</parameter>
			<parameter name="NextSubnetMask" type="uint8_t" arraysize="4">
				<minimum>0</minimum>
				<maximum>255</maximum>
				<default>0</default>
			</parameter>
			<parameter name="NextDefaultGateway" type="uint8_t" arraysize="4">
				<minimum>0</minimum>
				<maximum>255</maximum>
				<default>0</default>
			</parameter>
			<parameter name="ExecMode" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>2</maximum>
				<default>0</default>
			</parameter>
			<parameter name="SystemStatus" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>11</maximum>
				<default>0</default>
			</parameter>
			<parameter name="SyncStatus" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>12</maximum>
				<default>0</default>
			</parameter>
		</collection>
	</collections>
</function>
)";

const char kTarnEvent[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<function name="Event" collections="4" parameters="3" datasize="57" stringsize="0">
	<collections>
		<collection name="Dev" arraysize="1" datasize="1">
			<parameter name="Identify" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>1</maximum>
				<default>0</default>
			</parameter>
		</collection>
		<collection name="InCh" arraysize="32" datasize="1">
			<parameter name="Identify" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>1</maximum>
				<default>0</default>
			</parameter>
		</collection>
		<collection name="OutCh" arraysize="24" datasize="1">
			<parameter name="Identify" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>1</maximum>
				<default>0</default>
			</parameter>
		</collection>
	</collections>
</function>
)";

const char kDevInfo[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<function name="DevInfo" collections="4" parameters="13" datasize="368" stringsize="0">
	<collections>
		<collection name="devstatus" arraysize="1" datasize="64">
			<parameter name="runmode" type="string" arraysize="0">
				<maximum>32</maximum>
			</parameter>
			<parameter name="error" type="string" arraysize="0">
				<maximum>32</maximum>
			</parameter>
		</collection>
		<collection name="scpmode" arraysize="1" datasize="4">
			<parameter name="keepalive" type="uint32_t" arraysize="1">
				<minimum>1000</minimum>
				<maximum>600000</maximum>
				<default>10000</default>
			</parameter>
		</collection>
		<collection name="devinfo" arraysize="1" datasize="300">
			<parameter name="protocolver" type="string" arraysize="0">
				<maximum>32</maximum>
			</parameter>
			<parameter name="paramsetver" type="string" arraysize="0">
				<maximum>32</maximum>
			</parameter>
			<parameter name="version" type="string" arraysize="0">
				<maximum>16</maximum>
			</parameter>
			<parameter name="productname" type="string" arraysize="0">
				<maximum>32</maximum>
			</parameter>
			<parameter name="manufacturer" type="string" arraysize="0">
				<maximum>32</maximum>
			</parameter>
			<parameter name="category" type="string" arraysize="0">
				<maximum>16</maximum>
			</parameter>
			<parameter name="deviceid" type="string" arraysize="0">
				<maximum>4</maximum>
			</parameter>
			<parameter name="devicename" type="string" arraysize="0">
				<maximum>128</maximum>
			</parameter>
			<parameter name="inputport" type="string" arraysize="0">
				<maximum>4</maximum>
			</parameter>
			<parameter name="outputport" type="string" arraysize="0">
				<maximum>4</maximum>
			</parameter>
		</collection>
	</collections>
</function>
)";

const char kDevState[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<function name="DevState" collections="2" parameters="5" datasize="5" stringsize="0">
	<collections>
		<collection name="devstate" arraysize="1" datasize="5">
			<parameter name="ConnectionState" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>3</maximum>
				<default>0</default>
			</parameter>
			<parameter name="SlotState" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>2</maximum>
				<default>0</default>
			</parameter>
			<parameter name="ConnectReq" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>1</maximum>
				<default>0</default>
			</parameter>
			<parameter name="DisconnectReq" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>1</maximum>
				<default>0</default>
			</parameter>
			<parameter name="DeviceNum" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>125</maximum>
				<default>0</default>
			</parameter>
		</collection>
	</collections>
</function>
)";

const char kStromBackup[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<function name="Backup" collections="2" parameters="1" datasize="128" stringsize="0">
	<collections>
		<collection name="Patch" arraysize="128" datasize="1">
			<parameter name="UserPatchSrc" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>255</maximum>
				<default>255</default>
			</parameter>
		</collection>
	</collections>
</function>
)";

const char kStromCurrent[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<function name="Current" collections="3" parameters="26" datasize="573" stringsize="2">
	<collections>
		<collection name="Dev" arraysize="1" datasize="37">
			<parameter name="WordClockSelect" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>3</maximum>
				<default>0</default>
			</parameter>
			<parameter name="MasterWCLKLockStatus" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>1</maximum>
				<default>0</default>
			</parameter>
			<parameter name="RoutingPattern" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>7</maximum>
				<default>0</default>
			</parameter>
			<parameter name="PowerOn" type="uint8_t" arraysize="2">
				<minimum>0</minimum>
				<maximum>1</maximum>
				<default>0</default>
			</parameter>
			<parameter name="PanelLock" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>1</maximum>
				<default>0</default>
			</parameter>
			<parameter name="UserPatch" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>255</maximum>
				<default>0</default>
			</parameter>
			<parameter name="CurrIPSelectMode" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>3</maximum>
				<default>0</default>
			</parameter>
			<parameter name="CurrIPAddress" type="uint8_t" arraysize="4">
				<minimum>0</minimum>
				<maximum>255</maximum>
				<default>0</default>
			</parameter>
			<parameter name="CurrSubnetMask" type="uint8_t" arraysize="4">
				<minimum>0</minimum>
				<maximum>255</maximum>
				<default>0</default>
			</parameter>
			<parameter name="CurrDefaultGateway" type="uint8_t" arraysize="4">
				<minimum>0</minimum>
				<maximum>255</maximum>
				<default>0</default>
			</parameter>
			<parameter name="NextIPSelectMode" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>3</maximum>
				<default>0</default>
			</parameter>
			<parameter name="NextIPAddress" type="uint8_t" arraysize="4">
				<minimum>0</minimum>
				<maximum>255</maximum>
				<default>0</default>
			</parameter>
			<parameter name="NextSubnetMask" type="uint8_t" arraysize="4">
				<minimum>0</minimum>
				<maximum>255</maximum>
				<default>0</default>
			</parameter>
			<parameter name="NextDefaultGateway" type="uint8_t" arraysize="4">
				<minimum>0</minimum>
				<maximum>255</maximum>
				<default>0</default>
			</parameter>
			<parameter name="SystemStatus" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>11</maximum>
				<default>0</default>
			</parameter>
			<parameter name="SyncStatus" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>12</maximum>
				<default>0</default>
			</parameter>
			<parameter name="HalvardFWUpdateMode" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>1</maximum>
				<default>0</default>
			</parameter>
			<parameter name="HalvardFWUpdateProgress" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>100</maximum>
				<default>0</default>
			</parameter>
		</collection>
		<collection name="Slot" arraysize="4" datasize="134">
			<parameter name="SRCOn" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>1</maximum>
				<default>0</default>
			</parameter>
			<parameter name="SRCSource" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>1</maximum>
				<default>0</default>
			</parameter>
			<parameter name="SLOTLockStatus" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>4</maximum>
				<default>0</default>
			</parameter>
			<parameter name="CardName" type="string" arraysize="0">
				<minimum>0</minimum>
				<maximum>0x7f</maximum>
				<default>0</default>
			</parameter>
			<parameter name="SLOTInputPortNum" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>16</maximum>
				<default>0</default>
			</parameter>
			<parameter name="SLOTOutputPortNum" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>16</maximum>
				<default>0</default>
			</parameter>
			<parameter name="SRCLockStatus" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>1</maximum>
				<default>0</default>
			</parameter>
			<parameter name="CardSRCEnable" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>1</maximum>
				<default>0</default>
			</parameter>
		</collection>
	</collections>
</function>
)";

const char kStromEvent[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<function name="Event" collections="2" parameters="1" datasize="1" stringsize="0">
	<collections>
		<collection name="Dev" arraysize="1" datasize="1">
			<parameter name="Identify" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>1</maximum>
				<default>0</default>
			</parameter>
		</collection>
	</collections>
</function>
)";

const char kKovarCurrent[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<function name="Current" collections="16" parameters="47" datasize="47" stringsize="0">
	<collections>
		<collection name="Dev" arraysize="1" datasize="36">
			<parameter name="SystemStatus" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>11</maximum>
				<default>0</default>
			</parameter>
			<parameter name="SyncStatus" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>12</maximum>
				<default>0</default>
			</parameter>
			<parameter name="CurrIPSelectMode" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>3</maximum>
				<default>0</default>
			</parameter>
			<parameter name="CurrIPAddress" type="uint8_t" arraysize="4">
				<minimum>0</minimum>
				<maximum>255</maximum>
				<default>0</default>
			</parameter>
			<parameter name="CurrSubnetMask" type="uint8_t" arraysize="4">
				<minimum>0</minimum>
				<maximum>255</maximum>
				<default>0</default>
			</parameter>
			<parameter name="CurrDefaultGateway" type="uint8_t" arraysize="4">
				<minimum>0</minimum>
				<maximum>255</maximum>
				<default>0</default>
			</parameter>
			<parameter name="NextIPSelectMode" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>3</maximum>
				<default>0</default>
			</parameter>
			<parameter name="NextIPAddress" type="uint8_t" arraysize="4">
				<minimum>0</minimum>
				<maximum>255</maximum>
				<default>0</default>
			</parameter>
			<parameter name="NextSubnetMask" type="uint8_t" arraysize="4">
				<minimum>0</minimum>
				<maximum>255</maximum>
				<default>0</default>
			</parameter>
			<parameter name="NextDefaultGateway" type="uint8_t" arraysize="4">
				<minimum>0</minimum>
				<maximum>255</maximum>
				<default>0</default>
			</parameter>
			<collection name="MasterWCLK" arraysize="1" datasize="2">
				<parameter name="Sel" type="uint8_t" arraysize="1">
					<minimum>0</minimum>
					<maximum>2</maximum>
					<default>0</default>
				</parameter>
				<parameter name="Fs" type="uint8_t" arraysize="1">
					<minimum>0</minimum>
					<maximum>5</maximum>
					<default>1</default>
				</parameter>
			</collection>
			<collection name="MasterWCLK_Orvik" arraysize="1" datasize="2">
				<parameter name="Fs" type="uint8_t" arraysize="1">
					<minimum>0</minimum>
					<maximum>5</maximum>
					<default>1</default>
				</parameter>
				<parameter name="LockUnlock" type="uint8_t" arraysize="1">
					<minimum>0</minimum>
					<maximum>1</maximum>
					<default>0</default>
				</parameter>
			</collection>
			<collection name="MasterWCLK_MADI" arraysize="1" datasize="1">
				<parameter name="LockUnlock" type="uint8_t" arraysize="1">
					<minimum>0</minimum>
					<maximum>1</maximum>
					<default>0</default>
				</parameter>
			</collection>
			<collection name="MasterWCLK_WCLKIN" arraysize="1" datasize="1">
				<parameter name="LockUnlock" type="uint8_t" arraysize="1">
					<minimum>0</minimum>
					<maximum>1</maximum>
					<default>0</default>
				</parameter>
			</collection>
			<collection name="ExtCtrl" arraysize="1" datasize="1">
				<parameter name="On" type="uint8_t" arraysize="1">
					<minimum>0</minimum>
					<maximum>1</maximum>
					<default>0</default>
				</parameter>
			</collection>
			<collection name="Meter" arraysize="1" datasize="1">
				<parameter name="Select" type="uint8_t" arraysize="1">
					<minimum>0</minimum>
					<maximum>4</maximum>
					<default>0</default>
				</parameter>
			</collection>
		</collection>
		<collection name="SRC" arraysize="1" datasize="1">
			<parameter name="On" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>1</maximum>
				<default>0</default>
			</parameter>
		</collection>
		<collection name="SRCInputClock" arraysize="1" datasize="1">
			<parameter name="Source" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>1</maximum>
				<default>0</default>
			</parameter>
		</collection>
		<collection name="SRCClock_MADI" arraysize="1" datasize="1">
			<parameter name="LockUnlock" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>1</maximum>
				<default>0</default>
			</parameter>
		</collection>
		<collection name="SRCClock_WCLKIN" arraysize="1" datasize="1">
			<parameter name="LockUnlock" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>1</maximum>
				<default>0</default>
			</parameter>
		</collection>
		<collection name="SRCOutputClock" arraysize="1" datasize="1">
			<parameter name="Source" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>1</maximum>
				<default>0</default>
			</parameter>
		</collection>
		<collection name="InputRate" arraysize="1" datasize="2">
			<parameter name="Fs" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>1</maximum>
				<default>0</default>
			</parameter>
			<parameter name="FsRate" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>2</maximum>
				<default>0</default>
			</parameter>
		</collection>
		<collection name="InStatus" arraysize="1" datasize="2">
			<parameter name="Frame" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>2</maximum>
				<default>2</default>
			</parameter>
			<parameter name="Channel" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>2</maximum>
				<default>2</default>
			</parameter>
		</collection>
		<collection name="OutStatus" arraysize="1" datasize="2">
			<parameter name="Frame" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>2</maximum>
				<default>0</default>
			</parameter>
			<parameter name="Channel" type="uint8_t" arraysize="1">
				<minimum>0</minimum>
				<maximum>2</maximum>
				<default>0</default>
			</parameter>
		</collection>
	</collections>
</function>
)";

#define MEM_DEFINITION(root, text)                                                                                     \
    {                                                                                                                  \
        root, text, sizeof text                                                                                        \
    }

const MemDefinition kTarn[] = {
    MEM_DEFINITION("Backup", kTarnBackup), MEM_DEFINITION("Current", kTarnCurrent), MEM_DEFINITION("Event", kTarnEvent),
    MEM_DEFINITION("DevInfo", kDevInfo),   MEM_DEFINITION("DevState", kDevState),
};

const MemDefinition kStrom[] = {
    MEM_DEFINITION("Backup", kStromBackup), MEM_DEFINITION("Current", kStromCurrent),
    MEM_DEFINITION("Event", kStromEvent),   MEM_DEFINITION("DevInfo", kDevInfo),
    MEM_DEFINITION("DevState", kDevState),
};

// The Kovar racks keep no project data: no "Backup" root. Their "Event" root is the Tarn one.
const MemDefinition kKovar[] = {
    MEM_DEFINITION("Current", kKovarCurrent),
    MEM_DEFINITION("Event", kTarnEvent),
    MEM_DEFINITION("DevInfo", kDevInfo),
    MEM_DEFINITION("DevState", kDevState),
};

#undef MEM_DEFINITION

} // namespace

namespace MemDefinitions {

MemDefinitionList tarn()
{
    return {kTarn, sizeof kTarn / sizeof kTarn[0]};
}

MemDefinitionList strom()
{
    return {kStrom, sizeof kStrom / sizeof kStrom[0]};
}

MemDefinitionList kovar()
{
    return {kKovar, sizeof kKovar / sizeof kKovar[0]};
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
