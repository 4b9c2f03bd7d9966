// The strict UTF-8 reading, and the check of text that a stored file can
// hold, on every kind of malformed sequence.
#include <gtest/gtest.h>
#include <libxml/globals.h>

#include <string>

#include "base/Utf8.h"
#include "store/XmlChecks.h"

namespace {

// The pointer borrows the buffer of text, so it is good only while that string lives. For a
// temporary such as "ok " + c.bytes + " ok" that is the end of the full expression, which covers
// the call it is passed to.
const xmlChar* AsXml(const std::string& text)
{
    return reinterpret_cast<const xmlChar*>(text.c_str());
}

struct SequenceCase {
    const char* label;
    std::string bytes;
    int codePoint;  // -1: refused
    // Compared only where codePoint is not negative; the 0 in the refused rows is never checked.
    int length;
};

TEST(Utf8Test, DecodesWellFormedSequencesAndRefusesTheRest)
{
    // The accepted rows sit on the edges of each length and the refused ones just beyond them. E0
    // A0 80 carries the bits of 0x800, while E0 9F BF would carry 0x7ff, which fits in two bytes
    // and is therefore overlong. F4 90 80 80 would be 0x110000, one past the last code point.
    const SequenceCase cases[] = {
        {"ascii", "A", 0x41, 1},
        {"smallest two-byte", "\xc2\x80", 0x80, 2},
        {"largest two-byte", "\xdf\xbf", 0x7ff, 2},
        {"smallest three-byte", "\xe0\xa0\x80", 0x800, 3},
        {"last before the surrogates", "\xed\x9f\xbf", 0xd7ff, 3},
        {"first after the surrogates", "\xee\x80\x80", 0xe000, 3},
        {"U+FFFF is well-formed UTF-8", "\xef\xbf\xbf", 0xffff, 3},
        {"smallest four-byte", "\xf0\x90\x80\x80", 0x10000, 4},
        {"U+10FFFF", "\xf4\x8f\xbf\xbf", 0x10ffff, 4},
        {"lone continuation byte", "\x80", -1, 0},
        {"Shift_JIS pair of continuation bytes", "\x87\x8a", -1, 0},
        {"overlong two-byte C0", "\xc0\xaf", -1, 0},
        {"overlong two-byte C1", "\xc1\xbf", -1, 0},
        {"overlong three-byte", "\xe0\x9f\xbf", -1, 0},
        {"overlong four-byte", "\xf0\x8f\xbf\xbf", -1, 0},
        {"high surrogate", "\xed\xa0\x80", -1, 0},
        {"low surrogate", "\xed\xbf\xbf", -1, 0},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", -1, 0},
        {"lead F5", "\xf5\x80\x80\x80", -1, 0},
        {"five-byte lead", "\xf8\x88\x80\x80\x80", -1, 0},
        {"lead FF", "\xff", -1, 0},
        {"two-byte cut at the end", "\xc3", -1, 0},
        {"three-byte cut at the end", "\xe3\x81", -1, 0},
        {"four-byte cut at the end", "\xf0\x9f\x98", -1, 0},
        {"three-byte cut by a letter", "\xe3\x81x", -1, 0},
        {"lead followed by another lead", "\xc3\xc3\xa9", -1, 0},
    };
    for (const SequenceCase& c : cases) {
        int length = 0;
        EXPECT_EQ(DecodeUtf8(AsXml(c.bytes), &length), c.codePoint) << c.label;
        if (c.codePoint >= 0) {
            EXPECT_EQ(length, c.length) << c.label;
        }
        EXPECT_EQ(IsUtf8(AsXml(c.bytes)), c.codePoint >= 0) << c.label;
        // The same bytes again with text on both sides: a cut sequence such as E3 81 now runs into
        // a blank instead of the terminating zero, and must still be refused.
        EXPECT_EQ(IsUtf8(AsXml("ok " + c.bytes + " ok")), c.codePoint >= 0) << c.label << " inside a text";
    }
    // A null pointer counts as well-formed, just as the empty string does.
    EXPECT_TRUE(IsUtf8(nullptr));
    EXPECT_TRUE(IsUtf8(AsXml("")));
}

struct TextCase {
    const char* label;
    std::string text;
    bool storable;
};

// Well-formed UTF-8 is not enough: the characters must be XML's too.
TEST(Utf8Test, StoredTextIsUtf8OfXmlCharacters)
{
    // The literal "a\x01" "b" is split because a hex escape takes every hex digit that follows:
    // written as one piece, \x01b would be the single byte 0x1b.
    const TextCase cases[] = {
        {"tab, line feed and carriage return", "a\tb\nc\rd", true},
        {"Japanese", "\xe6\x97\xa5\xe6\x9c\xac", true},
        {"emoji", "\xf0\x9f\x98\x80", true},
        {"control character", "a\x01" "b", false},
        {"escape", "\x1b$B", false},
        {"delete is allowed", "\x7f", true},
        {"U+FFFE", "\xef\xbf\xbe", false},
        {"U+FFFF", "\xef\xbf\xbf", false},
        {"U+FFFD", "\xef\xbf\xbd", true},
        {"continuation pair", "\x87\x8a", false},
        {"surrogate", "\xed\xa0\x80", false},
        {"overlong", "\xc0\xaf", false},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(IsXmlText(AsXml(c.text)), c.storable) << c.label;
}

TEST(Utf8Test, NamesAreStrictUtf8AndNeverNamespaceDeclarations)
{
    EXPECT_TRUE(IsNCName(AsXml("\xe6\x97\xa5\xe6\x9c\xac")));
    // The name starts with a good letter, so only the bytes after it can cause the refusal; the
    // prefix in the next case serves the same purpose.
    EXPECT_FALSE(IsNCName(AsXml("a\x87\x8a")));
    EXPECT_FALSE(IsQName(AsXml("p:\xc0\xaf")));
    EXPECT_TRUE(IsNamespaceDeclarationName(AsXml("xmlns")));
    EXPECT_TRUE(IsNamespaceDeclarationName(AsXml("xmlns:p")));
    // After xmlns only the end of the name or a colon makes a declaration, and xmlns as a local
    // name behind another prefix does not.
    EXPECT_FALSE(IsNamespaceDeclarationName(AsXml("xmlnsx")));
    EXPECT_FALSE(IsNamespaceDeclarationName(AsXml("x:xmlns")));
}

// Text the program passes on but never refuses: each ill-formed part
// becomes one U+FFFD, the well-formed text around it stays.
TEST(Utf8Test, ReplacesEachIllFormedPartByOneReplacementCharacter)
{
    // U+FFFD in its three UTF-8 bytes.
    const std::string r = "\xef\xbf\xbd";
    // The number of replacements shows where a part ends. E2 82 before z is a good beginning cut
    // short, so it becomes one character. In ED A0 80 the second byte can't follow ED, so ED
    // stands alone and the two bytes after it are strays: three characters.
    const struct {
        const char* label;
        std::string bytes;
        std::string repaired;
    } cases[] = {
        {"well-formed text is copied", "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
        {"empty", "", ""},
        {"stray continuation byte", "ab\x82", "ab" + r},
        {"two stray continuation bytes", "\x80\xbf", r + r},
        {"cut three-byte sequence before ascii", "\xe2\x82z", r + "z"},
        {"cut four-byte sequence at the end", "\xf0\x9f\x98", r},
        {"overlong form", "\xc0\x80", r + r},
        {"surrogate", "\xed\xa0\x80", r + r + r},
        {"above U+10FFFF", "\xf4\x90\x80\x80", r + r + r + r},
        {"byte that starts nothing", "x\xffy", "x" + r + "y"},
        {"Shift_JIS bytes", "\x82\xa0", r + r},
    };
    for (const auto& c : cases) {
        // The result is a new string that the caller releases with xmlFree. It is checked for null
        // first, since a std::string can't be built from a null pointer.
        xmlChar* repaired = ReplaceInvalidUtf8(AsXml(c.bytes));
        ASSERT_NE(repaired, nullptr) << c.label;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(repaired)), c.repaired) << c.label;
        EXPECT_TRUE(IsUtf8(repaired)) << c.label;
        xmlFree(repaired);
    }
    EXPECT_EQ(ReplaceInvalidUtf8(nullptr), nullptr);
}

}  // namespace
