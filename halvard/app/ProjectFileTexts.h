#pragma once
// The reasons the project readers and writer give, shown after "Load operation not complete due
// to an error." or "Save operation not complete due to an error.".
#include <QString>
#include <cerrno>

namespace Hlvd {

constexpr char kDifferentKindOfData[] = "Different kind of data.";
constexpr char kInvalidDataStructure[] = "Invalid data structure.";
constexpr char kUnknownError[] = "Unknown error.";
constexpr char kVersionError[] = "Version error.";
constexpr char kNotARegularFile[] = "Not a regular file.";

// Why a file could not be opened, read or saved, from the system's error number. The file-system
// wrapper refuses to read a FIFO, socket or device, and a save to replace one, with ENXIO (a FIFO
// would hold the reader until a writer came), which the system would word as "No such device or
// address".
inline QString fileFailureText(int systemError)
{
    return systemError == ENXIO ? QString::fromLatin1(kNotARegularFile) : qt_error_string(systemError);
}

} // namespace Hlvd
