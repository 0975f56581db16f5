#pragma once
// The wizard's temporary folder: the first of "rfl000000", "rfl000001", ... in base that does not
// exist yet, made private (mode 0700: it holds the served firmware copies and the log). Missing
// parents are not made. The path, or empty when no folder could be made; then *error (when given)
// holds the last mkdir's errno.
#include <string>

std::string makeWizardTempFolder(const std::string& base, int* error = nullptr);
