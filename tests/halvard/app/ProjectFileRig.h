#pragma once
// Project files in tests: the independent python3 reader and editor of ".hlvd" files
// (hlvd_file.py), the writer of older ".hlv" files (hlv_writer.py, xml.etree.ElementTree), and
// what loading may cost.
#include "app/HlvdStatus.h"

#include <QJsonObject>
#include <QString>
#include <string>
#include <vector>

namespace apptest {

// The summary hlvd_file.py reads from a project file; an empty object when it refuses the file
// (why() then tells).
QJsonObject readProject(const std::string& path, std::string* why = nullptr);
// Writes `in` changed by the edits (hlvd_file.py's "name=value" forms) to `out`.
bool editProject(const std::string& in, const std::string& out, const std::vector<std::string>& edits,
                 std::string* why = nullptr);
// Writes an older project file from hlv_writer.py's JSON description.
bool writeOlderProject(const std::string& out, const std::string& specJson, std::string* why = nullptr);

// The process's peak resident memory so far, in KiB.
long peakResidentKib();

} // namespace apptest
