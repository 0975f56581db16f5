// The IP address dialog against real rack memories, a Tarn-A and a Kovar-A mounted in the
// document: entries checked as octets in every mode and in the order of the rules, good ones
// written with context 1 and read back, and the refusals of the Kovar-A's memory (workgroup
// manager, not connected).
#include "DialogTestKit.h"
#include "KLIB/klib_status.h"
#include "ModalScript.h"
#include "QtWidgetTestLoop.h"

#include "dialogs/IpAddrDlg.h"

#include <QDialogButtonBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <tuple>

using dialogtest::child;
using qttest::ModalAnswerer;

namespace {

// Slots count from 0, while the window title counts from 1: slot 5 opens as "IP Address #6".
constexpr u32 kTarnSlot = 0;
constexpr u32 kKovarSlot = 5;
// What aboutToAccept returns under a workgroup manager. It differs from KLIB_E_FAIL_S32, the
// result of a write that could not be stored, so the tests can tell the two refusals apart.
constexpr kerr_t kWorkgroupRefusal = static_cast<kerr_t>(0x80030401u);

const QString kConnectionState = QStringLiteral("/DevState/devstate:0/ConnectionState:0");
// The two racks take their checked button from different parameters: the Tarn-A from this current
// mode, the Kovar-A from the next mode below. A test has to write the one that belongs to its
// slot.
const QString kCurrentMode = QStringLiteral("/Current/Dev:0/CurrIPSelectMode:0");
const QString kNextMode = QStringLiteral("/Current/Dev:0/NextIPSelectMode:0");
// The group index 0, 1, 2 means address, mask, gateway here, in the field prefixes below and in
// the helpers that take a group. The two arrays must keep the same order, or a field would be
// compared with another group's parameter.
const char* const kGroups[] = {"NextIPAddress", "NextSubnetMask", "NextDefaultGateway"};
const char* const kFieldPrefixes[] = {"m_ipOct", "m_subOct", "m_gwOct"};

// Field names count octets from 1 while the parameters count from 0: group 2, octet 3 is the
// widget "m_gwOct4" but the parameter "NextDefaultGateway:3".
QLineEdit* field(QWidget* dialog, int group, int octet)
{
    return dialog->findChild<QLineEdit*>(QString::fromLatin1(kFieldPrefixes[group]) + QString::number(octet + 1));
}

// Types "a.b.c.d" into the four fields of a group, as the user does; parts may be empty.
void type(QWidget* dialog, int group, const char* dotted)
{
    // split keeps empty parts, so ".168.0.10" still yields four parts with the first one empty,
    // and "..." yields four empty ones.
    const QStringList parts = QString::fromLatin1(dotted).split(QLatin1Char('.'));
    for (int octet = 0; octet < 4; ++octet) {
        QLineEdit* edit = field(dialog, group, octet);
        // The old text is selected and deleted first, otherwise the new digits would be added to
        // what the field already shows. The key clicks then pass through the field's validator, as
        // a user's would.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, octet < parts.size() ? parts[octet] : QString());
    }
}

// Puts "a.b.c.d" into the four fields of a group: typed where the validator takes it, else as
// the field would hold it from elsewhere.
void enter(QWidget* dialog, int group, const char* dotted)
{
    // Typing comes first so that the validator has its say; setText, which a validator does not
    // block, only fills in what typing could not. For "-1" the validator, whose lower bound is 0,
    // drops the minus sign and leaves "1", so the loop sets "-1" directly. The text needs three
    // dots here, because parts is indexed without the length check that type() has.
    type(dialog, group, dotted);
    const QStringList parts = QString::fromLatin1(dotted).split(QLatin1Char('.'));
    for (int octet = 0; octet < 4; ++octet) {
        QLineEdit* edit = field(dialog, group, octet);
        if (edit->text() != parts[octet])
            edit->setText(parts[octet]);
    }
}

QPushButton* okButton(QWidget* dialog)
{
    return child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok);
}

// One set of typed entries with the expected reaction. The dialog reports one problem at a time,
// so a row names a single message and a single field even when several of its entries are wrong.
struct Entry {
    const char* name;
    const char* address; // "a.b.c.d", a part as the field holds it
    const char* mask;
    const char* gateway;
    const char* message; // null: accepted
    const char* focus;   // the field to correct
    // Rows that leave the mode out run in manual mode, where the dialog also checks how address,
    // mask and gateway fit together. In the other modes only the single octets are checked.
    int mode = IpAddrDlg::kStaticManualMode;
};

std::ostream& operator<<(std::ostream& out, const Entry& e)
{
    return out << e.name;
}

const char* const kBadAddress = "Invalid IP Address.";
const char* const kBadMask = "Invalid Subnet Mask.";
const char* const kBadGateway = "Invalid Gateway Address.";

const Entry kEntries[] = {
    {"FirstOctetEmpty", ".168.0.10", "255.255.255.0", "192.168.0.1", kBadAddress, "m_ipOct1"},
    {"Loopback", "127.0.0.1", "255.0.0.0", "127.0.0.2", kBadAddress, "m_ipOct1"},
    {"Multicast", "224.0.0.1", "255.255.255.0", "192.168.0.1", kBadAddress, "m_ipOct1"},
    {"Reserved", "250.1.1.1", "255.0.0.0", "250.1.1.2", kBadAddress, "m_ipOct1"},
    {"AddressCheckedBeforeGateway", "127.0.0.1", "255.255.255.0", "0.0.0.1", kBadAddress, "m_ipOct1"},
    {"GatewayFirstOctetZero", "192.168.0.10", "255.255.255.0", "0.168.0.1", kBadGateway, "m_gwOct1"},
    {"AddressOctetEmpty", "192.168..10", "255.255.255.0", "192.168.0.1", kBadAddress, "m_ipOct3"},
    {"MaskOctetEmpty", "192.168.0.10", "255..255.0", "192.168.0.1", kBadMask, "m_subOct2"},
    {"GatewayOctetEmpty", "192.168.0.10", "255.255.255.0", "192.168.0.", kBadGateway, "m_gwOct4"},
    {"MaskWithAHole", "192.168.0.10", "255.255.0.255", "192.168.0.1", kBadMask, "m_subOct1"},
    {"MaskZero", "192.168.0.10", "0.0.0.0", "192.168.0.1", kBadMask, "m_subOct1"},
    {"MaskOfAllOnes", "192.168.0.10", "255.255.255.255", "192.168.0.1", kBadAddress, "m_ipOct1"},
    {"MaskOfThirtyOneBits", "192.168.0.10", "255.255.255.254", "192.168.0.11", kBadAddress, "m_ipOct1"},
    {"NetworkAddress", "192.168.0.0", "255.255.255.0", "192.168.0.1", kBadAddress, "m_ipOct1"},
    {"BroadcastAddress", "192.168.0.255", "255.255.255.0", "192.168.0.1", kBadAddress, "m_ipOct1"},
    {"GatewayIsTheAddress", "192.168.0.10", "255.255.255.0", "192.168.0.10", kBadGateway, "m_gwOct1"},
    {"GatewayInAnotherSubnet", "192.168.0.10", "255.255.255.0", "192.168.1.1", kBadGateway, "m_gwOct1"},
    {"GatewayIsTheNetwork", "192.168.0.10", "255.255.255.0", "192.168.0.0", kBadGateway, "m_gwOct1"},
    {"GatewayIsTheBroadcast", "192.168.0.10", "255.255.255.0", "192.168.0.255", kBadGateway, "m_gwOct1"},
    {"Good", "192.168.0.10", "255.255.255.0", "192.168.0.1", nullptr, nullptr},
    {"GoodSixteenBits", "172.16.5.4", "255.255.0.0", "172.16.200.1", nullptr, nullptr},
    {"GoodThirtyBits", "10.20.30.41", "255.255.255.252", "10.20.30.42", nullptr, nullptr},
    // Every field holds an octet, in every mode: one to three digits up to 255. Anything else,
    // however it came into the field (the validator keeps "300", "999" and "+7" as typed), is
    // refused with its group's warning; what is written is what was checked.
    {"AddressOctetAbove255_Dhcp", "192.168.0.300", "255.255.255.0", "192.168.0.1", kBadAddress, "m_ipOct4", 1},
    {"MaskOctet256_AutoIp", "192.168.0.10", "255.255.255.256", "192.168.0.1", kBadMask, "m_subOct4", 0},
    {"GatewayOctet999_StaticAuto", "192.168.0.10", "255.255.255.0", "999.168.0.1", kBadGateway, "m_gwOct1", 2},
    {"AddressOctetWithPlus_Dhcp", "192.+7.0.10", "255.255.255.0", "192.168.0.1", kBadAddress, "m_ipOct2", 1},
    {"MaskOctetNegative_Dhcp", "192.168.0.10", "-1.255.255.0", "192.168.0.1", kBadMask, "m_subOct1", 1},
    {"GatewayOctetEmpty_StaticAuto", "192.168.0.10", "255.255.255.0", "192.168..1", kBadGateway, "m_gwOct3", 2},
    {"EveryFieldEmpty_StaticAuto", "...", "...", "...", kBadAddress, "m_ipOct1", 2},
    {"AddressOctetAbove255_Manual", "192.168.0.300", "255.255.255.0", "192.168.0.1", kBadAddress, "m_ipOct4", 3},
    {"FirstOctetAbove255_Manual", "300.1.1.5", "255.0.0.0", "44.1.1.1", kBadAddress, "m_ipOct1", 3},
    {"MaskOctet256_Manual", "192.168.0.10", "255.255.255.256", "192.168.0.1", kBadMask, "m_subOct4", 3},
    {"GatewayOctet999_Manual", "192.168.0.10", "255.255.255.0", "192.168.0.999", kBadGateway, "m_gwOct4", 3},
    {"GatewayFirstOctet256_Manual", "192.168.0.10", "255.255.255.0", "256.168.0.1", kBadGateway, "m_gwOct1", 3},
    {"AddressOctetWithPlus_Manual", "192.168.+7.10", "255.255.255.0", "192.168.0.1", kBadAddress, "m_ipOct3", 3},
    {"MaskOctetNegative_Manual", "192.168.0.10", "255.-1.255.0", "192.168.0.1", kBadMask, "m_subOct2", 3},
    {"ZeroAnd255_AutoIp", "0.0.0.0", "255.255.255.255", "255.0.0.0", nullptr, nullptr, 0},
    {"ZeroAnd255_Manual", "10.0.0.255", "255.0.0.0", "10.255.0.0", nullptr, nullptr, 3},
};

// Indexed by the mode number as it is stored in the parameters, so the order is fixed: mode 1 is
// the DHCP button and mode 3 the manual one.
const char* const kModeButtons[] = {"m_btnLinkLocal", "m_btnDhcp", "m_btnIpUnitId", "m_btnIpManual"};

// What the user saw after pressing OK.
struct Outcome {
    // Neither Rejected (0) nor Accepted (1), so an outcome whose dialog never ran matches no
    // expectation.
    int result = -1; // exec's
    bool stayedOpen = false;
    QString focus;
    std::vector<ModalAnswerer::Prompt> prompts;
};

class IpAddress : public dialogtest::DocumentTest {
protected:
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test works on a
    // rack that failed to mount. Slot 2 is not mounted here, and AnEmptySlotDoesNotOpen relies on
    // that.
    void SetUp() override
    {
        DocumentTest::SetUp();
        ASSERT_EQ(document->mount(kTarnSlot, 1), 0);
        ASSERT_EQ(document->mount(kKovarSlot, 6), 0);
    }

    // The Kovar-A's memory takes user writes only from a connected rack.
    void connectKovar() { dialogtest::writeAsRack(*document, kKovarSlot, kConnectionState, KVariant(2)); }

    // The rack's settings as its connection reports them.
    void reportNext(u32 slot, int mode, const char* address, const char* mask, const char* gateway)
    {
        // These writes go in as the rack and not as the user, so they set up the starting values
        // without passing through the dialog. Each dotted text needs four parts, since they are
        // indexed without a check.
        dialogtest::writeAsRack(*document, slot, kNextMode, KVariant(mode));
        const char* const values[] = {address, mask, gateway};
        for (int group = 0; group < 3; ++group) {
            const QStringList parts = QString::fromLatin1(values[group]).split(QLatin1Char('.'));
            for (int octet = 0; octet < 4; ++octet)
                dialogtest::writeAsRack(*document, slot, octetAddress(group, octet), KVariant(parts[octet].toInt()));
        }
    }

    // Group 1, octet 3 gives "/Current/Dev:0/NextSubnetMask:3".
    static QString octetAddress(int group, int octet)
    {
        return QStringLiteral("/Current/Dev:0/%1:%2").arg(QString::fromLatin1(kGroups[group])).arg(octet);
    }

    // "a.b.c.d" of one group of Next parameters.
    QString next(u32 slot, int group)
    {
        // The octets are read as numbers and printed without leading zeros, so a table entry can
        // be compared as text only if it is written the same way.
        QStringList parts;
        for (int octet = 0; octet < 4; ++octet)
            parts.append(QString::number(apptest::readInt(*document, slot, octetAddress(group, octet))));
        return parts.join(QLatin1Char('.'));
    }

    // The mode and the twelve octets together. Comparing this list before and after a refusal also
    // catches a partial write, such as a stored address with an unchanged mask.
    QStringList allNext(u32 slot)
    {
        return {QString::number(apptest::readInt(*document, slot, kNextMode)), next(slot, 0), next(slot, 1),
                next(slot, 2)};
    }

    // Opens the dialog as the main window does, lets the user act, presses OK, and closes the
    // dialog when it stayed open.
    Outcome pressOk(u32 slot, const std::function<void(IpAddrDlg&)>& user)
    {
        // The order matters: exec() blocks until the dialog closes, so the box answer and the
        // script step have to be in place before it starts. The script then acts from inside the
        // dialog's own event loop.
        Outcome outcome;
        IpAddrDlg dialog;
        EXPECT_GE(dialog.init(document.get(), slot), 0);
        ModalAnswerer boxes;
        boxes.queue(QMessageBox::Ok);
        qttest::ModalScript script;
        script.then(QStringLiteral("IpAddrDlg"), [&](QWidget*) {
            user(dialog);
            // The click returns only after the OK handling has run, including a message box and
            // its answer. Visibility right afterwards therefore tells whether the dialog accepted
            // or stayed open.
            QTest::mouseClick(okButton(&dialog), Qt::LeftButton);
            outcome.stayedOpen = dialog.isVisible();
            // Right after a message box the dialog is not active again: its focus widget tells.
            if (QWidget* focus = dialog.focusWidget())
                outcome.focus = focus->objectName();
            // Without this, exec() would not return after a refusal. It also means that a refused
            // OK shows up as result Rejected; stayedOpen is what tells it from a dialog that
            // closed by itself.
            if (outcome.stayedOpen)
                dialog.reject();
        });
        outcome.result = dialog.exec();
        EXPECT_TRUE(script.finished());
        outcome.prompts = boxes.prompts();
        return outcome;
    }

    // The one message box the user saw.
    static void expectBox(const Outcome& outcome, const char* title, const char* text, QMessageBox::Icon icon,
                          bool parented)
    {
        // The size is asserted before the first prompt is indexed. A fatal failure leaves only
        // this helper, so the calling test goes on with its remaining checks.
        ASSERT_EQ(outcome.prompts.size(), 1u);
        EXPECT_EQ(outcome.prompts[0].title, QString::fromLatin1(title));
        EXPECT_EQ(outcome.prompts[0].text, QString::fromLatin1(text));
        EXPECT_EQ(outcome.prompts[0].icon, icon);
        EXPECT_EQ(outcome.prompts[0].parented, parented);
    }

    // What OK reports, the dialog opened afresh.
    kerr_t resultOfOk(u32 slot)
    {
        // Calls the OK handling directly, because exec() can report only Accepted or Rejected and
        // not the error code behind a refusal. The new dialog loads the stored settings, so the
        // code belongs to those and not to anything typed earlier. The queued answer is for the
        // message box that a refusal shows.
        IpAddrDlg dialog;
        EXPECT_EQ(dialog.init(document.get(), slot), 0);
        ModalAnswerer boxes;
        boxes.queue(QMessageBox::Ok);
        return dialog.aboutToAccept();
    }
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one IpAddress already has.
class TypedEntries : public IpAddress, public testing::WithParamInterface<std::tuple<Entry, u32>> {};

TEST_P(TypedEntries, AreCheckedInOrderAndWrittenOnlyWhenGood)
{
    const Entry& entry = std::get<0>(GetParam());
    const u32 slot = std::get<1>(GetParam());
    if (slot == kKovarSlot)
        connectKovar();
    else // the Tarn-A shows the mode it runs with, which the user cannot change
        dialogtest::writeAsRack(*document, slot, kCurrentMode, KVariant(entry.mode));
    // Taken after the rack's own writes and before the dialog opens, so any difference later comes
    // from the dialog.
    const QStringList before = allNext(slot);

    const Outcome outcome = pressOk(slot, [&](IpAddrDlg& dialog) {
        auto* mode = child<QRadioButton>(&dialog, kModeButtons[entry.mode]);
        if (slot == kKovarSlot)
            dialogtest::clickRadio(mode);
        // Checked before typing, because the mode decides which rules apply. On the Tarn-A nothing
        // is clicked, so this shows that the dialog took the mode from the current-mode parameter.
        // A failure leaves only this lambda, and OK is still pressed.
        ASSERT_TRUE(mode->isChecked());
        enter(&dialog, 0, entry.address);
        enter(&dialog, 1, entry.mask);
        enter(&dialog, 2, entry.gateway);
    });

    // A refused entry needs all of these: one warning, the dialog still open, the focus on the
    // field to correct, and nothing stored. Focus matters because the message names only the
    // group, not the octet.
    if (entry.message != nullptr) {
        expectBox(outcome, "IP Address", entry.message, QMessageBox::Warning, false);
        EXPECT_TRUE(outcome.stayedOpen);
        EXPECT_EQ(outcome.focus, QString::fromLatin1(entry.focus));
        EXPECT_EQ(allNext(slot), before);
        return;
    }
    EXPECT_TRUE(outcome.prompts.empty());
    EXPECT_FALSE(outcome.stayedOpen);
    EXPECT_EQ(outcome.result, QDialog::Accepted);
    // Compared with the typed text itself, so a value that was altered between check and write
    // would show here.
    EXPECT_EQ(next(slot, 0), QString::fromLatin1(entry.address));
    EXPECT_EQ(next(slot, 1), QString::fromLatin1(entry.mask));
    EXPECT_EQ(next(slot, 2), QString::fromLatin1(entry.gateway));
    // Only the Kovar-A's mode is the dialog's to write.
    EXPECT_EQ(apptest::readInt(*document, slot, kNextMode), slot == kKovarSlot ? entry.mode : 0);
}

// Combine runs every entry against both racks, so the entry checks have to be the same for the two
// models. The slot suffix keeps the names unique, as GoogleTest requires: "Loopback_TarnA" and
// "Loopback_KovarA".
INSTANTIATE_TEST_SUITE_P(Racks, TypedEntries,
                         testing::Combine(testing::ValuesIn(kEntries), testing::Values(kTarnSlot, kKovarSlot)),
                         [](const testing::TestParamInfo<std::tuple<Entry, u32>>& tested) {
                             return std::string(std::get<0>(tested.param).name) +
                                    (std::get<1>(tested.param) == kKovarSlot ? "_KovarA" : "_TarnA");
                         });

TEST_F(IpAddress, OpensWithTheRacksSettingsInItsTitledWindow)
{
    connectKovar();
    // Address, mask and gateway differ from each other and from the zero defaults, so a group that
    // was left unread or swapped with another shows up in the fields.
    reportNext(kKovarSlot, 1, "10.1.2.3", "255.255.0.0", "10.1.0.1");
    IpAddrDlg dialog;
    ASSERT_EQ(dialog.init(document.get(), kKovarSlot), 0);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("IP Address #6"));
    EXPECT_EQ(dialog.size(), QSize(537, 360));
    const Qt::WindowFlags flags = dialog.windowFlags();
    // The three hints are combined into one mask, so a single one of them being set fails the
    // check.
    EXPECT_FALSE(flags &
                 (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint));
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    EXPECT_TRUE(child<QRadioButton>(&dialog, "m_btnDhcp")->isChecked());
    for (const char* name : {"m_btnLinkLocal", "m_btnDhcp", "m_btnIpUnitId", "m_btnIpManual"})
        EXPECT_TRUE(child<QRadioButton>(&dialog, name)->isEnabled()) << name;
    const char* const shown[] = {"10.1.2.3", "255.255.0.0", "10.1.0.1"};
    for (int group = 0; group < 3; ++group) {
        QStringList parts;
        for (int octet = 0; octet < 4; ++octet) {
            QLineEdit* edit = field(&dialog, group, octet);
            parts.append(edit->text());
            const auto* validator = qobject_cast<const QIntValidator*>(edit->validator());
            ASSERT_NE(validator, nullptr);
            EXPECT_EQ(validator->bottom(), 0);
            EXPECT_EQ(validator->top(), 255);
        }
        EXPECT_EQ(parts.join(QLatin1Char('.')), QString::fromLatin1(shown[group]));
    }
    EXPECT_EQ(child<QLabel>(&dialog, "m_noteLabel")->text(),
              QStringLiteral("To enable this setting,\n Please restart the target device in Static IP (Manual) mode."));
    // A dialog that has been initialised once refuses a second init, even with the same document
    // and slot.
    EXPECT_EQ(dialog.init(document.get(), kKovarSlot), KLIB_E_FAIL_S32);
}

TEST_F(IpAddress, AnEmptySlotDoesNotOpen)
{
    IpAddrDlg dialog;
    EXPECT_EQ(dialog.init(document.get(), 2), KLIB_E_FAIL_S32);
    // A fresh dialog, so that the failure can come only from the null document and not from the
    // earlier init call.
    IpAddrDlg without;
    EXPECT_EQ(without.init(nullptr, 0), KLIB_E_FAIL_S32);
}

TEST_F(IpAddress, ATarnAShowsItsCurrentModeAndWritesOnlyTheAddresses)
{
    dialogtest::writeAsRack(*document, kTarnSlot, kCurrentMode, KVariant(1));
    const Outcome outcome = pressOk(kTarnSlot, [&](IpAddrDlg& dialog) {
        for (const char* name : {"m_btnLinkLocal", "m_btnIpUnitId", "m_btnIpManual"})
            EXPECT_FALSE(child<QRadioButton>(&dialog, name)->isEnabled()) << name;
        EXPECT_TRUE(child<QRadioButton>(&dialog, "m_btnDhcp")->isEnabled());
        EXPECT_TRUE(child<QRadioButton>(&dialog, "m_btnDhcp")->isChecked());
        // No checks outside "Static IP (Manual)".
        type(&dialog, 0, "127.0.0.1");
        type(&dialog, 1, "255.0.255.0");
    });
    EXPECT_EQ(outcome.result, QDialog::Accepted);
    EXPECT_TRUE(outcome.prompts.empty());
    // The leading "0" is the next mode, left alone although the dialog showed mode 1. The gateway
    // was not typed and keeps its zeros.
    EXPECT_EQ(allNext(kTarnSlot), QStringList({"0", "127.0.0.1", "255.0.255.0", "0.0.0.0"}));
}

TEST_F(IpAddress, UnderAWorkgroupManagerTheKovarAIsRefusedAndNothingChanges)
{
    // The rack is connected and the entries are those of the "Good" row, so neither the connection
    // nor the entry checks can cause the refusal; only the run mode "WGM" is left.
    connectKovar();
    dialogtest::writeTextAsRack(*document, kKovarSlot, QStringLiteral("/DevInfo/devstatus:0/runmode:0"), "WGM");
    reportNext(kKovarSlot, 1, "10.1.2.3", "255.255.0.0", "10.1.0.1");
    const QStringList before = allNext(kKovarSlot);
    const Outcome outcome = pressOk(kKovarSlot, [&](IpAddrDlg& dialog) {
        dialogtest::clickRadio(child<QRadioButton>(&dialog, "m_btnIpManual"));
        type(&dialog, 0, "192.168.0.10");
        type(&dialog, 1, "255.255.255.0");
        type(&dialog, 2, "192.168.0.1");
    });
    // Unlike the dialog's warnings, this box is an information box and has a parent.
    expectBox(outcome, "Confirmation", "Access denied by\n Workgroup Manager", QMessageBox::Information, true);
    EXPECT_TRUE(outcome.stayedOpen);
    EXPECT_EQ(allNext(kKovarSlot), before);
    EXPECT_EQ(resultOfOk(kKovarSlot), kWorkgroupRefusal);
}

// A rack and the connection state in which its memory turns user writes down.
struct Refusal {
    const char* name;
    u32 slot;
    int connectionState;
};

std::ostream& operator<<(std::ostream& out, const Refusal& r)
{
    return out << r.name;
}

class RefusedWrites : public IpAddress, public testing::WithParamInterface<Refusal> {};

// A refused write is no success: the user is told, and the dialog stays open.
TEST_P(RefusedWrites, AreReportedAndKeepTheDialogOpen)
{
    const Refusal& refusal = GetParam();
    // Only the address is typed and the mask stays at zero. Manual mode would stop at that mask
    // with "Invalid Subnet Mask.", so the expected message also shows that the entries passed and
    // the write itself failed.
    dialogtest::writeAsRack(*document, refusal.slot, kConnectionState, KVariant(refusal.connectionState));
    const QStringList before = allNext(refusal.slot);
    const Outcome outcome = pressOk(refusal.slot, [&](IpAddrDlg& dialog) { type(&dialog, 0, "10.9.8.7"); });
    expectBox(outcome, "IP Address", "The IP settings could not be stored.", QMessageBox::Warning, false);
    EXPECT_TRUE(outcome.stayedOpen);
    // Rejected comes from pressOk closing the dialog that stayed open, not from the OK button.
    EXPECT_EQ(outcome.result, QDialog::Rejected);
    EXPECT_EQ(allNext(refusal.slot), before);
    EXPECT_EQ(resultOfOk(refusal.slot), KLIB_E_FAIL_S32);
}

// For the Kovar-A, states 0 and 1 both refuse, and connectKovar's 2 is what lets writes through.
// The Tarn-A needs no connection to be written: its other tests store addresses without setting a
// state, but state 1 blocks it too.
INSTANTIATE_TEST_SUITE_P(Racks, RefusedWrites,
                         testing::Values(Refusal{"KovarANotConnected", kKovarSlot, 0},
                                         Refusal{"KovarAConnecting", kKovarSlot, 1},
                                         Refusal{"TarnAConnecting", kTarnSlot, 1}),
                         [](const testing::TestParamInfo<Refusal>& tested) { return tested.param.name; });

} // namespace
