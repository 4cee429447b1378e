// One worker copies from a CD or DVD drive on Windows; FERRULE_COPY_WORKERS decides when it holds a
// number from 1 to 64. tests/windows/run_unit.sh makes a CD-ROM drive of a folder in the Wine
// prefix and names it in FERRULE_TEST_CD_DRIVE.
#include "platform/copy_workers.h"

#include <windows.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace
{
// Sets FERRULE_COPY_WORKERS for the length of a scope (an empty value unsets it), then puts the
// earlier value back.
class WorkersVariable
{
public:
    explicit WorkersVariable(const std::string& value)
    {
        const char* earlier = std::getenv("FERRULE_COPY_WORKERS");
        m_had = earlier != nullptr;
        m_earlier = m_had ? earlier : "";
        Set(value);
    }
    ~WorkersVariable() { Set(m_had ? m_earlier : ""); }

private:
    static void Set(const std::string& value) { _putenv_s("FERRULE_COPY_WORKERS", value.c_str()); }
    bool m_had;
    std::string m_earlier;
};
} // namespace

TEST(CopyWorkersOnWindows, ACdDriveGetsOneWorker)
{
    const char* drive = std::getenv("FERRULE_TEST_CD_DRIVE");
    if (drive == nullptr)
        GTEST_SKIP() << "FERRULE_TEST_CD_DRIVE names no CD-ROM drive (tests/windows/run_unit.sh makes one)";
    const std::string root = std::string(drive) + "/";
    const std::wstring wideRoot(root.begin(), root.end());
    ASSERT_EQ(GetDriveTypeW(wideRoot.c_str()), static_cast<UINT>(DRIVE_CDROM)) << root;
    const WorkersVariable unset("");
    EXPECT_EQ(platform::CopyWorkersFor(root), 1u);
    EXPECT_EQ(platform::CopyWorkersFor(root + "setup/files"), 1u);
}

TEST(CopyWorkersOnWindows, TheVariableDecidesWhenItHoldsACount)
{
    const char* drive = std::getenv("FERRULE_TEST_CD_DRIVE");
    const std::string cd = drive != nullptr ? std::string(drive) + "/" : std::string("C:/");
    const struct
    {
        const char* value;
        std::size_t workers; // 0: not the variable's, what the drive gives
    } cases[] = {{"3", 3}, {"64", 64}, {"1", 1}, {"0", 0}, {"65", 0}, {"4x", 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        const WorkersVariable set(c.value);
        EXPECT_EQ(platform::CopyWorkersFromEnvironment(), c.workers);
        if (c.workers != 0)
        {
            EXPECT_EQ(platform::CopyWorkersFor(cd), c.workers);
        }
    }
}
