// The Windows seams of the system calls: the current directory read in full, past 260 characters
// and with Cyrillic names, as UTF-8; the wave file's path delimiter; the wall time.
#include "platform/win32/Win32Api.h"
#include "platform/SystemBackend.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Seven levels of 40 characters below the temporary folder: about 300 in all, past the narrow
// call's 260. Made and read with the wide calls themselves, which take such paths.
class CurrentDirectory : public testing::Test {
protected:
    void SetUp() override {
        before_ = WideCurrentDirectory();
        wchar_t temp[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH + 1, temp);
        std::wstring path = std::wstring(temp) + L"трелькин-каталог";
        levels_.push_back(path);
        for (int level = 0; level < 7; ++level) levels_.push_back(path += L"\\будильник-" + std::wstring(30, L'ч'));
        for (const std::wstring& level : levels_) CreateDirectoryW(level.c_str(), nullptr);
        ASSERT_TRUE(SetCurrentDirectoryW(levels_.back().c_str()));
    }
    void TearDown() override {
        SetCurrentDirectoryW(before_.c_str());
        for (auto level = levels_.rbegin(); level != levels_.rend(); ++level) RemoveDirectoryW(level->c_str());
    }
    static std::wstring WideCurrentDirectory() {
        std::wstring text(GetCurrentDirectoryW(0, nullptr), L'\0');
        text.resize(GetCurrentDirectoryW(static_cast<DWORD>(text.size()), text.data()));
        return text;
    }
    std::wstring before_;
    std::vector<std::wstring> levels_;
};

TEST_F(CurrentDirectory, IsReadInFullAsUtf8PastTwoHundredAndSixtyCharacters) {
    const std::optional<std::string> directory = ::CurrentDirectory();
    ASSERT_TRUE(directory);
    EXPECT_GT(WideCurrentDirectory().size(), 260u);
    EXPECT_EQ(*directory, Narrow(levels_.back()));
    EXPECT_NE(directory->find("трелькин-каталог\\будильник-"), std::string::npos);
}

TEST(PathDelimiter, IsTheBackslash) { EXPECT_STREQ(kPathDelimiter, "\\"); }

TEST(WallTime, IsTheSystemsLocalTime) {
    SYSTEMTIME before{}, after{};
    ::GetLocalTime(&before);
    const WallTime now = LocalWallTime();
    ::GetLocalTime(&after);
    const auto seconds = [](int h, int m, int s) { return (h * 60 + m) * 60 + s; };
    const int from = seconds(before.wHour, before.wMinute, before.wSecond);
    const int to = seconds(after.wHour, after.wMinute, after.wSecond);
    if (to < from) GTEST_SKIP() << "read across midnight";
    EXPECT_GE(seconds(now.hour, now.minute, now.second), from);
    EXPECT_LE(seconds(now.hour, now.minute, now.second), to);
}

}  // namespace
