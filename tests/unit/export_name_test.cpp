// The name rules of the image export, in the order they are checked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/export_name.h"
#include "expected_texts.h"
#include "text/names.h"

namespace lumid::test {
namespace {

using commands::check_export_name;
namespace ex = expected;

std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

void expect_refused(const std::vector<std::string>& names, const std::string& refusal) {
    for (const auto& name : names) {
        SCOPED_TRACE("name: " + name);
        const auto result = check_export_name(name);
        EXPECT_FALSE(result.accepted());
        EXPECT_EQ(std::string(result.refusal), refusal);
    }
}

TEST(ExportName, AcceptsImageNamesAndTrimsWhiteSpace) {
    const struct {
        std::string requested;
        std::string saved_as;
    } cases[] = {
        {"شهادة-لوميد.png", "شهادة-لوميد.png"},
        {"  photo.PNG  ", "photo.PNG"},
        // 96 Arabic letters and ".png": 100 characters, 196 bytes.
        {repeat("ب", 96) + ".png", repeat("ب", 96) + ".png"},
        {"photo.JPEG", "photo.JPEG"},
        {"x.jpg", "x.jpg"},
        // Every kind of Unicode white space is trimmed, at both ends.
        {"\t\n\v\f\r \u0085\u00A0\u1680\u2000\u200Aphoto.jpg\u2028\u2029\u202F\u205F\u3000",
         "photo.jpg"},
        // U+200B is not white space: it stays part of the name.
        {"\u200Bphoto.png", "\u200Bphoto.png"},
        {"a  b.png", "a  b.png"},
        // Device names only count as the whole stem.
        {"NUL1.png", "NUL1.png"},
        {"LPT10.png", "LPT10.png"},
        {"console.png", "console.png"},
        {"com0.png", "com0.png"},
        {"con.tar.png", "con.tar.png"},
        {"xcon.png", "xcon.png"},
        // A leading full stop does not start an extension.
        {".png", ".png"},
        {"..png", "..png"},
        // A backup of the learner's progress.
        {"نسخة-تقدم-لوميد.json", "نسخة-تقدم-لوميد.json"},
        {" x.JSON ", "x.JSON"},
        {"a..b.png", "a..b.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("name: " + c.requested);
        const auto result = check_export_name(c.requested);
        EXPECT_TRUE(result.accepted()) << result.refusal;
        EXPECT_EQ(result.name, c.saved_as);
    }
}

TEST(ExportName, RefusesEmptyNames) {
    expect_refused({"", "   ", "\u3000\t\u00A0"}, ex::kNameEmpty);
}

TEST(ExportName, RefusesMoreThan100Characters) {
    expect_refused({repeat("ب", 97) + ".png", repeat("a", 97) + ".png",
                    // Length comes before every later rule.
                    "../" + repeat("a", 98) + ".gif"},
                   ex::kNameTooLong);
}

TEST(ExportName, CountsTheLimitInCharactersOfTheTrimmedName) {
    // 100 characters: 95 two-byte letters, one four-byte character and ".png".
    const std::string hundred = repeat("ب", 95) + "\U0001F600" + ".png";
    // 96 four-byte characters and ".png": 100 characters, 388 bytes, 196 UTF-16 units.
    const std::string emoji = repeat("\U0001F600", 96) + ".png";
    const struct {
        std::string requested;
        std::string saved_as;
    } cases[] = {
        {"  " + hundred + "  ", hundred},
        {"\u3000\u3000" + hundred + "\u00A0\u2029", hundred},
        {"\t" + hundred + repeat("\u2003", 20), hundred},
        {" " + emoji + " ", emoji},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("name: " + c.requested);
        const auto result = check_export_name(c.requested);
        EXPECT_TRUE(result.accepted()) << result.refusal;
        EXPECT_EQ(result.name, c.saved_as);
    }
    // One character more, after trimming, whatever its size in bytes.
    expect_refused({"  " + repeat("ب", 96) + "\U0001F600" + ".png  ", "\u3000a" + hundred,
                    repeat("ب", 95) + "\U0001F600\U0001F600.png", "\U0001F600" + emoji},
                   ex::kNameTooLong);
}

TEST(ExportName, RefusesPaths) {
    expect_refused({"../x.png", "./x.png", "a/../x.png", "/x.png", "C:x.png", "\\x.png",
                    "a\\..\\x.png", "x.png:s", "a/.", "..",
                    // Path comes before characters, last character and type.
                    "../x?.gif", "a:b."},
                   ex::kNamePath);
}

TEST(ExportName, RefusesDisallowedCharacters) {
    expect_refused({"a/b.png", "a\\b.png", "x?.png", "x*.png", "x<.png", "x>.png", "x|.png",
                    "x\".png", std::string("x\0y.png", 7), "x\x1Fy.png", "x\x7Fy.png",
                    "x\u0080y.png", "x\u009Fy.png",
                    // Inside the name U+0085 is a control character, not trimmed.
                    "x\u0085y.png",
                    // Characters come before the type.
                    "x?.gif",
                    // Not UTF-8 at all.
                    "x\xFF.png"},
                   ex::kNameChars);
}

TEST(ExportName, RefusesANameEndingInAFullStop) {
    expect_refused({"photo.png.", "photo.png .", "photo."}, ex::kNameLastChar);
}

TEST(ExportName, RefusesTypesOtherThanPngJpegAndJson) {
    expect_refused({"photo.gif", "photo", "photo.png.txt", "photopng", "photo.pn g", "photo.jpe",
                    "backup.json.txt", "backup.jsn", "backupjson",
                    // Type comes before the device names.
                    "NUL.gif"},
                   ex::kNameType);
}

TEST(ExportName, RefusesReservedDeviceNames) {
    expect_refused({"NUL.png", "nul.jpeg", "LPT9.jpg", "com1 .png", "con.png", "Con .png",
                    "CON. .png", "aux..png", "prn.JPG", "COM9.png", "lpt1.png"},
                   ex::kNameReserved);
}

TEST(ExportName, NumbersAlternativesBeforeTheLastExtension) {
    EXPECT_EQ(text::numbered_name("شهادة-لوميد.png", 2), "شهادة-لوميد (2).png");
    EXPECT_EQ(text::numbered_name("a.b.jpeg", 100), "a.b (100).jpeg");
    EXPECT_EQ(text::numbered_name("..png", 3), ". (3).png");
    // Without an extension the alternative does not end in a full stop.
    EXPECT_EQ(text::numbered_name(".png", 2), ".png (2)");
}

TEST(ExportName, ContainmentComparesNormalisedPartsInOrder) {
    const struct {
        const char* folder;
        const char* candidate;
        bool inside;
    } cases[] = {
        {"/d", "/d/x.png", true},          {"/d/", "/d/x.png", true},
        {"/d/./e", "/d/e/x.png", true},    {"/d", "/d/a/../x.png", true},
        {"/d", "/d/a/../../d/x.png", true}, {"/d", "/d/../x.png", false},
        {"/d", "/dx/x.png", false},        {"/d/e", "/d/x.png", false},
        {"d", "../d/x.png", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(commands::lexically_contains(c.folder, c.candidate), c.inside)
            << c.folder << " / " << c.candidate;
    }
}

}  // namespace
}  // namespace lumid::test
