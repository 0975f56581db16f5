#pragma once
// The reasons the project readers and writer give, shown after "Load operation not complete due
// to an error." or "Save operation not complete due to an error.".
namespace Hlvd {

constexpr char kDifferentKindOfData[] = "Different kind of data.";
constexpr char kInvalidDataStructure[] = "Invalid data structure.";
constexpr char kUnknownError[] = "Unknown error.";
constexpr char kVersionError[] = "Version error.";

} // namespace Hlvd
