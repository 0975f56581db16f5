// The checks that decide whether an update file fits a rack: the device type from the rack's
// product name and the character-by-character version comparison.
#include "fwupdate/mfu/ModelFirmwareUpdate.h"

#include <gtest/gtest.h>

namespace {

struct ProductCase {
    const char* name;
    MFU_DEVICE_TYPE type;
};

// GoogleTest finds this overload through the namespace of ProductCase and prints the row's name in
// a failure message; without it the struct would be shown as raw bytes.
void PrintTo(const ProductCase& row, std::ostream* out)
{
    *out << row.name;
}

class ProductName : public testing::TestWithParam<ProductCase> {};

TEST_P(ProductName, GivesItsDeviceType)
{
    EXPECT_EQ(ModelFirmwareUpdate::deviceTypeOfProductName(GetParam().name), GetParam().type);
}

// "H-Series Tarn-A rev 2" must stay an H-Series although another model's name follows, and
// "Tarn-A" without its 2 is unknown while "Tarn-A2" is not. This table passes no name generator:
// its names hold dashes and spaces, which GoogleTest does not accept in test names, so the rows
// are numbered instead.
INSTANTIATE_TEST_SUITE_P(
    Table, ProductName,
    testing::Values(ProductCase{"H-Series", MFU_DEVICE_TYPE_H_SERIES},
                    ProductCase{"H-Series Tarn-A rev 2", MFU_DEVICE_TYPE_H_SERIES},
                    ProductCase{"Tarn-A2", MFU_DEVICE_TYPE_TARN_2}, ProductCase{"Tarn-B2", MFU_DEVICE_TYPE_TARN_2},
                    ProductCase{"Strom-A", MFU_DEVICE_TYPE_STROM_A}, ProductCase{"Kovar-A16", MFU_DEVICE_TYPE_KOVAR_A},
                    ProductCase{"Ilmar-A", MFU_DEVICE_TYPE_ILMAR_A}, ProductCase{"Vesk", MFU_DEVICE_TYPE_VESK},
                    ProductCase{"Lumo-Q7", MFU_DEVICE_TYPE_LUMO_Q7}, ProductCase{"Tarn-A", MFU_DEVICE_TYPE_UNKNOWN},
                    ProductCase{"", MFU_DEVICE_TYPE_UNKNOWN}));

// compareDeviceTypes gets a bare pointer without a length, so MFU_DEVICE_TYPE_NONE has to stay the
// last entry. Kovar-A is left out on purpose: the NotSupported row relies on it.
const MFU_DEVICE_TYPE kSupported[] = {MFU_DEVICE_TYPE_H_SERIES, MFU_DEVICE_TYPE_TARN_2, MFU_DEVICE_TYPE_STROM_A,
                                      MFU_DEVICE_TYPE_ILMAR_A, MFU_DEVICE_TYPE_NONE};
const MFU_DEVICE_TYPE kNoneSupported[] = {MFU_DEVICE_TYPE_NONE};

struct TypeCase {
    const char* name;
    MFU_DEVICE_TYPE file;
    MFU_DEVICE_TYPE rack;
    // May be null, as in the UnknownRack row.
    const MFU_DEVICE_TYPE* supported;
    // 0 when the file fits, 1 when the types do not go together or the rack is not in the list, 4
    // when the file has no type.
    u32 result;
};

void PrintTo(const TypeCase& row, std::ostream* out)
{
    *out << row.name;
}

class DeviceTypeCheck : public testing::TestWithParam<TypeCase> {};

TEST_P(DeviceTypeCheck, Decides)
{
    const TypeCase& c = GetParam();
    EXPECT_EQ(ModelFirmwareUpdate::compareDeviceTypes(c.file, c.rack, c.supported), c.result);
}

// Equal types are not enough: Kovar-A against Kovar-A still gives 1 because kSupported lacks it. A
// file of type ANY passes for a listed rack.
INSTANTIATE_TEST_SUITE_P(
    Table, DeviceTypeCheck,
    testing::Values(TypeCase{"SameType", MFU_DEVICE_TYPE_H_SERIES, MFU_DEVICE_TYPE_H_SERIES, kSupported, 0},
                    TypeCase{"Tarn2RackTarnFile", MFU_DEVICE_TYPE_H_SERIES, MFU_DEVICE_TYPE_TARN_2, kSupported, 1},
                    TypeCase{"UnknownRack", MFU_DEVICE_TYPE_H_SERIES, MFU_DEVICE_TYPE_UNKNOWN, nullptr, 1},
                    TypeCase{"UnknownRackNotListed", MFU_DEVICE_TYPE_H_SERIES, MFU_DEVICE_TYPE_UNKNOWN, kSupported, 1},
                    TypeCase{"NotSupported", MFU_DEVICE_TYPE_KOVAR_A, MFU_DEVICE_TYPE_KOVAR_A, kSupported, 1},
                    TypeCase{"EmptyList", MFU_DEVICE_TYPE_H_SERIES, MFU_DEVICE_TYPE_H_SERIES, kNoneSupported, 1},
                    TypeCase{"AnyFile", MFU_DEVICE_TYPE_ANY, MFU_DEVICE_TYPE_ILMAR_A, kSupported, 0},
                    TypeCase{"NoFileType", MFU_DEVICE_TYPE_NONE, MFU_DEVICE_TYPE_STROM_A, kSupported, 4}),
    [](const testing::TestParamInfo<TypeCase>& param) { return std::string(param.param.name); });

struct VersionCase {
    const char* name;
    const char* file;
    const char* rack;
    // 0 for no difference found, 1 for another leading letter, 2 for a newer file, 3 for an older
    // one, 4 when either text cannot be compared.
    u32 result;
};

void PrintTo(const VersionCase& row, std::ostream* out)
{
    *out << row.name;
}

class VersionCheck : public testing::TestWithParam<VersionCase> {};

TEST_P(VersionCheck, ComparesByCharacters)
{
    EXPECT_EQ(ModelFirmwareUpdate::compareVersions(GetParam().file, GetParam().rack), GetParam().result);
}

// The first differing character decides, not the number: "V1.9" beats "V1.10" because '9' is above
// '1' at the fourth character. A file that runs out first counts as the same ("V1.1" gives 0),
// while one with characters left over is newer ("V1.10a" gives 2). The case of the leading letter
// does not matter.
INSTANTIATE_TEST_SUITE_P(
    Table, VersionCheck,
    testing::Values(VersionCase{"Same", "V1.10", "V1.10", 0}, VersionCase{"OtherFamily", "V1.10", "R1.10", 1},
                    VersionCase{"LowerCaseLetterNewer", "v1.2", "V1.10", 2},
                    VersionCase{"NineAfterTen", "V1.9", "V1.10", 2}, VersionCase{"Older", "V1.00", "V1.10", 3},
                    VersionCase{"LongerFile", "V1.10a", "V1.10", 2}, VersionCase{"ShorterFile", "V1.1", "V1.10", 0},
                    VersionCase{"EmptyRack", "V1.10", "", 4}, VersionCase{"RackWithoutLetter", "V1.10", "1.10x", 4},
                    VersionCase{"FileWithoutLetter", "1.10", "V1.10", 4}),
    [](const testing::TestParamInfo<VersionCase>& param) { return std::string(param.param.name); });

// Build succeeds without any settings, but Connect has to fail. The setters refuse a host name, an
// IPv6 address, a null path, a path of 261 characters and a null wake-up interface; only the
// negative sign is checked, not the exact code.
TEST(RackConnection, WithoutItsSetUpNothingConnects)
{
    ModelFirmwareUpdate connection;
    EXPECT_EQ(connection.Build(), 0);
    EXPECT_EQ(connection.getConnectionState(), CONNECTION_STATE_NONE);
    EXPECT_LT(connection.Connect(), 0);
    EXPECT_LT(connection.setMyIPAddress("rack.local"), 0);
    EXPECT_LT(connection.setTargetIPAddress("::1"), 0);
    EXPECT_LT(connection.setFirmware(nullptr, MFU_DEVICE_TYPE_H_SERIES, "V1.00"), 0);
    EXPECT_LT(connection.setFirmware(std::string(261, 'p').c_str(), MFU_DEVICE_TYPE_H_SERIES, "V1.00"), 0);
    EXPECT_LT(connection.setWakeupInterface(nullptr, 0), 0);
}

// The state is set directly, so no rack is needed. The refused Connect must also leave the state
// at CONNECTED, and a state number of 5 is turned down.
TEST(RackConnection, ConnectWhileConnectedIsRefused)
{
    ModelFirmwareUpdate connection;
    EXPECT_EQ(connection.execStateTransition(CONNECTION_STATE_CONNECTED), 0);
    EXPECT_LT(connection.Connect(), 0);
    EXPECT_EQ(connection.getConnectionState(), CONNECTION_STATE_CONNECTED);
    EXPECT_LT(connection.execStateTransition(static_cast<CONNECTION_STATE>(5)), 0);
}

} // namespace
