/*
 * Tests IniFile by writing text into a TempDir file, calling Load, reading with Get or GetInt,
 * changing values with Set, calling Save and then comparing the file's bytes. Together the cases
 * pin down the numeric parsing rule, name lookup that ignores case, updates that leave every other
 * line and the file's line end alone, the byte-order mark, the quoting of values and a missing
 * file.
 */
#include "settings/ini_file.h"

#include <gtest/gtest.h>

#include "test_support/temp_dir.h"

namespace snipwell {
namespace {

#ifdef _WIN32
// New files get the platform's line end, so the expected text in
// ValuesThatNeedQuotesComeBackAsTheyWereSet is built from this.
constexpr const char* kEol = "\r\n";
#else
constexpr const char* kEol = "\n";
#endif

// Leading blanks, tabs and one sign are skipped, then digits are read up to the first non-digit,
// so "12abc" gives 12 and "0x10" stops at the "x" with 0. Text without digits gives 0. Larger
// numbers wrap to 32 bits: 4294967295 is 2^32 - 1 and reads -1, and 4294967306 is 2^32 + 10 and
// reads 10.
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
    // The first section ends its lines with CR LF and the second with LF, and the value "90 "
    // carries a trailing blank that must not reach the result.
    dir.Write("a.ini", "[output]\r\nlength = 90 \r\n[Mp3]\nLAMEBITS=3\n");
    IniFile ini;
    ASSERT_TRUE(ini.Load(dir / "a.ini"));
    EXPECT_EQ(ini.GetInt("OUTPUT", "Length", 60), 90);
    EXPECT_EQ(ini.GetInt("MP3", "LameBits", 11), 3);
    // GetInt returns the given default both for a missing key and for a missing section.
    EXPECT_EQ(ini.GetInt("MP3", "Freq", 7), 7);        // missing key
    EXPECT_EQ(ini.GetInt("NOPE", "Length", 60), 60);   // missing section
    EXPECT_EQ(ini.Get("OUTPUT", "length").value(), "90");
}

// Set rewrites an existing key on its own line and keeps the file's spelling "LENGTH". A new key
// goes after the section's last key and before the blank line, and a new section goes at the end
// of the file. Every added line takes the file's CR LF.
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
    // A file that starts with a byte-order mark and ends its lines with CR alone must come back
    // with both unchanged after one value is changed.
    dir.Write("a.ini", "\xEF\xBB\xBF[OUTPUT]\rLength=5\r[MP3]\rFreq=1\r");
    IniFile ini;
    ASSERT_TRUE(ini.Load(dir / "a.ini"));
    EXPECT_EQ(ini.GetInt("OUTPUT", "Length", 60), 5);
    ini.Set("MP3", "Freq", "2");
    ASSERT_TRUE(ini.Save(dir / "a.ini"));
    EXPECT_EQ(dir.Read("a.ini"), "\xEF\xBB\xBF[OUTPUT]\rLength=5\r[MP3]\rFreq=2\r");
}

// For hand-written text, blanks outside the quotes are trimmed and the outer quotes are removed,
// while blanks inside them are kept. Every backslash stays, even one in front of a quote. Inside
// quotes only the upper-case <LF>, <CR> and <LT> turn into a line feed, a carriage return and "<".
// So "<LT>LF>" gives the literal "<LF>", and a "<LT" with no ">" stays as text. With no closing
// quote, the value keeps its opening quote.
TEST(IniFileTest, QuotedValuesWrittenByHandKeepEveryBackslash) {
    const struct {
        const char* line;
        const char* value;
    } cases[] = {
        {R"(DesDir="\\server\music\")", R"(\\server\music\)"},
        {R"(DesDir="D:\Music\new\")", R"(D:\Music\new\)"},
        {R"(DesDir="D:\raw\"x\")", R"(D:\raw\"x\)"},
        {R"(DesDir=  " D:\Music "  )", R"( D:\Music )"},
        {R"(DesDir="a<b>c<lf><LF>")", "a<b>c<lf>\n"},
        {R"(DesDir="<LT>LF><CR><LT")", "<LF>\r<LT"},
        {R"(DesDir="D:\Music)", R"("D:\Music)"},  // no closing quote: the text as it stands
        {R"(DesDir=D:\Music\new\)", R"(D:\Music\new\)"},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        dir.Write("a.ini", std::string("[OUTPUT]\n") + c.line + "\n");
        IniFile ini;
        ASSERT_TRUE(ini.Load(dir / "a.ini"));
        EXPECT_EQ(ini.Get("OUTPUT", "DesDir").value(), c.value) << c.line;
    }
}

// A value is quoted only when it holds a line break, has a blank at either end or holds a quote.
// Inside the quotes a line feed is written as <LF>, a carriage return as <CR>, and a "<" that
// would start such a name as <LT>. Inner quotes and backslashes are written unchanged. A value
// that needs no quotes is written as it is, so "a<LF>b" stays literal. Each case is then loaded
// again to prove that it round-trips.
TEST(IniFileTest, ValuesThatNeedQuotesComeBackAsTheyWereSet) {
    const struct {
        const char* value;
        const char* written;
    } cases[] = {
        {"/music/new\nfolder/", R"("/music/new<LF>folder/")"},
        {"a\r\nb", R"("a<CR><LF>b")"},
        {" edge blanks\t", "\" edge blanks\t\""},
        {"\"quoted\"", R"(""quoted"")"},
        {"\"", R"(""")"},
        {"<LF> <CR>\n\\n\\", R"("<LT>LF> <LT>CR><LF>\n\")"},
        {"D:\\Music\\new\\", R"(D:\Music\new\)"},  // needs no quotes: written as it is
        {"a<LF>b", "a<LF>b"},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        IniFile ini;
        ini.Set("OUTPUT", "DesDir", c.value);
        ASSERT_TRUE(ini.Save(dir / "a.ini"));
        EXPECT_EQ(dir.Read("a.ini"), std::string("[OUTPUT]") + kEol + "DesDir=" + c.written + kEol);
        IniFile again;
        ASSERT_TRUE(again.Load(dir / "a.ini"));
        EXPECT_EQ(again.Get("OUTPUT", "DesDir").value(), c.value) << c.written;
    }
}

// Load on a file that does not exist succeeds and leaves the document empty, so every Get reports
// no value.
TEST(IniFileTest, MissingFileIsAnEmptyDocument) {
    test::TempDir dir;
    IniFile ini;
    EXPECT_TRUE(ini.Load(dir / "none.ini"));
    EXPECT_FALSE(ini.Get("OUTPUT", "Length").has_value());
}

}  // namespace
}  // namespace snipwell
