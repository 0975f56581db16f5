/*
 * Holds the fixed message texts of the firmware-update dialog and turns version numbers and update
 * results into text for display. A message name is an index into kMessages, and messageRecord
 * returns a reference to the shared record behind it, while cancelSummary builds a new record
 * because its text depends on the outcome of the run. The version converters are pure functions of
 * their arguments. They bring file and device versions, which arrive in different forms, to one
 * display form.
 */
#include "ui/fwupdate_ui/FirmUpdateUI.h"

namespace {

using Box = FirmUpdateUI::MESSAGEBOX;
// The severity is the first field of each record, and cancelSummary chooses between two of these
// values at run time.
enum : u32 { kInformation = 0, kWarning = 1, kCritical = 2, kQuestion = 3 };

// Built once at start, in the order of the message table.
const Box MsgBox_FoundNewDevice{kInformation, QStringLiteral("NEW DEVICE FOUND"),
                                QStringLiteral("New updatable device found.")};
const Box MsgBox_UpdateFinished{kInformation, QStringLiteral("UPDATE COMPLETED"),
                                QStringLiteral("Firmware update successfully completed.")};
const Box MsgBox_UpdateFailed{kCritical, QStringLiteral("CAUTION"),
                              QStringLiteral("Firmware Update failed for device(s) .\n"
                                             "Check network connection and try again.")};
const Box MsgBox_NfuConmonErr{kCritical, QStringLiteral("FATAL ERROR"),
                              QStringLiteral("Orvik Control and Monitoring service not found.\n"
                                             "Make sure that the Orvik Controller is installed\n"
                                             "and the service is running.\n"
                                             "Then restart Halvard software.")};
const Box MsgBox_OrvikInterfaceSettingError{kCritical, QStringLiteral("CAUTION"),
                                            QStringLiteral("Orvik Network Setting Failed.\n"
                                                           "Check Orvik Interfaces and try again.")};
const Box MsgBox_FileLocationError{kCritical, QStringLiteral("FILE READ ERROR"),
                                   QStringLiteral("Cannot unpack the file.\n"
                                                  "File path may be too long.\n"
                                                  "Make sure that the file path is less than 260 characters.")};
const Box MsgBox_PermissionError{kCritical, QStringLiteral("FILE READ ERROR"),
                                 QStringLiteral("Cannot unpack the file.\n"
                                                "User directory cannot be edited.\n"
                                                "Make sure that edits to this directory are permitted.")};
const Box MsgBox_InvalidFile{kCritical, QStringLiteral("FILE READ ERROR"),
                             QStringLiteral("Invalid file.\n"
                                            "Select a valid file.")};
const Box MsgBox_FatalError{kCritical, QStringLiteral("FATAL ERROR"),
                            QStringLiteral("Unexpected error occurred.\n"
                                           "Please restart the Halvard software and try again.")};
const Box MsgBox_QuitConfirmation{kQuestion, QStringLiteral("CONFIRMATION"),
                                  QStringLiteral("Close ?\n"
                                                 "One or more devices have not been updated yet.")};
const Box MsgBox_ReSelectConfirmation{kQuestion, QStringLiteral("CONFIRMATION"),
                                      QStringLiteral("Select file ?\n"
                                                     "One or more devices have not been updated yet.")};
const Box MsgBox_CancelConfirmation{kQuestion, QStringLiteral("CONFIRMATION"),
                                    QStringLiteral("Cancel update ?\n"
                                                   "This will cancel the update of all waiting devices.")};
const Box MsgBox_CannotExit{kWarning, QStringLiteral("WARNING"),
                            QStringLiteral("Update in progress.\n"
                                           "Wait until update is completed.")};
const QString msgFileSelect = QStringLiteral("Choose a File to load");

// messageRecord uses the message name directly as the index, so this order must match the
// enumeration in FirmUpdateUI. A new message needs its entry at the same position here. An entry
// too many does not compile, but one too few leaves a null pointer at the end, which messageRecord
// would dereference.
const Box* const kMessages[FirmUpdateUI::kMessageCount] = {
    &MsgBox_FoundNewDevice,
    &MsgBox_UpdateFinished,
    &MsgBox_UpdateFailed,
    &MsgBox_NfuConmonErr,
    &MsgBox_OrvikInterfaceSettingError,
    &MsgBox_FileLocationError,
    &MsgBox_PermissionError,
    &MsgBox_InvalidFile,
    &MsgBox_FatalError,
    &MsgBox_QuitConfirmation,
    &MsgBox_ReSelectConfirmation,
    &MsgBox_CancelConfirmation,
    &MsgBox_CannotExit,
};

// Inserts a point `fromEnd` characters before the end; a position before the start counts from
// the end once more, and still before the start inserts nothing.
QString withPoint(QString text, int fromEnd)
{
    // With "105" and 2 the position is 3 - 2 = 1, giving "1.05".
    int position = text.size() - fromEnd;
    // With "5" and 2 the position is -1, then -1 + 1 = 0, giving ".5". An empty text stays at -2
    // and is returned unchanged.
    if (position < 0)
        position += text.size();
    if (position >= 0)
        text.insert(position, QLatin1Char('.'));
    return text;
}

// Numbers are written without zero padding, so major 1, minor 5 and bugfix 0 give "1.5.0".
QString versionText(const T_VERSION& version)
{
    return QStringLiteral("%1.%2.%3").arg(version.major).arg(version.minor).arg(version.bugfix);
}

} // namespace

// The three lists appear in a fixed order, each on its own line. With updated A and B, nothing
// cancelled and C failed, the text is "Firmware update cancelled.", then "Updated : A, B", then
// "Failed : C", and the record is critical because a device failed.
FirmUpdateUI::MESSAGEBOX FirmUpdateUI::cancelSummary(const QStringList& updated, const QStringList& cancelled,
                                                     const QStringList& failed)
{
    QString text = QStringLiteral("Firmware update cancelled.");
    const auto group = [&text](const char* heading, const QStringList& names) {
        // An empty list adds no line at all, so no heading stands without names.
        if (!names.isEmpty())
            text += QStringLiteral("\n") + QLatin1String(heading) + names.join(QStringLiteral(", "));
    };
    group("Updated : ", updated);
    group("Cancelled : ", cancelled);
    group("Failed : ", failed);
    return Box{failed.isEmpty() ? kInformation : kCritical, QStringLiteral("UPDATE CANCELLED"), text};
}

// The reference points to a record with static lifetime, so callers may keep it. A name at or past
// kMessageCount gets the fatal error record instead of reading beyond the table.
const FirmUpdateUI::MESSAGEBOX& FirmUpdateUI::messageRecord(MessageName name)
{
    return *kMessages[name < kMessageCount ? name : MsgFatalError];
}

const QString& FirmUpdateUI::fileSelectCaption()
{
    return msgFileSelect;
}

// File versions already carry their point, so only one trailing lower-case 'a' is dropped: "1.05a"
// becomes "1.05", and "1.05b" stays as it is.
QString FirmUpdateUI::convertDispModelVerFromFileVer(const QString& version)
{
    if (version.endsWith(QLatin1Char('a')))
        return version.left(version.size() - 1);
    return version;
}

// Device versions come without a point, and the last character decides where it goes so that two
// digits follow it. "105" and "105a" both become "1.05", while "105b" keeps its letter and becomes
// "1.05b".
QString FirmUpdateUI::convertDispModelVerFromDeviceVer(const QString& version)
{
    // back() must not be called on an empty string, so this test has to come first.
    if (version.isEmpty())
        return version;
    const QChar last = version.back();
    if (last.isDigit())
        return withPoint(version, 2);
    if (last == QLatin1Char('a'))
        return withPoint(version.left(version.size() - 1), 2);
    // The kept letter counts as one more character from the end: "105b" has four, 4 - 3 = 1, and
    // the point goes after the "1".
    return withPoint(version, 3);
}

// Versions 1.2.3 and 4.5.6 give "1.2.3 ,  4.5.6", software first.
QString FirmUpdateUI::convertDispOrvikVerFromDeviceVer(const T_VERSION& software, const T_VERSION& manfSoftware)
{
    return versionText(software) + QStringLiteral(" ,  ") + versionText(manfSoftware);
}
