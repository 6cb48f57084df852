// Text of the page in the system's 8-bit encoding: the host hands attribute values from UTF-8 in
// Mac Roman, as a browser does, and the font draws each code as its Mac Roman character.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "HostTest.h"
#include "PlatformHost.h"

using namespace orvalund_test;

namespace {

std::string MacRoman(const std::string& utf8) {
    char out[64];
    size_t n = PlatformMacRomanFromUTF8(utf8.c_str(), out, sizeof out);
    EXPECT_LT(n, sizeof out);
    return std::string(out, n);
}

TEST(TextEncoding, UTF8BecomesMacRomanAndWhatItLacksAQuestionMark) {
    const struct {
        const char* utf8;
        const char* macRoman;
    } cases[] = {
        {"", ""},
        {"Plain ASCII ~ 123", "Plain ASCII ~ 123"},
        {"Caf\xC3\xA9", "Caf\x8E"},                                    // é
        {"\xC3\x9Cn\xC3\xAF" "code", "\x86n\x95" "code"},              // Ü, ï
        {"dusk \xE2\x80\x94 night", "dusk \xD1 night"},                // em dash
        {"\xE2\x82\xAC 5 \xE2\x84\xA2", "\xDB 5 \xAA"},                // euro sign, trade mark
        {"\xC3\x9F\xCF\x80\xEF\xAC\x81", "\xA7\xB9\xDE"},              // ß, pi, fi ligature
        {"\xC3\xBF\xC5\xB8", "\xD8\xD9"},                              // ÿ, Ÿ
        {"\xEF\xA3\xBF", "\xF0"},                                      // the one private-use code
        {"\xE2\x98\x83 snow", "? snow"},                               // not in Mac Roman
        {"\xF0\x9F\x98\x80!", "?!"},                                   // four bytes, one character
        {"\xC5\x81\xC3\xB3" "d\xC5\xBA", "?\x97" "d?"},                // Polish letters partly
        {"bad \xC3 end", "bad ? end"},                                 // truncated sequence
        {"\xC0\xAF", "??"},                                            // overlong form, stray byte
        {"\xED\xA0\x80", "?"},                                         // a surrogate is no character
        {"\xFF\xFE", "??"},
    };
    for (const auto& c : cases) EXPECT_EQ(MacRoman(c.utf8), c.macRoman) << c.utf8;
}

TEST(TextEncoding, ConversionIsCutToTheBufferAndTellsTheWholeLength) {
    char out[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(PlatformMacRomanFromUTF8("Caf\xC3\xA9 au lait", out, sizeof out), 12u);
    EXPECT_EQ(std::string(out), "Caf");
    EXPECT_EQ(PlatformMacRomanFromUTF8("\xC3\xA9t\xC3\xA9", nullptr, 0), 3u);
}

// The text line as the user sees it: a character outside Mac Roman looks like '?', one inside
// it looks like itself, not like its plain letter and not like '?'.
class HostText : public HostTest {
protected:
    std::vector<unsigned char> Shot(const std::string& text) {
        std::string shot = dir.file("text" + std::to_string(shots++) + ".png");
        HostResult r = RunPrivate({"--snapshot", shot, "--size", "320x240", "--after", "2", "--param",
                                   "TEXT=" + text, "--param", "FONTSIZE=40", jpeg});
        EXPECT_EQ(r.status, 0) << r.err;
        Picture pic;
        EXPECT_TRUE(pic.Load(shot));
        return pic.rgba;
    }
    int shots = 0;
};

TEST_F(HostText, TheTextLineShowsMacRomanCharactersAndQuestionMarksForTheRest) {
    std::vector<unsigned char> plain = Shot("Cafe"), accented = Shot("Caf\xC3\xA9"), question = Shot("Caf?"),
                               snowman = Shot("Caf\xE2\x98\x83"), empty = Shot("");
    ASSERT_FALSE(plain.empty());
    EXPECT_NE(plain, empty) << "no text was drawn";
    EXPECT_EQ(snowman, question);
    EXPECT_NE(accented, plain);
    EXPECT_NE(accented, question);
    EXPECT_NE(Shot("\xC3\x89t\xC3\xA9"), Shot("Ete"));
}

}  // namespace
