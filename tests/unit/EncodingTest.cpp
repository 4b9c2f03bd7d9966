// Encoding detection and UTF-8 conversion of request fields, with real
// Shift_JIS, EUC-JP and ISO-2022-JP bytes.
#include <gtest/gtest.h>
#include <libxml/globals.h>
#include <random>
#include <string.h>
#include <string>

#include "request/Encoding.h"
#include "request/WebDecoding.h"
#include "request/WebEncodings.h"
#include "base/Utf8.h"

namespace {

// The result points into the string and is valid as long as that string is. A temporary passed
// here lives to the end of the full expression, which is long enough for a nested call.
const xmlChar* AsXml(const std::string& text)
{
    return reinterpret_cast<const xmlChar*>(text.c_str());
}

// Takes ownership of a returned string; "(null)" marks a null result.
std::string Take(xmlChar* text)
{
    if (text == nullptr)
        return "(null)";
    // The text is copied before it is freed, and a null result becomes a visible word, since a
    // std::string must not be built from a null pointer.
    std::string result(reinterpret_cast<const char*>(text));
    xmlFree(text);
    return result;
}

// A field of no named encoding as the request converts it: the guess, then
// the conversion from the guessed encoding.
xmlChar* GuessThenConvert(const std::string& text)
{
    // Both calls see the same unchanged bytes. The result is a new string that the caller must
    // free, which the tests leave to Take.
    return ConvertToUtf8(AsXml(text), DetectEncoding(AsXml(text)));
}

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (char character : bytes) {
        // A plain char may be signed, and then 0xe6 would be negative and index before the digits.
        // As an unsigned byte it splits into 14 and 6 and is written as "e6 ".
        unsigned char byte = static_cast<unsigned char>(character);
        out += digits[byte >> 4];
        out += digits[byte & 15];
        out += ' ';
    }
    return out;
}

// "日本語", "漢字abc", "ア" and half-width "ｱｲｳ" in each encoding.
const std::string kNihongoUtf8 = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e";
// Three characters of two bytes each. The second one ends in 0x7b, an ASCII value, so a trail byte
// cannot be told from plain text without its lead byte.
const std::string kNihongoSjis = "\x93\xfa\x96\x7b\x8c\xea";
const std::string kNihongoEuc = "\xc6\xfc\xcb\xdc\xb8\xec";
// ESC $ B switches to two-byte characters and ESC ( B back to ASCII. Between them stand the EUC-JP
// bytes without their high bit: 0xc6 0xfc becomes 0x46 0x7c. The whole text is therefore 7-bit.
const std::string kNihongoJis = "\x1b\x24\x42\x46\x7c\x4b\x5c\x38\x6c\x1b\x28\x42";
// The literal is split because a hexadecimal escape takes in all hex digits that follow, and "abc"
// would be read as part of the last byte.
const std::string kKanjiAbcUtf8 = "\xe6\xbc\xa2\xe5\xad\x97" "abc";
const std::string kKanjiAbcSjis = "\x8a\xbf\x8e\x9a" "abc";
const std::string kKanjiAbcEuc = "\xb4\xc1\xbb\xfa" "abc";
const std::string kKanjiAbcJis = "\x1b\x24\x42\x34\x41\x3b\x7a\x1b\x28\x42" "abc";
const std::string kHalfKanaUtf8 = "\xef\xbd\xb1\xef\xbd\xb2\xef\xbd\xb3";
// Half-width kana take one byte in Shift_JIS, two in EUC-JP, where 0x8e comes first, and three in
// UTF-8.
const std::string kHalfKanaSjis = "\xb1\xb2\xb3";
const std::string kHalfKanaEuc = "\x8e\xb1\x8e\xb2\x8e\xb3";
// Full-width "ア" first, then "ｱｲｳ": 5 Shift_JIS bytes, 12 UTF-8 bytes.
const std::string kKanaMixSjis = "\x83\x41\xb1\xb2\xb3";
const std::string kKanaMixUtf8 = "\xe3\x82\xa2\xef\xbd\xb1\xef\xbd\xb2\xef\xbd\xb3";

struct DetectCase {
    const char* label;
    std::string text;
    xmlCharEncoding expected;
};

TEST(DetectEncodingTest, FollowsTheByteRules)
{
    // Valid UTF-8, ASCII included, wins first. Otherwise the first high byte counts: 0x80 to 0x9F
    // means Shift_JIS and 0xA1 to 0xDF EUC-JP, while 0xA0 and bytes from 0xE0 hand the decision to
    // the next byte. In "\xfe\xfe\xfe\xc0" it passes on to 0xC0, giving EUC-JP; in "\xe0\x40" the
    // low byte settles it as Shift_JIS. An escape and dollar ahead of the first high byte mean
    // ISO-2022-JP.
    const DetectCase cases[] = {
        {"empty", "", XML_CHAR_ENCODING_UTF8},
        {"ascii", "name=value", XML_CHAR_ENCODING_UTF8},
        {"pure ISO-2022-JP is 7-bit", kNihongoJis, XML_CHAR_ENCODING_UTF8},
        {"valid UTF-8 Japanese", kNihongoUtf8, XML_CHAR_ENCODING_UTF8},
        {"Shift_JIS lead 0x81-0x9F", kNihongoSjis, XML_CHAR_ENCODING_SHIFT_JIS},
        {"Shift_JIS after ascii", kKanjiAbcSjis, XML_CHAR_ENCODING_SHIFT_JIS},
        {"EUC-JP lead 0xA1-0xDF", kNihongoEuc, XML_CHAR_ENCODING_EUC_JP},
        {"Shift_JIS half-width kana reads as EUC-JP", kHalfKanaSjis, XML_CHAR_ENCODING_EUC_JP},
        {"EUC-JP half-width kana 0x8E", kHalfKanaEuc, XML_CHAR_ENCODING_SHIFT_JIS},
        {"0xE0 then low byte", "\xe0\x40", XML_CHAR_ENCODING_SHIFT_JIS},
        {"0xFF then end of text", "ab\xff", XML_CHAR_ENCODING_SHIFT_JIS},
        {"0x80 alone", "\x80", XML_CHAR_ENCODING_SHIFT_JIS},
        {"0xE0 then 0xA0, then an EUC-JP byte", "\xe0\xa0\xb1\xff", XML_CHAR_ENCODING_SHIFT_JIS},
        {"0xA0 then 0xA1 lets 0xA1 decide", "\xa0\xa1", XML_CHAR_ENCODING_EUC_JP},
        {"0xE0 then 0xA1 lets 0xA1 decide", "\xe0\xa1", XML_CHAR_ENCODING_EUC_JP},
        {"chain of undecided bytes", "\xfe\xfe\xfe\xc0", XML_CHAR_ENCODING_EUC_JP},
        {"undecided then 0xF0 then low byte", "\xf0\xe0\x41", XML_CHAR_ENCODING_SHIFT_JIS},
        {"escape dollar before high byte", "\x1b$B\xb1", XML_CHAR_ENCODING_2022_JP},
        {"escape dollar after ascii", "ab\x1b$@\x82", XML_CHAR_ENCODING_2022_JP},
        {"high byte before escape dollar", "\x82\x1b$B", XML_CHAR_ENCODING_SHIFT_JIS},
        {"escape without dollar", "\x1b(B\xb1", XML_CHAR_ENCODING_EUC_JP},
        {"UTF-8 prefix then invalid byte", kNihongoUtf8 + "\xff", XML_CHAR_ENCODING_SHIFT_JIS},
        // Not UTF-8, though a loose check takes them for it.
        {"two continuation bytes (Shift_JIS)", "\x87\x8a", XML_CHAR_ENCODING_SHIFT_JIS},
        {"overlong form (EUC-JP)", "\xc0\xaf", XML_CHAR_ENCODING_EUC_JP},
        {"surrogate", "\xed\xa0\x80", XML_CHAR_ENCODING_SHIFT_JIS},
    };
    for (const DetectCase& c : cases)
        EXPECT_EQ(c.expected, DetectEncoding(AsXml(c.text))) << c.label;
}

// A text that must not be converted has itself as the expected result.
struct ConvertCase {
    const char* label;
    std::string text;
    xmlCharEncoding encoding;
    std::string expected;
};

TEST(ConvertToUtf8Test, ConvertsWholeTextsOrReturnsThemUnchanged)
{
    // Conversion is all or nothing. Of "\x93\xfa\x96" the first two bytes are a whole character,
    // yet because the third is cut off from its trail byte all three come back as they were. A
    // field thus never mixes two encodings, and a failure gives a copy, not null.
    const ConvertCase cases[] = {
        {"Shift_JIS", kNihongoSjis, XML_CHAR_ENCODING_SHIFT_JIS, kNihongoUtf8},
        {"Shift_JIS with ascii", kKanjiAbcSjis, XML_CHAR_ENCODING_SHIFT_JIS, kKanjiAbcUtf8},
        {"EUC-JP", kNihongoEuc, XML_CHAR_ENCODING_EUC_JP, kNihongoUtf8},
        {"EUC-JP with ascii", kKanjiAbcEuc, XML_CHAR_ENCODING_EUC_JP, kKanjiAbcUtf8},
        {"EUC-JP half-width kana", kHalfKanaEuc, XML_CHAR_ENCODING_EUC_JP, kHalfKanaUtf8},
        {"ISO-2022-JP", kNihongoJis, XML_CHAR_ENCODING_2022_JP, kNihongoUtf8},
        {"ISO-2022-JP with ascii", kKanjiAbcJis, XML_CHAR_ENCODING_2022_JP, kKanjiAbcUtf8},
        // Each kana byte becomes three UTF-8 bytes.
        {"Shift_JIS half-width kana", kHalfKanaSjis, XML_CHAR_ENCODING_SHIFT_JIS, kHalfKanaUtf8},
        {"Shift_JIS single half-width kana", "\xb1", XML_CHAR_ENCODING_SHIFT_JIS, "\xef\xbd\xb1"},
        {"empty Shift_JIS", "", XML_CHAR_ENCODING_SHIFT_JIS, ""},
        {"UTF-8 has no handler", kNihongoUtf8, XML_CHAR_ENCODING_UTF8, kNihongoUtf8},
        {"invalid UTF-8 copied as UTF-8", "a\xff", XML_CHAR_ENCODING_UTF8, "a\xff"},
        {"Shift_JIS cut after lead byte", kNihongoSjis.substr(0, 3), XML_CHAR_ENCODING_SHIFT_JIS,
         kNihongoSjis.substr(0, 3)},
        {"EUC-JP cut after lead byte", kNihongoEuc.substr(0, 5), XML_CHAR_ENCODING_EUC_JP,
         kNihongoEuc.substr(0, 5)},
        {"ISO-2022-JP cut inside a character", kNihongoJis.substr(0, 6), XML_CHAR_ENCODING_2022_JP,
         kNihongoJis.substr(0, 6)},
        {"Shift_JIS bad trail byte", "\x93\xfa\x81\x20", XML_CHAR_ENCODING_SHIFT_JIS, "\x93\xfa\x81\x20"},
        {"Shift_JIS bytes 0xFD-0xFF", "a\xfd\xfe\xff", XML_CHAR_ENCODING_SHIFT_JIS, "a\xfd\xfe\xff"},
        {"EUC-JP bad trail byte", "\xc6\xfc\xa1\x20", XML_CHAR_ENCODING_EUC_JP, "\xc6\xfc\xa1\x20"},
        {"ISO-2022-JP with an 8-bit byte", "\x1b$B\x82\xa0", XML_CHAR_ENCODING_2022_JP, "\x1b$B\x82\xa0"},
    };
    for (const ConvertCase& c : cases) {
        std::string result = Take(ConvertToUtf8(AsXml(c.text), c.encoding));
        // The bytes are compared as hex so that a failure shows them readably, whatever the
        // terminal makes of Japanese text or of invalid UTF-8.
        EXPECT_EQ(Hex(c.expected), Hex(result)) << c.label;
    }
}

// Browsers encode forms by the table of code page 932: its NEC and IBM
// extensions must convert, and JIS X 0208 characters must come out as that
// table has them in all three encodings ("～" is U+FF5E, not U+301C).
TEST(ConvertToUtf8Test, DecodesAsBrowsersEncode)
{
    const ConvertCase cases[] = {
        {"NEC circled digit", "\x87\x40", XML_CHAR_ENCODING_SHIFT_JIS, "\xe2\x91\xa0"},
        {"NEC company mark", "\x87\x8a", XML_CHAR_ENCODING_SHIFT_JIS, "\xe3\x88\xb1"},
        {"wave dash", "\x81\x60", XML_CHAR_ENCODING_SHIFT_JIS, "\xef\xbd\x9e"},
        {"IBM extension", "\xfb\xfc\xfa\xb1", XML_CHAR_ENCODING_SHIFT_JIS, "\xe9\xab\x99\xef\xa8\x91"},
        {"NEC-selected IBM extension", "\xed\x40", XML_CHAR_ENCODING_SHIFT_JIS, "\xe7\xba\x8a"},
        {"user-defined area", "\xf0\x40", XML_CHAR_ENCODING_SHIFT_JIS, "\xee\x80\x80"},
        {"half-width kana and kanji", "\xb1\xb2\xb3\x93\xfa", XML_CHAR_ENCODING_SHIFT_JIS,
         kHalfKanaUtf8 + "\xe6\x97\xa5"},
        {"EUC-JP wave dash", "\xa1\xc1", XML_CHAR_ENCODING_EUC_JP, "\xef\xbd\x9e"},
        {"EUC-JP NEC row 13", "\xad\xa1\xad\xea", XML_CHAR_ENCODING_EUC_JP, "\xe2\x91\xa0\xe3\x88\xb1"},
        {"EUC-JP row 89", "\xf9\xa1", XML_CHAR_ENCODING_EUC_JP, "\xe7\xba\x8a"},
        {"EUC-JP JIS X 0212", "a\x8f\xb0\xa1" "b", XML_CHAR_ENCODING_EUC_JP, "a\xe4\xb8\x82" "b"},
        {"EUC-JP JIS X 0212 cut off", "\x8f\xb0", XML_CHAR_ENCODING_EUC_JP, "\x8f\xb0"},
        {"EUC-JP row 94 is empty", "\xfe\xfe", XML_CHAR_ENCODING_EUC_JP, "\xfe\xfe"},
        {"ISO-2022-JP wave dash", "\x1b$B\x21\x41\x1b(B", XML_CHAR_ENCODING_2022_JP, "\xef\xbd\x9e"},
        {"ISO-2022-JP NEC row 13", "\x1b$B\x2d\x21\x1b(B", XML_CHAR_ENCODING_2022_JP, "\xe2\x91\xa0"},
        {"ISO-2022-JP old JIS escape", "\x1b$@\x46\x7c\x1b(B", XML_CHAR_ENCODING_2022_JP, "\xe6\x97\xa5"},
        {"ISO-2022-JP Roman", "\x1b(J\x5c\x7e!\x1b(B\x5c", XML_CHAR_ENCODING_2022_JP,
         "\xc2\xa5\xe2\x80\xbe!\\"},
        {"ISO-2022-JP katakana", "\x1b(I\x31\x32\x33\x1b(B", XML_CHAR_ENCODING_2022_JP, kHalfKanaUtf8},
        {"ISO-2022-JP unknown escape", "\x1b$(D\x30\x21", XML_CHAR_ENCODING_2022_JP, "\x1b$(D\x30\x21"},
        {"ISO-2022-JP katakana out of range", "\x1b(I\x60", XML_CHAR_ENCODING_2022_JP, "\x1b(I\x60"},
    };
    for (const ConvertCase& c : cases) {
        std::string result = Take(ConvertToUtf8(AsXml(c.text), c.encoding));
        EXPECT_EQ(Hex(c.expected), Hex(result)) << c.label;
    }
}

struct LabelCase {
    const char* label;
    // The encoding's name on the web; null for a label that names none.
    const char* name;
};

// The web's labels, in any letter case and with blanks around them; the
// labels of UTF-16 and of no encoding name nothing, so that the fields are
// guessed.
TEST(WebEncodingOfLabelTest, KnowsTheLabelsOfTheWeb)
{
    // A label has to match as a whole: "utf-88" and "shift_jis2004" merely begin like known ones,
    // and the blank inside "latin 1" is not dropped as blanks at the ends are. Several labels lead
    // to a wider encoding than they say, such as "us-ascii" to windows-1252 and "gb2312" to
    // gb18030.
    const LabelCase cases[] = {
        {"UTF-8", "UTF-8"},
        {"utf8", "UTF-8"},
        {"Shift_JIS", "Shift_JIS"},
        {" windows-31j\t", "Shift_JIS"},
        {"SJIS", "Shift_JIS"},
        {"EUC-JP", "EUC-JP"},
        {"iso-2022-jp", "ISO-2022-JP"},
        {"ISO-8859-1", "windows-1252"},
        {"us-ascii", "windows-1252"},
        {"latin1", "windows-1252"},
        {"iso-8859-9", "windows-1254"},
        {"EUC-KR", "EUC-KR"},
        {"ks_c_5601-1987", "EUC-KR"},
        {"GBK", "gb18030"},
        {"gb2312", "gb18030"},
        {"big5-hkscs", "Big5"},
        {"koi8-ru", "KOI8-U"},
        {"tis-620", "windows-874"},
        {"iso-8859-8-i", "ISO-8859-8-I"},
        {"x-user-defined", "x-user-defined"},
        {"\fwindows-1251\n", "windows-1251"},
        {"utf-16", nullptr},
        {"UTF-16LE", nullptr},
        {"utf-16be", nullptr},
        {"iso-2022-kr", nullptr},
        {"", nullptr},
        {"utf-88", nullptr},
        {"shift_jis2004", nullptr},
        {"latin 1", nullptr},
    };
    for (const LabelCase& c : cases) {
        const SWebEncoding* encoding = WebEncodingOfLabel(c.label, strlen(c.label));
        if (c.name == nullptr) {
            EXPECT_EQ(nullptr, encoding) << c.label;
            // A row that expects null has no name to compare, so it must not reach the checks
            // below.
            continue;
        }
        // An assertion, not an expectation: it leaves the test on null, before the next line reads
        // the name.
        ASSERT_NE(nullptr, encoding) << c.label;
        EXPECT_STREQ(c.name, encoding->name) << c.label;
    }
    // The length bounds the label: a parameter list may follow it.
    const SWebEncoding* encoding = WebEncodingOfLabel("euc-jp; x=1", 6);
    // Six of the eleven characters were given, so the lookup saw "euc-jp" and nothing of the
    // semicolon or the parameter.
    ASSERT_NE(nullptr, encoding);
    EXPECT_STREQ("EUC-JP", encoding->name);
}

// Handlers stay open between texts: each text still starts unshifted, also
// after a text that ended shifted or failed, and after the handlers closed.
TEST(ConvertToUtf8Test, EveryTextStartsInTheInitialShiftState)
{
    const xmlCharEncoding jis = XML_CHAR_ENCODING_2022_JP;
    // These two bytes are plain ASCII in the initial state and the character U+65E5 after ESC $ B.
    // A shift state left over from the text before would therefore turn them into "\xe6\x97\xa5".
    const std::string plain = "F|";
    CEncodingHandlers kept;
    // This text ends without the escape back to ASCII, so the kept handler is left in the two-byte
    // state when the next line uses it again.
    EXPECT_EQ(Hex("\xe6\x97\xa5"), Hex(Take(ConvertToUtf8(AsXml("\x1b$B" + plain), jis, &kept))));
    EXPECT_EQ(plain, Take(ConvertToUtf8(AsXml(plain), jis, &kept)));
    // The 8-bit byte at the end makes the conversion fail after the shift and one good character.
    // The whole text comes back unchanged, and the next one must not inherit the state.
    const std::string failing = "\x1b$B" + plain + "\x82";
    EXPECT_EQ(failing, Take(ConvertToUtf8(AsXml(failing), jis, &kept)));
    EXPECT_EQ(plain, Take(ConvertToUtf8(AsXml(plain), jis, &kept)));
    // Released handlers are opened again on demand, so the same object goes on serving, here for
    // ISO-2022-JP and then for Shift_JIS too.
    kept.Release();
    EXPECT_EQ(Hex(kNihongoUtf8), Hex(Take(ConvertToUtf8(AsXml(kNihongoJis), jis, &kept))));
    EXPECT_EQ(Hex(kNihongoUtf8), Hex(Take(ConvertToUtf8(AsXml(kNihongoSjis), XML_CHAR_ENCODING_SHIFT_JIS, &kept))));
}

// The expected text equals the input where the guess is UTF-8 or where the conversion from the
// guessed encoding fails.
struct GuessedCase {
    const char* label;
    std::string text;
    std::string expected;
};

TEST(GuessedEncodingTest, DetectsThenConverts)
{
    const GuessedCase cases[] = {
        {"ascii", "plain text", "plain text"},
        {"UTF-8 kept", kNihongoUtf8, kNihongoUtf8},
        {"pure ISO-2022-JP kept as it is", kNihongoJis, kNihongoJis},
        {"Shift_JIS", kNihongoSjis, kNihongoUtf8},
        {"Shift_JIS with ascii", kKanjiAbcSjis, kKanjiAbcUtf8},
        {"EUC-JP", kNihongoEuc, kNihongoUtf8},
        // 12 bytes of UTF-8 from 5 bytes: more than twice the input.
        {"Shift_JIS full-width then half-width kana", kKanaMixSjis, kKanaMixUtf8},
        {"truncated Shift_JIS", "ab\x93\xfa\x96", "ab\x93\xfa\x96"},
        {"truncated EUC-JP", "\xc6\xfc\xcb", "\xc6\xfc\xcb"},
        {"invalid Shift_JIS", "\x81\x20x", "\x81\x20x"},
        {"escape dollar with 8-bit bytes", "\x1b$B\xb1\xb2", "\x1b$B\xb1\xb2"},
    };
    for (const GuessedCase& c : cases) {
        // AsXml hands out the string's own characters, so a conversion that wrote into its input
        // would change c.text; the copy lets the last check notice it.
        std::string before = c.text;
        std::string result = Take(GuessThenConvert(c.text));
        EXPECT_EQ(Hex(c.expected), Hex(result)) << c.label;
        EXPECT_EQ(before, c.text) << c.label;
    }
}

TEST(GuessedEncodingTest, LongTextsConvertCompletely)
{
    // The repeats make 10000 bytes of Shift_JIS and 24000 of UTF-8. An output buffer of a fixed
    // size, or of twice the input, would be too small and would have to grow without losing or
    // repeating a character.
    std::string sjis;
    std::string utf8;
    for (int i = 0; i < 2000; i++) {
        sjis += kKanaMixSjis;
        utf8 += kKanaMixUtf8;
    }
    EXPECT_EQ(utf8, Take(GuessThenConvert(sjis)));
}

TEST(IconvConvertTest, ReportsConsumedAndProducedBytesAndFailureKinds)
{
    iconv_t descriptor = iconv_open("UTF-8", "SHIFT_JIS");
    // iconv_open reports failure as the value -1 cast to its own type, not as a null pointer.
    ASSERT_NE(reinterpret_cast<iconv_t>(-1), descriptor);
    unsigned char output[64];
    const unsigned char* input = reinterpret_cast<const unsigned char*>(kNihongoSjis.data());

    // Both lengths go in and out: the room in the output becomes the bytes produced, and the bytes
    // of input become the bytes consumed. They must be set again before each call.
    int outputLength = sizeof output;
    int inputLength = static_cast<int>(kNihongoSjis.size());
    EXPECT_EQ(0, IconvConvert(descriptor, output, &outputLength, input, &inputLength));
    EXPECT_EQ(6, inputLength);
    EXPECT_EQ(9, outputLength);
    EXPECT_EQ(kNihongoUtf8, std::string(reinterpret_cast<char*>(output), static_cast<size_t>(outputLength)));

    // Three bytes of UTF-8 fit into the room of four, and the next character needs three more. The
    // call stops with -1 after a whole character: 2 bytes consumed, 3 produced.
    outputLength = 4;
    inputLength = 6;
    EXPECT_EQ(-1, IconvConvert(descriptor, output, &outputLength, input, &inputLength));
    EXPECT_EQ(2, inputLength);
    EXPECT_EQ(3, outputLength);

    // The letter converts, then 0x20 cannot follow the lead byte 0x81. The result is -2, and the
    // count of 1 leaves the bad pair unconsumed.
    const unsigned char invalid[] = {'a', 0x81, 0x20};
    outputLength = sizeof output;
    inputLength = 3;
    EXPECT_EQ(-2, IconvConvert(descriptor, output, &outputLength, invalid, &inputLength));
    EXPECT_EQ(1, inputLength);

    // Three bytes are one character and the lead byte of the next. Input that ends inside a
    // character gives -3, distinct from the -2 for invalid bytes, so a caller could supply the
    // rest and go on from the count of 2.
    outputLength = sizeof output;
    inputLength = 3;
    EXPECT_EQ(-3, IconvConvert(descriptor, output, &outputLength, input, &inputLength));
    EXPECT_EQ(2, inputLength);
    EXPECT_EQ(3, outputLength);

    // A null input converts nothing and returns 0; both counts become 0, although the length
    // passed in says 5.
    outputLength = sizeof output;
    inputLength = 5;
    EXPECT_EQ(0, IconvConvert(descriptor, output, &outputLength, nullptr, &inputLength));
    EXPECT_EQ(0, inputLength);
    EXPECT_EQ(0, outputLength);
    iconv_close(descriptor);
}

// Arbitrary bytes never crash and always come back as a string.
TEST(GuessedEncodingTest, SurvivesRandomBytes)
{
    // The seed is fixed, and mt19937 gives the same numbers everywhere, so a failing round can be
    // repeated.
    std::mt19937 random(20241);
    // Escape characters and the bytes at the edges of the ranges that detection and decoding tell
    // apart, such as 0x9f, 0xa0 and 0xa1, meet far more often here than among evenly drawn bytes.
    const char alphabet[] = "a=%\x1b$B(\x80\x81\x8e\x8f\x9f\xa0\xa1\xb1\xdf\xe0\xef\xfc\xfd\xff";
    for (int round = 0; round < 3000; round++) {
        std::string text;
        size_t length = random() % 24;
        // The size of the alphabet counts its closing NUL, which is left out of the draw. A NUL
        // inside the text would end it early for the functions under test, and the comparison with
        // the whole string would then fail.
        for (size_t i = 0; i < length; i++)
            text += alphabet[random() % (sizeof alphabet - 1)];
        xmlCharEncoding encoding = DetectEncoding(AsXml(text));
        std::string result = Take(GuessThenConvert(text));
        ASSERT_NE("(null)", result) << Hex(text);
        // A text taken for UTF-8 has nothing to convert and must come back byte for byte.
        if (encoding == XML_CHAR_ENCODING_UTF8) {
            EXPECT_EQ(text, result) << Hex(text);
        }
        // A result that differs was converted, and must be valid UTF-8 throughout. An unchanged
        // one may be anything, since a failed conversion returns the input.
        if (result != text) {
            EXPECT_TRUE(IsUtf8(AsXml(result))) << Hex(text);
        }
    }
}

}  // namespace

namespace {

// The label is looked up as a request's would be, so "gbk" is decoded by the tables of gb18030.
struct WebDecodeCase {
    const char* label;
    std::string text;
    // Null: the text is not valid in the encoding.
    const char* utf8;
};

}  // namespace

// Where the web's tables differ from the C library's, the web's count.
TEST(DecodeWebTest, DecodesAsTheWebDoes)
{
    // A byte without a character either becomes the control code of the same value, as 0x81 does
    // in windows-1252, or makes the whole text invalid, as 0xaa does in windows-1253. In gb18030 a
    // character may take four bytes: "\x81\x30\x81\x30" is U+0080.
    const WebDecodeCase cases[] = {
        {"windows-1252", "caf\xe9 \x80", "caf\xc3\xa9 \xe2\x82\xac"},
        {"windows-1252", "\x81\x8d\x8f\x90\x9d", "\xc2\x81\xc2\x8d\xc2\x8f\xc2\x90\xc2\x9d"},
        {"iso-8859-1", "\x93quoted\x94", "\xe2\x80\x9cquoted\xe2\x80\x9d"},
        {"us-ascii", "\xe9", "\xc3\xa9"},
        {"windows-1250", "\x81\x8a", "\xc2\x81\xc5\xa0"},
        {"windows-1253", "\x81", "\xc2\x81"},
        {"windows-1253", "\xaa", nullptr},
        {"windows-1255", "\xca", "\xd6\xba"},
        {"windows-1255", "\xd9", nullptr},
        {"windows-874", "\x81\xa1", "\xc2\x81\xe0\xb8\x81"},
        {"koi8-u", "\xae\xbe\xa4", "\xd1\x9e\xd0\x8e\xd1\x94"},
        {"koi8-r", "\xae", "\xe2\x95\x9d"},
        {"x-mac-cyrillic", "\xff\x80", "\xe2\x82\xac\xd0\x90"},
        {"iso-8859-2", "\xb1", "\xc4\x85"},
        {"iso-8859-3", "\xa5", nullptr},
        {"x-user-defined", "a\x80\xff", "a\xef\x9e\x80\xef\x9f\xbf"},
        {"gb18030", "\xc4\xe3\xba\xc3", "\xe4\xbd\xa0\xe5\xa5\xbd"},
        {"gb18030", "\x80", "\xe2\x82\xac"},
        {"gb18030", "\xa3\xa0", "\xe3\x80\x80"},
        {"gb18030", "\x81\x30\x81\x30", "\xc2\x80"},
        {"gbk", "\xa1\xa1", "\xe3\x80\x80"},
        {"gb18030", "\xc4", nullptr},
        {"euc-kr", "\xc7\xd1\xb1\xdb", "\xed\x95\x9c\xea\xb8\x80"},
        // Beyond EUC-KR proper: the extension of Windows code page 949.
        {"euc-kr", "\x81\x41", "\xea\xb0\x82"},
        {"big5", "\xa4\xa4\xa4\xe5", "\xe4\xb8\xad\xe6\x96\x87"},
        // Big5-HKSCS: one pair of bytes, two code points.
        {"big5", "\x88\x62", "\xc3\x8a\xcc\x84"},
        {"shift_jis", "\x87\x40", "\xe2\x91\xa0"},
    };
    // One set of handlers serves all rows, so the change from one encoding to another, and the
    // return to an earlier one, are tested too.
    CEncodingHandlers handlers;
    for (const WebDecodeCase& c : cases) {
        const SWebEncoding* encoding = WebEncodingOfLabel(c.label, strlen(c.label));
        ASSERT_NE(nullptr, encoding) << c.label;
        // Unlike ConvertToUtf8, this returns null for an invalid text instead of a copy, so that
        // the caller can tell a failure from a text that needed no change.
        xmlChar* decoded = DecodeWeb(encoding, AsXml(c.text), c.text.size(), &handlers);
        if (c.utf8 == nullptr) {
            EXPECT_EQ(nullptr, decoded) << c.label << " " << Hex(c.text);
        } else {
            ASSERT_NE(nullptr, decoded) << c.label << " " << Hex(c.text);
            EXPECT_EQ(Hex(c.utf8), Hex(reinterpret_cast<const char*>(decoded))) << c.label << " " << Hex(c.text);
        }
        // The result is null in the rows of invalid text. By default xmlFree is the C library's
        // free, which accepts null.
        xmlFree(decoded);
    }
}
