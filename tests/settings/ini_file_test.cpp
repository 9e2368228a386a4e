#include "settings/ini_file.h"

#include <gtest/gtest.h>

#include "test_support/temp_dir.h"

namespace snipwell {
namespace {

TEST(IniFileTest, LeadingNumberRule) {
    const struct {
        const char* text;
        std::int32_t expected;
    } cases[] = {
        {"12", 12},       {"12abc", 12},    {" 7", 7},         {"-3", -3},
        {"+5", 5},        {"", 0},          {"abc", 0},         {"-", 0},
        {"0x10", 0},      {"4294967295", -1}, {"4294967306", 10}, {"\t42 ", 42},
    };
    for (const auto& c : cases) EXPECT_EQ(IniFile::ParseLeadingInt(c.text), c.expected) << c.text;
}

TEST(IniFileTest, NamesCompareWithoutCaseAndBothLineEndsAreRead) {
    test::TempDir dir;
    dir.Write("a.ini", "[output]\r\nlength = 90 \r\n[Mp3]\nLAMEBITS=3\n");
    IniFile ini;
    ASSERT_TRUE(ini.Load(dir / "a.ini"));
    EXPECT_EQ(ini.GetInt("OUTPUT", "Length", 60), 90);
    EXPECT_EQ(ini.GetInt("MP3", "LameBits", 11), 3);
    EXPECT_EQ(ini.GetInt("MP3", "Freq", 7), 7);        // missing key
    EXPECT_EQ(ini.GetInt("NOPE", "Length", 60), 60);   // missing section
    EXPECT_EQ(ini.Get("OUTPUT", "length").value(), "90");
}

TEST(IniFileTest, UpdateKeepsEveryOtherLineAndTheFilesLineEnd) {
    test::TempDir dir;
    const std::string original =
        "; settings\r\n[OUTPUT]\r\nLENGTH=5\r\nColour=blue\r\n\r\n[Other]\r\nx=1\r\n";
    dir.Write("a.ini", original);
    IniFile ini;
    ASSERT_TRUE(ini.Load(dir / "a.ini"));
    ini.Set("OUTPUT", "Length", "60");    // replaced in place, spelling kept
    ini.Set("OUTPUT", "TickFreq", "10");  // added after the section's last key
    ini.Set("MP3", "Freq", "0");          // new section at the end
    ASSERT_TRUE(ini.Save(dir / "a.ini"));
    EXPECT_EQ(dir.Read("a.ini"),
              "; settings\r\n[OUTPUT]\r\nLENGTH=60\r\nColour=blue\r\nTickFreq=10\r\n\r\n"
              "[Other]\r\nx=1\r\n[MP3]\r\nFreq=0\r\n");
}

TEST(IniFileTest, ByteOrderMarkAndCrOnlyLineEndsSurviveAnUpdate) {
    test::TempDir dir;
    dir.Write("a.ini", "\xEF\xBB\xBF[OUTPUT]\rLength=5\r[MP3]\rFreq=1\r");
    IniFile ini;
    ASSERT_TRUE(ini.Load(dir / "a.ini"));
    EXPECT_EQ(ini.GetInt("OUTPUT", "Length", 60), 5);
    ini.Set("MP3", "Freq", "2");
    ASSERT_TRUE(ini.Save(dir / "a.ini"));
    EXPECT_EQ(dir.Read("a.ini"), "\xEF\xBB\xBF[OUTPUT]\rLength=5\r[MP3]\rFreq=2\r");
}

TEST(IniFileTest, MissingFileIsAnEmptyDocument) {
    test::TempDir dir;
    IniFile ini;
    EXPECT_TRUE(ini.Load(dir / "none.ini"));
    EXPECT_FALSE(ini.Get("OUTPUT", "Length").has_value());
}

}  // namespace
}  // namespace snipwell
