/*
 * Turns a charset label into the fixed record that says how text in that encoding is decoded. The
 * records are constants, grouped by decoder, and a table points the many spellings of a label at
 * them. A lookup trims blanks, scans that table and returns a pointer to a record; DecodeWeb
 * switches on the record's decoder and reads the fields that decoder needs. Nothing is built or
 * opened here at run time, so a lookup needs no set-up call and its result must not be freed.
 */
#include "request/WebEncodings.h"

#include <string.h>
#include <strings.h>

namespace {

// A record holds just a pointer to its mends, with no count, so each list must end with the {0, 0}
// row. Byte 0 itself therefore cannot be mended.
const SByteMend kKoi8uMends[] = {{0xAE, 0x045E}, {0xBE, 0x040E}, {0, 0}};
// 0xCA lies outside 0x80 to 0x9F, so the control fill that windows-1255 also asks for cannot
// supply it; it needs a row of its own.
const SByteMend kWindows1255Mends[] = {{0xCA, 0x05BA}, {0, 0}};
const SByteMend kMacCyrillicMends[] = {{0xFF, 0x20AC}, {0, 0}};

// The UTF-8 path checks the text and copies it, so it needs neither an iconv name nor mends.
const SWebEncoding kUtf8 = {"UTF-8", kDecoderUtf8, nullptr, XML_CHAR_ENCODING_UTF8, false, nullptr};
// For the Japanese records the fourth field does the choosing: DecodeWeb passes it to
// DecodeJapanese, which returns null for a value other than these three. The iconv name stays null
// because that path does not read it.
const SWebEncoding kShiftJis = {"Shift_JIS", kDecoderJapanese, nullptr, XML_CHAR_ENCODING_SHIFT_JIS, false, nullptr};
const SWebEncoding kEucJp = {"EUC-JP", kDecoderJapanese, nullptr, XML_CHAR_ENCODING_EUC_JP, false, nullptr};
const SWebEncoding kIso2022Jp = {"ISO-2022-JP", kDecoderJapanese, nullptr, XML_CHAR_ENCODING_2022_JP, false, nullptr};

// The initialisers are positional, so their order must follow the fields of SWebEncoding. The
// macro fixes the decoder and the unused Japanese field; a row gives only the web's name, the C
// library's name, the control fill and the mends.
#define SINGLE(variable, name, iconvName, fill, mends) \
    const SWebEncoding variable = {name, kDecoderSingleByte, iconvName, XML_CHAR_ENCODING_NONE, fill, mends}
// With the fill off, a byte from 0x80 to 0x9F that the C library refuses is not replaced by a
// control character. DecodeByTable gives up on the whole text at the first byte without a
// character.
SINGLE(kIbm866, "IBM866", "IBM866", false, nullptr);
SINGLE(kIso88592, "ISO-8859-2", "ISO-8859-2", false, nullptr);
SINGLE(kIso88593, "ISO-8859-3", "ISO-8859-3", false, nullptr);
SINGLE(kIso88594, "ISO-8859-4", "ISO-8859-4", false, nullptr);
SINGLE(kIso88595, "ISO-8859-5", "ISO-8859-5", false, nullptr);
SINGLE(kIso88596, "ISO-8859-6", "ISO-8859-6", false, nullptr);
SINGLE(kIso88597, "ISO-8859-7", "ISO-8859-7", false, nullptr);
SINGLE(kIso88598, "ISO-8859-8", "ISO-8859-8", false, nullptr);
// The logical order of the bytes is no matter of decoding.
SINGLE(kIso88598I, "ISO-8859-8-I", "ISO-8859-8", false, nullptr);
SINGLE(kIso885910, "ISO-8859-10", "ISO-8859-10", false, nullptr);
SINGLE(kIso885913, "ISO-8859-13", "ISO-8859-13", false, nullptr);
SINGLE(kIso885914, "ISO-8859-14", "ISO-8859-14", false, nullptr);
SINGLE(kIso885915, "ISO-8859-15", "ISO-8859-15", false, nullptr);
SINGLE(kIso885916, "ISO-8859-16", "ISO-8859-16", false, nullptr);
SINGLE(kKoi8r, "KOI8-R", "KOI8-R", false, nullptr);
// The web's KOI8-U has the Belarusian short U of KOI8-RU.
SINGLE(kKoi8u, "KOI8-U", "KOI8-U", false, kKoi8uMends);
SINGLE(kMacintosh, "macintosh", "MACINTOSH", false, nullptr);
// The Windows code pages have the fill on: if the C library refuses 0x81, say, it reads as U+0081
// and the rest of the text still decodes. A refused byte above 0x9F gets no such help.
SINGLE(kWindows874, "windows-874", "CP874", true, nullptr);
SINGLE(kWindows1250, "windows-1250", "CP1250", true, nullptr);
SINGLE(kWindows1251, "windows-1251", "CP1251", true, nullptr);
// Also what the web means by ISO-8859-1 and US-ASCII.
SINGLE(kWindows1252, "windows-1252", "CP1252", true, nullptr);
SINGLE(kWindows1253, "windows-1253", "CP1253", true, nullptr);
// Also what the web means by ISO-8859-9.
SINGLE(kWindows1254, "windows-1254", "CP1254", true, nullptr);
SINGLE(kWindows1255, "windows-1255", "CP1255", true, kWindows1255Mends);
SINGLE(kWindows1256, "windows-1256", "CP1256", true, nullptr);
SINGLE(kWindows1257, "windows-1257", "CP1257", true, nullptr);
SINGLE(kWindows1258, "windows-1258", "CP1258", true, nullptr);
SINGLE(kMacCyrillic, "x-mac-cyrillic", "MAC-CYRILLIC", false, kMacCyrillicMends);
#undef SINGLE

// GBK is decoded as gb18030, which it is a part of; EUC-KR means the
// Windows code page that extends it.
const SWebEncoding kGb18030 = {"gb18030", kDecoderGb18030, "GB18030", XML_CHAR_ENCODING_NONE, false, nullptr};
// The bytes go to iconv unchanged under this name; mends and the control fill apply to single-byte
// records only, so setting them here would have no effect.
const SWebEncoding kBig5 = {"Big5", kDecoderIconv, "BIG5-HKSCS", XML_CHAR_ENCODING_NONE, false, nullptr};
const SWebEncoding kEucKr = {"EUC-KR", kDecoderIconv, "CP949", XML_CHAR_ENCODING_NONE, false, nullptr};
// DecodeUserDefined computes its table from the byte value (0x80 gives U+F780, 0xFF gives U+F7FF),
// so there is nothing to name or mend.
const SWebEncoding kUserDefined = {"x-user-defined", kDecoderUserDefined, nullptr, XML_CHAR_ENCODING_NONE, false,
                                   nullptr};

// One spelling and the record it leads to. Rows share records, so the name in a found record can
// differ from the label asked for: "latin1" leads to the one named "windows-1252".
struct SLabel {
    const char* label;
    const SWebEncoding* encoding;
};

// The scan runs from the top and stops at the first match, so a label entered twice would follow
// its earlier row. Rows may otherwise stand in any order.
const SLabel kLabels[] = {
    {"unicode-1-1-utf-8", &kUtf8}, {"unicode11utf8", &kUtf8}, {"unicode20utf8", &kUtf8}, {"utf-8", &kUtf8},
    {"utf8", &kUtf8}, {"x-unicode20utf8", &kUtf8},
    {"866", &kIbm866}, {"cp866", &kIbm866}, {"csibm866", &kIbm866}, {"ibm866", &kIbm866},
    {"csisolatin2", &kIso88592}, {"iso-8859-2", &kIso88592}, {"iso-ir-101", &kIso88592},
    {"iso8859-2", &kIso88592}, {"iso88592", &kIso88592}, {"iso_8859-2", &kIso88592},
    {"iso_8859-2:1987", &kIso88592}, {"l2", &kIso88592}, {"latin2", &kIso88592},
    {"csisolatin3", &kIso88593}, {"iso-8859-3", &kIso88593}, {"iso-ir-109", &kIso88593},
    {"iso8859-3", &kIso88593}, {"iso88593", &kIso88593}, {"iso_8859-3", &kIso88593},
    {"iso_8859-3:1988", &kIso88593}, {"l3", &kIso88593}, {"latin3", &kIso88593},
    {"csisolatin4", &kIso88594}, {"iso-8859-4", &kIso88594}, {"iso-ir-110", &kIso88594},
    {"iso8859-4", &kIso88594}, {"iso88594", &kIso88594}, {"iso_8859-4", &kIso88594},
    {"iso_8859-4:1988", &kIso88594}, {"l4", &kIso88594}, {"latin4", &kIso88594},
    {"csisolatincyrillic", &kIso88595}, {"cyrillic", &kIso88595}, {"iso-8859-5", &kIso88595},
    {"iso-ir-144", &kIso88595}, {"iso8859-5", &kIso88595}, {"iso88595", &kIso88595},
    {"iso_8859-5", &kIso88595}, {"iso_8859-5:1988", &kIso88595},
    {"arabic", &kIso88596}, {"asmo-708", &kIso88596}, {"csiso88596e", &kIso88596},
    {"csiso88596i", &kIso88596}, {"csisolatinarabic", &kIso88596}, {"ecma-114", &kIso88596},
    {"iso-8859-6", &kIso88596}, {"iso-8859-6-e", &kIso88596}, {"iso-8859-6-i", &kIso88596},
    {"iso-ir-127", &kIso88596}, {"iso8859-6", &kIso88596}, {"iso88596", &kIso88596},
    {"iso_8859-6", &kIso88596}, {"iso_8859-6:1987", &kIso88596},
    {"csisolatingreek", &kIso88597}, {"ecma-118", &kIso88597}, {"elot_928", &kIso88597},
    {"greek", &kIso88597}, {"greek8", &kIso88597}, {"iso-8859-7", &kIso88597}, {"iso-ir-126", &kIso88597},
    {"iso8859-7", &kIso88597}, {"iso88597", &kIso88597}, {"iso_8859-7", &kIso88597},
    {"iso_8859-7:1987", &kIso88597}, {"sun_eu_greek", &kIso88597},
    {"csiso88598e", &kIso88598}, {"csisolatinhebrew", &kIso88598}, {"hebrew", &kIso88598},
    {"iso-8859-8", &kIso88598}, {"iso-8859-8-e", &kIso88598}, {"iso-ir-138", &kIso88598},
    {"iso8859-8", &kIso88598}, {"iso88598", &kIso88598}, {"iso_8859-8", &kIso88598},
    {"iso_8859-8:1988", &kIso88598}, {"visual", &kIso88598},
    {"csiso88598i", &kIso88598I}, {"iso-8859-8-i", &kIso88598I}, {"logical", &kIso88598I},
    {"csisolatin6", &kIso885910}, {"iso-8859-10", &kIso885910}, {"iso-ir-157", &kIso885910},
    {"iso8859-10", &kIso885910}, {"iso885910", &kIso885910}, {"l6", &kIso885910}, {"latin6", &kIso885910},
    {"iso-8859-13", &kIso885913}, {"iso8859-13", &kIso885913}, {"iso885913", &kIso885913},
    {"iso-8859-14", &kIso885914}, {"iso8859-14", &kIso885914}, {"iso885914", &kIso885914},
    {"csisolatin9", &kIso885915}, {"iso-8859-15", &kIso885915}, {"iso8859-15", &kIso885915},
    {"iso885915", &kIso885915}, {"iso_8859-15", &kIso885915}, {"l9", &kIso885915},
    {"iso-8859-16", &kIso885916},
    {"cskoi8r", &kKoi8r}, {"koi", &kKoi8r}, {"koi8", &kKoi8r}, {"koi8-r", &kKoi8r}, {"koi8_r", &kKoi8r},
    {"koi8-ru", &kKoi8u}, {"koi8-u", &kKoi8u},
    {"csmacintosh", &kMacintosh}, {"mac", &kMacintosh}, {"macintosh", &kMacintosh}, {"x-mac-roman", &kMacintosh},
    {"dos-874", &kWindows874}, {"iso-8859-11", &kWindows874}, {"iso8859-11", &kWindows874},
    {"iso885911", &kWindows874}, {"tis-620", &kWindows874}, {"windows-874", &kWindows874},
    {"cp1250", &kWindows1250}, {"windows-1250", &kWindows1250}, {"x-cp1250", &kWindows1250},
    {"cp1251", &kWindows1251}, {"windows-1251", &kWindows1251}, {"x-cp1251", &kWindows1251},
    {"ansi_x3.4-1968", &kWindows1252}, {"ascii", &kWindows1252}, {"cp1252", &kWindows1252},
    {"cp819", &kWindows1252}, {"csisolatin1", &kWindows1252}, {"ibm819", &kWindows1252},
    {"iso-8859-1", &kWindows1252}, {"iso-ir-100", &kWindows1252}, {"iso8859-1", &kWindows1252},
    {"iso88591", &kWindows1252}, {"iso_8859-1", &kWindows1252}, {"iso_8859-1:1987", &kWindows1252},
    {"l1", &kWindows1252}, {"latin1", &kWindows1252}, {"us-ascii", &kWindows1252},
    {"windows-1252", &kWindows1252}, {"x-cp1252", &kWindows1252},
    {"cp1253", &kWindows1253}, {"windows-1253", &kWindows1253}, {"x-cp1253", &kWindows1253},
    {"cp1254", &kWindows1254}, {"csisolatin5", &kWindows1254}, {"iso-8859-9", &kWindows1254},
    {"iso-ir-148", &kWindows1254}, {"iso8859-9", &kWindows1254}, {"iso88599", &kWindows1254},
    {"iso_8859-9", &kWindows1254}, {"iso_8859-9:1989", &kWindows1254}, {"l5", &kWindows1254},
    {"latin5", &kWindows1254}, {"windows-1254", &kWindows1254}, {"x-cp1254", &kWindows1254},
    {"cp1255", &kWindows1255}, {"windows-1255", &kWindows1255}, {"x-cp1255", &kWindows1255},
    {"cp1256", &kWindows1256}, {"windows-1256", &kWindows1256}, {"x-cp1256", &kWindows1256},
    {"cp1257", &kWindows1257}, {"windows-1257", &kWindows1257}, {"x-cp1257", &kWindows1257},
    {"cp1258", &kWindows1258}, {"windows-1258", &kWindows1258}, {"x-cp1258", &kWindows1258},
    {"x-mac-cyrillic", &kMacCyrillic}, {"x-mac-ukrainian", &kMacCyrillic},
    {"chinese", &kGb18030}, {"csgb2312", &kGb18030}, {"csiso58gb231280", &kGb18030}, {"gb2312", &kGb18030},
    {"gb_2312", &kGb18030}, {"gb_2312-80", &kGb18030}, {"gbk", &kGb18030}, {"iso-ir-58", &kGb18030},
    {"x-gbk", &kGb18030}, {"gb18030", &kGb18030},
    {"big5", &kBig5}, {"big5-hkscs", &kBig5}, {"cn-big5", &kBig5}, {"csbig5", &kBig5}, {"x-x-big5", &kBig5},
    {"cseucpkdfmtjapanese", &kEucJp}, {"euc-jp", &kEucJp}, {"x-euc-jp", &kEucJp},
    {"csiso2022jp", &kIso2022Jp}, {"iso-2022-jp", &kIso2022Jp},
    // cp932 is no label of the web's; the program has always taken it.
    {"csshiftjis", &kShiftJis}, {"ms932", &kShiftJis}, {"ms_kanji", &kShiftJis}, {"shift-jis", &kShiftJis},
    {"shift_jis", &kShiftJis}, {"sjis", &kShiftJis}, {"windows-31j", &kShiftJis}, {"x-sjis", &kShiftJis},
    {"cp932", &kShiftJis},
    {"cseuckr", &kEucKr}, {"csksc56011987", &kEucKr}, {"euc-kr", &kEucKr}, {"iso-ir-149", &kEucKr},
    {"korean", &kEucKr}, {"ks_c_5601-1987", &kEucKr}, {"ks_c_5601-1989", &kEucKr}, {"ksc5601", &kEucKr},
    {"ksc_5601", &kEucKr}, {"windows-949", &kEucKr},
    {"x-user-defined", &kUserDefined},
};

// Spelled out rather than left to isspace, which depends on the locale and also accepts the
// vertical tab.
bool IsLabelBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

}  // namespace

// The label is bounded by length and needs no terminator. " UTF-8\n" with length 7 is trimmed to
// the five characters "UTF-8" and matches "utf-8".
const SWebEncoding* WebEncodingOfLabel(const char* label, size_t length)
{
    // The length is tested before the character is read, so an empty label is never dereferenced.
    // A label of blanks alone shrinks to length 0 here.
    while (length > 0 && IsLabelBlank(*label)) {
        label++;
        length--;
    }
    // The test for length 0 also keeps the index from running below the start of the label.
    while (length > 0 && IsLabelBlank(label[length - 1]))
        length--;
    for (const SLabel& known : kLabels) {
        // Equal lengths are required first because strncasecmp compares only length characters.
        // Without that, "iso-8859-1" would match the start of "iso-8859-10", which stands earlier
        // in the table, and pick the wrong record.
        if (strlen(known.label) == length && strncasecmp(known.label, label, length) == 0)
            return known.encoding;
    }
    // An empty or blank label also ends here, since no row has a label of length 0. Callers must
    // test for null before they pass the result to DecodeWeb, which dereferences it at once.
    return nullptr;
}
