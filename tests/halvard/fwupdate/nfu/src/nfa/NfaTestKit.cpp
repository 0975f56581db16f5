/*
 * Brings up the task layer once per process, whichever test asks first, and prepares paths for the
 * engine's tests.
 */
#include "NfaTestKit.h"

#include "OSWRAP/oswrap.h"
#include "TestPaths.h"

#include <clocale>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>

namespace nfatest {

void startTaskLayer()
{
    static std::once_flag once;
    std::call_once(once, [] { ASSERT_EQ(oswrap_init(), OSWRAP_E_OK); });
}

std::wstring wide(const std::string& text)
{
    // Paths may hold non-ASCII characters; CTest passes no locale.
    std::setlocale(LC_ALL, "C.UTF-8");
    // UTF-8 never decodes to more characters than bytes, so this size suffices; an invalid
    // sequence gives an empty string.
    std::wstring out(text.size() + 1, L'\0');
    size_t length = std::mbstowcs(&out[0], text.c_str(), out.size());
    out.resize(length == static_cast<size_t>(-1) ? 0 : length);
    return out;
}

std::string ovkWriterScript()
{
    return testsupport::sourcePath("tests/halvard/fwupdate/nfu/src/nfa/ovk_writer.py");
}

} // namespace nfatest
