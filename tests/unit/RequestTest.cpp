// CRequest over CGI variables from a table and a form body in memory: the
// pair grammar, url-decoding, the body's read pieces, the field size limit,
// multipart bodies and the rules for when and how much of the body is read.
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <random>
#include <string.h>
#include <string>
#include <utility>
#include <vector>

#include "errors/CErrorEntry.h"
#include "errors/CErrorReporter.h"
#include "errors/CHtmlErrorReporter.h"
#include "io/COutputStream.h"
#include "request/CRequest.h"
#include "request/CRequestInput.h"

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Feeds CRequest from memory and compares the fields and error codes it yields with tables of
// expected ones. CVariableTable holds the CGI variables, CBufferInput plays the input stream, and
// the fixture RequestTest joins them: a test sets variables, gives a body and calls Parse, which
// returns an Outcome. Reading uses a body up, so it has to be given anew before a parse that is to
// see it, while variables stay until they are replaced or unset. Tests that need limits of their
// own build a CRequest and pass it to Parse. CRequestLimits is also tested by itself, on its
// number formats and settings.
const char kFormType[] = "application/x-www-form-urlencoded";

// Holds copies of all it reports, because the error list, and usually the request, are local to
// Parse and gone when it returns.
struct Outcome {
    bool parsed;
    Fields fields;
    std::vector<EError> errors;
    // True as soon as one of the errors has a detail text.
    bool errorsHaveDetail;
    std::string userAgent;
};

// A null turns into "(null)", so a missing text can be compared and printed, and is told apart
// from an empty one. Building a std::string from a null pointer would be undefined.
std::string Text(const xmlChar* text)
{
    return text != nullptr ? reinterpret_cast<const char*>(text) : "(null)";
}

// A form body in memory, read in pieces of at most chunk bytes, so that
// reads return short counts as a pipe's do. With keepOpen the body is not
// followed by its end: whoever asks for more after the body gets "&late=1",
// as a reader that waited on an open connection would once more bytes came.
class CBufferInput : public CRequestInput {
public:
    // bodySize_ leaves out the late bytes: with keepOpen, "a=1&b=2" gives 14 bytes of content and
    // a body size of 7. That difference is what AskedPastBody and Unread work from. chunk has to
    // be above 0, or the first read would already report the end.
    CBufferInput(const std::string& body, size_t chunk, bool keepOpen)
        : content_(keepOpen ? body + "&late=1" : body), bodySize_(body.size()), chunk_(chunk)
    {
    }

    size_t Read(char* buffer, size_t size) override
    {
        // Tested before at_ moves on, so it marks a read that starts at or after the body's end. A
        // read that starts inside the body and asks for more does not set the flag; with keepOpen
        // it gets late bytes instead, which then show up in the fields.
        if (at_ >= bodySize_ && size > 0)
            askedPastBody_ = true;
        // The smallest of what is asked, the piece size and what is left. Eleven bytes in pieces
        // of 3 come as 3, 3, 3 and 2, and then 0, which is the end. The subtraction cannot wrap,
        // since at_ grows by got alone.
        size_t got = std::min({size, chunk_, content_.size() - at_});
        memcpy(buffer, content_.data() + at_, got);
        at_ += got;
        return got;
    }
    // Memory has no file descriptor behind it.
    int Descriptor() const override { return -1; }
    bool Broken() const override { return false; }

    // What is left of the body after parsing.
    std::string Unread() const { return at_ < bodySize_ ? content_.substr(at_, bodySize_ - at_) : ""; }
    // Whether a read asked for more after the whole body: on an open
    // connection, that read would wait.
    bool AskedPastBody() const { return askedPastBody_; }

private:
    std::string content_;
    // The length of the body without the late bytes; content_ may be longer.
    size_t bodySize_;
    size_t chunk_;
    // The offset of the next byte to hand out, at most content_.size().
    size_t at_ = 0;
    bool askedPastBody_ = false;
};

// CGI variables from a table of the test's own.
class CVariableTable {
public:
    // Drops an earlier entry first, so a name stands in the table once. An empty value gives
    // "NAME=", a variable that is set, which is not the same as Unset: the tests of CONTENT_LENGTH
    // depend on that difference.
    void Set(const std::string& name, const std::string& value)
    {
        Unset(name);
        entries_.push_back(name + "=" + value);
        Rebuild();
    }
    void Unset(const std::string& name)
    {
        // The "=" belongs to the prefix, so a longer name that merely begins with this one is
        // kept.
        const std::string prefix = name + "=";
        // rfind with position 0 can match at the start alone, which makes it a test for a prefix;
        // the same text inside a value is not matched.
        entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                      [&](const std::string& entry) { return entry.rfind(prefix, 0) == 0; }),
                       entries_.end());
        Rebuild();
    }
    // Borrows the table: valid until the next Set or Unset.
    CCgiVariables Variables() const { return CCgiVariables(pointers_.data()); }

private:
    // All pointers are taken anew after a change, because adding or erasing entries may move the
    // strings and with them the characters that c_str points to.
    void Rebuild()
    {
        pointers_.clear();
        for (const std::string& entry : entries_)
            pointers_.push_back(entry.c_str());
        pointers_.push_back(nullptr);
    }

    std::vector<std::string> entries_;
    // Begins with the closing null, so a table to which nothing was added is already a valid,
    // empty one.
    std::vector<const char*> pointers_{nullptr};
};

// GoogleTest makes a new fixture object for each test, so variables and input never carry over
// between tests. They do carry over between the rows of one test's loop, which is why the loops
// set or unset what their rows vary.
class RequestTest : public ::testing::Test {
protected:
    // Sets the two variables alone; the body is given separately. An empty contentLength is a
    // length that is set but unknown, with which the body is read to its end.
    void SetForm(const char* contentLength, const char* type = kFormType)
    {
        variables_.Set("CONTENT_LENGTH", contentLength);
        variables_.Set("CONTENT_TYPE", type);
    }

    // A body of which every read gets all it asks for, as from a regular
    // file, so the passes end at known offsets.
    void BodyFromFile(const std::string& body) { input_.reset(new CBufferInput(body, body.size() + 1, false)); }

    // Replacing the input destroys the old one, so a CRequest built on the earlier Input() must
    // not be parsed after this. The body therefore comes before the request in the tests.
    void BodyFromPipe(const std::string& body, size_t chunk = 4096, bool keepOpen = false)
    {
        input_.reset(new CBufferInput(body, chunk, keepOpen));
    }

    std::string Unread() const { return input_->Unread(); }
    bool AskedPastBody() const { return input_->AskedPastBody(); }

    // The result borrows the table's pointers, so a test changes its variables first and builds
    // its CRequest after that.
    CCgiVariables Variables() const { return variables_.Variables(); }
    CRequestInput* Input() { return input_.get(); }

    // Parses with a fresh error reporter installed, and collects the result.
    Outcome Parse(CRequest* kept = nullptr)
    {
        // Declared before the request that reports into it, so it is still alive while the request
        // is used and destroyed.
        CErrorList errors;
        InstallErrorList(&errors);
        CEncodingHandlers handlers;
        // Built even when the caller passes a request, but then it is not parsed and takes nothing
        // from the input.
        CRequest local(Variables(), Input(), CRequestLimits(), &handlers);
        // With kept, the caller can go on asking the request after the parse, for example with
        // FindField.
        CRequest* request = kept != nullptr ? kept : &local;
        Outcome outcome;
        outcome.parsed = request->Parse();
        outcome.userAgent = Text(request->UserAgent());
        const xmlChar* name;
        const xmlChar* value;
        // Next moves the cursor on and returns false after the last field, so the fields are
        // collected in the request's own order.
        for (size_t at = 0; request->Fields().Next(&at, &name, &value);)
            outcome.fields.emplace_back(Text(name), Text(value));
        // Count and the walk have to agree, also after a parse that failed halfway.
        EXPECT_EQ(outcome.fields.size(), request->Fields().Count());
        outcome.errorsHaveDetail = false;
        for (const CErrorEntry* entry = errors.First(); entry != nullptr; entry = entry->NextEntry()) {
            outcome.errors.push_back(entry->Code());
            outcome.errorsHaveDetail |= entry->Detail() != nullptr;
        }
        // The list is about to go out of scope; left installed, it would be written to after its
        // end.
        InstallErrorList(nullptr);
        ResetLibraryErrorHandlers();
        return outcome;
    }

    // Removes the query again so that the next parse does not see it. The body and its variables
    // are left as they are: once an earlier parse has read the input to its end, the outcome holds
    // the query's fields alone.
    Outcome ParseQuery(const std::string& query)
    {
        variables_.Set("QUERY_STRING", query);
        Outcome outcome = Parse();
        variables_.Unset("QUERY_STRING");
        return outcome;
    }

    CVariableTable variables_;
    // No body unless a test gives one; the process's own input is never read.
    std::unique_ptr<CBufferInput> input_{new CBufferInput("", 1, false)};
};

struct GrammarCase {
    const char* query;
    Fields expected;
};

// A name runs to the first "=", with any "&" before it included, and a value runs to the next "&".
// So "a=1&&b=2" gives the names "a" and "&b", and a rest without "=" gives no field.
TEST_F(RequestTest, QueryStringPairGrammarAndDecoding)
{
    // A "%" counts only before two hex digits: in "%%41" the first one stays and "%41" becomes
    // "A", giving "%A", and "%+1" keeps its "%" while the plus turns into a blank. A decoded NUL
    // ends the text, so "x%00y" is "x". Bytes that fit none of the guessed encodings, such as a
    // cut Shift_JIS character, stay as they were sent.
    const GrammarCase cases[] = {
        {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
        {"flag&x=1", {{"flag&x", "1"}}},
        {"&a=1", {{"&a", "1"}}},
        {"a=1&", {{"a", "1"}}},
        {"a=1&b", {{"a", "1"}}},
        {"a=1&&b=2", {{"a", "1"}, {"&b", "2"}}},
        {"a", {}},
        {"&&&", {}},
        {"=", {{"", ""}}},
        {"==", {{"", "="}}},
        {"a=b=c", {{"a", "b=c"}}},
        {"a=&b=", {{"a", ""}, {"b", ""}}},
        {"a+b=c+d", {{"a b", "c d"}}},
        {"%2B=%2b", {{"+", "+"}}},
        {"%2f=%2F", {{"/", "/"}}},
        {"a=%41%4a%4A%6f", {{"a", "AJJo"}}},
        {"a=%26&b=%3D", {{"a", "&"}, {"b", "="}}},
        {"a=%zz", {{"a", "%zz"}}},
        {"a=%+1", {{"a", "% 1"}}},
        {"a=%g1%1g", {{"a", "%g1%1g"}}},
        {"a=%%41", {{"a", "%A"}}},
        {"a=x%4", {{"a", "x%4"}}},
        {"a=x%", {{"a", "x%"}}},
        {"%=%", {{"%", "%"}}},
        {"a=x%00y", {{"a", "x"}}},
        {"n%00m=v&b=2", {{"n", "v"}, {"b", "2"}}},
        {"a=1&a=2", {{"a", "1"}, {"a", "2"}}},
        // Fields arrive in UTF-8 whatever their encoding was.
        {"%93%fa=%96%7B%8c%ea", {{"\xe6\x97\xa5", "\xe6\x9c\xac\xe8\xaa\x9e"}}},
        {"%c6%fc=%cb%dc", {{"\xe6\x97\xa5", "\xe6\x9c\xac"}}},
        {"%e6%97%a5=1", {{"\xe6\x97\xa5", "1"}}},
        {"%83%41%b1%b2%b3=x", {{"\xe3\x82\xa2\xef\xbd\xb1\xef\xbd\xb2\xef\xbd\xb3", "x"}}},
        {"a=%ff%fe", {{"a", "\xff\xfe"}}},
        {"a=%93%fa%96", {{"a", "\x93\xfa\x96"}}},
    };
    for (const GrammarCase& c : cases) {
        Outcome outcome = ParseQuery(c.query);
        EXPECT_TRUE(outcome.parsed) << c.query;
        EXPECT_EQ(c.expected, outcome.fields) << c.query;
        // Malformed escapes and pairs without "=" are no errors; the request is taken as it is.
        EXPECT_TRUE(outcome.errors.empty()) << c.query;
    }
}

TEST_F(RequestTest, NothingSetGivesNoFieldsAndAnEmptyUserAgent)
{
    Outcome outcome = Parse();
    EXPECT_TRUE(outcome.parsed);
    EXPECT_TRUE(outcome.fields.empty());
    // Text would give "(null)" for a null pointer, so this also shows that a missing user agent is
    // an empty string and not null.
    EXPECT_EQ("", outcome.userAgent);

    // A query that is set but empty acts like one that is not set.
    variables_.Set("QUERY_STRING", "");
    EXPECT_TRUE(Parse().fields.empty());
}

// The bytes 93 FA would be turned into UTF-8 if they stood in a field, so they show that the
// header takes another path.
TEST_F(RequestTest, UserAgentIsCopiedAsReceived)
{
    // Shift_JIS bytes stay as they are: only fields are converted.
    const char* agents[] = {"Mozilla/5.0 (X11; Linux x86_64)", "agent \x93\xfa", ""};
    for (const char* agent : agents) {
        variables_.Set("HTTP_USER_AGENT", agent);
        EXPECT_EQ(agent, Parse().userAgent);
    }
}

TEST_F(RequestTest, QueryFieldsComeBeforeBodyFieldsOfTheSameName)
{
    variables_.Set("QUERY_STRING", "a=query&q=1");
    SetForm("");
    BodyFromFile("a=body&b=2");
    // Built here and not inside Parse, because the lookups below need the request after it was
    // parsed.
    CRequest request(Variables(), Input());
    Outcome outcome = Parse(&request);
    EXPECT_EQ((Fields{{"a", "query"}, {"q", "1"}, {"a", "body"}, {"b", "2"}}), outcome.fields);
    // A lookup gives the first field of a name, so the order of the sources decides which value it
    // returns: the query's "a" hides the body's.
    EXPECT_EQ("query", Text(request.FindField(reinterpret_cast<const xmlChar*>("a"))));
    // No such field is null, which keeps it apart from a field with an empty value.
    EXPECT_EQ(nullptr, request.FindField(reinterpret_cast<const xmlChar*>("z")));
}

// A null length or type leaves the variable out altogether, while "" sets it to an empty text: the
// rows "empty length" and "no length" differ in just that, and only the first has its body read.
struct QualifyCase {
    const char* label;
    const char* contentLength;  // null: unset
    const char* contentType;    // null: unset
    bool read;
};

// The form is known by its media type alone, as clients send it.
TEST_F(RequestTest, BodyIsReadForTheFormMediaTypeWithALength)
{
    const std::string body = "a=1&b=2";
    // The media type has to match as a whole up to a ";", with case and outer blanks ignored. A
    // longer subtype or a list of types therefore does not count, although both begin with the
    // right text.
    const QualifyCase cases[] = {
        {"form type", "7", kFormType, true},
        {"empty length", "", kFormType, true},
        {"charset parameter", "7", "application/x-www-form-urlencoded; charset=UTF-8", true},
        {"no blank before the parameter", "7", "application/x-www-form-urlencoded;charset=utf-8", true},
        {"other parameter", "7", "application/x-www-form-urlencoded; foo=\"a;b\"", true},
        {"other case", "7", "Application/X-WWW-Form-Urlencoded", true},
        {"blanks around", "7", " application/x-www-form-urlencoded ", true},
        {"longer subtype", "7", "application/x-www-form-urlencodedx", false},
        {"type list", "7", "application/x-www-form-urlencoded,text/plain", false},
        {"prefix only", "7", "application/x-www-form", false},
        {"text", "7", "text/plain", false},
        {"other type", "7", "application/json", false},
        {"other type with parameter", "7", "text/plain; charset=UTF-8", false},
        {"no type", "7", nullptr, false},
        {"no length", nullptr, kFormType, false},
    };
    for (const QualifyCase& c : cases) {
        // Both are cleared first, since a row with a null would otherwise keep the value of the
        // row before it.
        variables_.Unset("CONTENT_LENGTH");
        variables_.Unset("CONTENT_TYPE");
        if (c.contentLength != nullptr)
            variables_.Set("CONTENT_LENGTH", c.contentLength);
        if (c.contentType != nullptr)
            variables_.Set("CONTENT_TYPE", c.contentType);
        // The query is parsed whatever becomes of the body, so "q" is expected in all rows.
        variables_.Set("QUERY_STRING", "q=1");
        BodyFromPipe(body);
        Outcome outcome = Parse();
        EXPECT_TRUE(outcome.parsed) << c.label;
        Fields expected = {{"q", "1"}};
        if (c.read)
            expected.insert(expected.end(), {{"a", "1"}, {"b", "2"}});
        EXPECT_EQ(expected, outcome.fields) << c.label;
        // A body that does not qualify is left untouched, not read and then thrown away.
        EXPECT_EQ(c.read ? "" : body, Unread()) << c.label;
    }
}

// The unread text is checked along with the fields: it shows that the length limits the reading
// itself and not just the parsing.
struct LengthCase {
    const char* contentLength;
    Fields expected;
    std::string unread;
};

TEST_F(RequestTest, ContentLengthLimitsTheBytesRead)
{
    const std::string body = "a=123&b=456";
    // With 5 the body is "a=123"; with 3 it is "a=1", so the value is cut; with 1 it is "a", which
    // has no "=" and gives no field. "009" is decimal 9, leading zeros and all: "a=123&b=4" is
    // read and "56" is left. A length beyond the body, such as 100, is no error.
    const LengthCase cases[] = {
        {"11", {{"a", "123"}, {"b", "456"}}, ""},
        {"100", {{"a", "123"}, {"b", "456"}}, ""},
        {"5", {{"a", "123"}}, "&b=456"},
        {"3", {{"a", "1"}}, "23&b=456"},
        {"2", {{"a", ""}}, "123&b=456"},
        {"1", {}, "=123&b=456"},
        {"0", {}, body},
        {"009", {{"a", "123"}, {"b", "4"}}, "56"},
        // Not a plain decimal number: read to the end.
        {"", {{"a", "123"}, {"b", "456"}}, ""},
        {"abc", {{"a", "123"}, {"b", "456"}}, ""},
        {"5 ", {{"a", "123"}, {"b", "456"}}, ""},
        {"+5", {{"a", "123"}, {"b", "456"}}, ""},
        {"-1", {{"a", "123"}, {"b", "456"}}, ""},
    };
    for (const LengthCase& c : cases) {
        SetForm(c.contentLength);
        // Pieces of 3 put most of the lengths inside a piece: for 5, a whole piece is followed by
        // one cut to 2 bytes.
        BodyFromPipe(body, 3);
        Outcome outcome = Parse();
        EXPECT_TRUE(outcome.parsed) << c.contentLength;
        EXPECT_EQ(c.expected, outcome.fields) << c.contentLength;
        EXPECT_EQ(c.unread, Unread()) << c.contentLength;
    }
}

// The announced length ends the body: no read waits on a connection that
// stays open after it.
TEST_F(RequestTest, OpenInputAfterContentLengthDoesNotBlock)
{
    SetForm("7");
    // A piece of 4096 could deliver the late bytes together with the body, so the reader itself
    // must ask for no more than the 7 announced.
    BodyFromPipe("a=1&b=2", 4096, true);
    Outcome outcome = Parse();
    EXPECT_FALSE(AskedPastBody());
    EXPECT_EQ((Fields{{"a", "1"}, {"b", "2"}}), outcome.fields);
}

// A body built from known fields, with the expected decoded result.
struct Body {
    // The body as it is sent, still encoded.
    std::string text;
    Fields fields;
};

// The caller gives both the encoded and the decoded form. Nothing is decoded here, so the expected
// fields do not depend on the code under test.
void AddField(Body* body, const std::string& name, const std::string& value, const std::string& decodedName,
              const std::string& decodedValue)
{
    // The "&" goes between pairs only, so the body ends with its last value and not with a
    // separator.
    if (!body->text.empty())
        body->text += '&';
    body->text += name + "=" + value;
    body->fields.emplace_back(decodedName, decodedValue);
}

// Several kilobytes of fields of many lengths, with escapes, plus signs and
// Shift_JIS text, behind a leading pad field of padLength value bytes.
Body MakeBody(size_t padLength, int fieldCount = 120)
{
    Body body;
    AddField(&body, "pad", std::string(padLength, 'p'), "pad", std::string(padLength, 'p'));
    // The fixed seed gives the same fields in every call, so two bodies made with the same
    // fieldCount differ in the pad alone, and a failure can be repeated.
    std::mt19937 random(7);
    for (int i = 0; i < fieldCount; i++) {
        std::string index = std::to_string(i);
        // The number makes each name unique, and up to 19 more letters vary its length.
        std::string name = "n" + index + std::string(random() % 20, 'k');
        std::string value;
        std::string decoded;
        int pieces = static_cast<int>(random() % 40);
        for (int piece = 0; piece < pieces; piece++) {
            // Two of the five outcomes, 3 and 4, fall to the default, so plain text is the most
            // frequent piece.
            switch (random() % 5) {
            case 0:
                value += "%41";
                decoded += "A";
                break;
            case 1:
                value += "+";
                decoded += " ";
                break;
            case 2:
                value += "%3d%26";
                decoded += "=&";
                break;
            default:
                value += "v" + index;
                decoded += "v" + index;
            }
        }
        // Takes fields 3, 10, 17 and so on, so converted fields stand between plain ones. The four
        // bytes are two Shift_JIS characters, which become six bytes of UTF-8.
        if (i % 7 == 3) {
            value += "%93%fa%96%7b";
            decoded += "\xe6\x97\xa5\xe6\x9c\xac";
        }
        AddField(&body, name, value, name, decoded);
    }
    return body;
}

struct BoundaryCase {
    const char* label;
    char lastByteOfFirstPass;  // 'n': inside a name, 'v': inside a value
};

TEST_F(RequestTest, ReadPassesYieldWhatParsingAtOnceYields)
{
    const BoundaryCase cases[] = {
        {"inside a name", 'n'},
        {"inside a value", 'v'},
        {"right after an equals sign", '='},
        {"right after an ampersand", '&'},
    };
    // The body is read in pieces of 64 KiB at first.
    const size_t piece = 65536;
    for (const BoundaryCase& c : cases) {
        // Find a pad for which the first piece ends as wanted.
        Body body;
        // One more pad byte moves all the text behind it by one, so up to 2000 positions are tried
        // for the end of the first piece. With a pad of 65531, for instance, "pad=" and the pad
        // fill the bytes 0 to 65534, and the "&" after them is the piece's last byte.
        for (size_t pad = piece - 2000; pad < piece; pad++) {
            body = MakeBody(pad, 300);
            char last = body.text[piece - 1];
            // The search starts one byte before the last, so that an "&" standing last is not
            // taken for the start of the next pair. If no "&" is found, npos + 1 wraps to 0, the
            // start of the body.
            size_t pairStart = body.text.rfind('&', piece - 2) + 1;
            // The pair's "=" comes after the piece's last byte, so the cut falls inside the name.
            bool inName = body.text.find('=', pairStart) > piece - 1;
            char kind = last == '=' || last == '&' ? last : inName ? 'n' : 'v';
            if (kind == c.lastByteOfFirstPass)
                break;
        }
        // Makes sure that a good part of the body lies beyond the first piece, or no boundary
        // would be crossed.
        ASSERT_GT(body.text.size(), piece + 4096) << c.label;

        SetForm("");
        BodyFromFile(body.text);
        Outcome outcome = Parse();
        EXPECT_TRUE(outcome.parsed) << c.label;
        EXPECT_EQ(body.fields, outcome.fields) << c.label;
        // The same text as a query string arrives in one go and has to give the same fields. The
        // body's input is used up by now, so it adds nothing to them.
        EXPECT_EQ(body.fields, ParseQuery(body.text).fields) << c.label;
    }
}

TEST_F(RequestTest, EveryPassBoundaryAndShortReadGivesTheSameFields)
{
    // Each pad shifts every pass boundary by one byte; the pipe's small
    // chunks make reads return short counts at other places again.
    for (size_t pad = 0; pad < 90; pad++) {
        // Only the pad changes from round to round, so the same 40 fields are cut at shifting
        // places.
        Body body = MakeBody(pad, 40);
        SetForm("");
        BodyFromFile(body.text);
        ASSERT_EQ(body.fields, Parse().fields) << "file, pad " << pad;
        // The piece size grows with the pad, from 61 to 150 bytes, so the cuts do not merely move
        // along with the text.
        BodyFromPipe(body.text, 61 + pad);
        ASSERT_EQ(body.fields, Parse().fields) << "pipe, pad " << pad;
    }
}

struct LimitCase {
    const char* label;
    std::string body;
    bool parsed;
    Fields expected;
};

// encodedLength counts the "n=" too: Pair(5000) has a value of 4998 bytes. It has to be at least
// 2, since the subtraction is unsigned.
std::string Pair(size_t encodedLength)
{
    return "n=" + std::string(encodedLength - 2, 'v');
}

struct FieldSizeCase {
    const char* label;
    std::string query;
    std::string body;
    bool parsed;
    Fields expected;
    std::vector<EError> errors;
};

// The limit counts the decoded bytes of a name or of a value, in the query
// string (414) and in the body (413), wherever the field stands and however
// the reads split it; no pair length counts any more.
TEST_F(RequestTest, FieldsAreLimitedByTheirDecodedSize)
{
    // Small enough to build quickly, and far above the 1024 bytes a pair may have in the random
    // bodies further down.
    const size_t limit = 100000;
    const std::string atLimit(limit, 'v');
    const std::string over(limit + 1, 'v');
    // Takes 300000 bytes as sent and 100000 when decoded, so it passes only if the limit looks at
    // the decoded text.
    std::string escaped;
    for (size_t i = 0; i < limit; i++)
        escaped += "%41";
    // Fields that were complete before the one too large are kept, so "a" is still there after the
    // error. When the query fails, the body is not parsed any more: "b=1" gives no field.
    const FieldSizeCase cases[] = {
        {"a value at the limit", "", "a=1&n=" + atLimit + "&b=2", true, {{"a", "1"}, {"n", atLimit}, {"b", "2"}}, {}},
        {"a value of 1024 bytes and more", "", Pair(5000), true, {{"n", std::string(4998, 'v')}}, {}},
        {"escaped bytes count decoded", "", "n=" + escaped, true, {{"n", std::string(limit, 'A')}}, {}},
        {"a value one byte over", "", "a=1&n=" + over + "&b=2", false, {{"a", "1"}}, {kErrFieldTooLarge}},
        {"a value over, last", "", "a=1&n=" + over, false, {{"a", "1"}}, {kErrFieldTooLarge}},
        {"a name over", "", "a=1&" + over + "=1", false, {{"a", "1"}}, {kErrFieldTooLarge}},
        {"a query value at the limit", "q=" + atLimit, "", true, {{"q", atLimit}}, {}},
        {"a query value over", "q=" + over, "b=1", false, {}, {kErrQueryFieldTooLarge}},
        {"the body after a long query", "q=" + atLimit, "n=" + over, false, {{"q", atLimit}}, {kErrFieldTooLarge}},
    };
    for (const FieldSizeCase& c : cases) {
        SetForm("");
        if (c.query.empty())
            variables_.Unset("QUERY_STRING");
        else
            variables_.Set("QUERY_STRING", c.query);
        // Pieces of 777 bytes spread a value of 100000 bytes over more than a hundred reads, so
        // its size has to be counted across them.
        BodyFromPipe(c.body, 777);
        CEncodingHandlers handlers;
        // The arguments are the body's bytes, the number of fields and a field's bytes. The first
        // two are set high enough that the third alone can fail.
        CRequest request(Variables(), Input(), CRequestLimits(8u << 20, 100, limit), &handlers);
        Outcome outcome = Parse(&request);
        EXPECT_EQ(c.parsed, outcome.parsed) << c.label;
        EXPECT_EQ(c.expected, outcome.fields) << c.label;
        EXPECT_EQ(c.errors, outcome.errors) << c.label;
        variables_.Unset("QUERY_STRING");
    }
}

// The error names the field that was too large.
TEST_F(RequestTest, AFieldTooLargeIsNamed)
{
    SetForm("");
    // Eleven bytes, one more than the limit of 10 given below.
    BodyFromFile("message=" + std::string(11, 'x'));
    // The list is installed here and not through Parse, because an Outcome keeps the error codes
    // but not the detail texts.
    CErrorList errors;
    InstallErrorList(&errors);
    CRequest request(Variables(), Input(), CRequestLimits(1000, 100, 10));
    EXPECT_FALSE(request.Parse());
    const CErrorEntry* entry = errors.First();
    // Uninstalled before the assertion below, which leaves the test when it fails. The list itself
    // lives on to the end of the test, so entry stays valid.
    InstallErrorList(nullptr);
    ResetLibraryErrorHandlers();
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ(kErrFieldTooLarge, entry->Code());
    EXPECT_STREQ("message", entry->Detail());
}

// The body is a std::string, since some rows contain NUL bytes, at which a C string would end.
struct RawCase {
    const char* label;
    std::string body;
    Fields expected;
};

TEST_F(RequestTest, BodyBytesThatAreNotUrlEncoded)
{
    // The explicit lengths 9, 9 and 7 take in the bytes after the NUL, where the constructor would
    // otherwise stop. A raw NUL acts like a decoded one: it cuts the text up to the next "=" or
    // "&" but separates nothing, so in "a=1", NUL, "b=2" the rest still belongs to the value of
    // "a" and is dropped.
    const RawCase cases[] = {
        {"NUL in a value", std::string("a=x\0y&b=2", 9), {{"a", "x"}, {"b", "2"}}},
        {"NUL in a name", std::string("n\0m=1&b=2", 9), {{"n", "1"}, {"b", "2"}}},
        {"NUL as separator", std::string("a=1\0b=2", 7), {{"a", "1"}}},
        {"raw Shift_JIS", "k=\x93\xfa\x96\x7b", {{"k", "\xe6\x97\xa5\xe6\x9c\xac"}}},
        {"invalid multibyte", "k=\x81\x20\xff", {{"k", "\x81 \xff"}}},
        {"line breaks", "a=1\r\n&b=2\n", {{"a", "1\r\n"}, {"b", "2\n"}}},
    };
    for (const RawCase& c : cases) {
        SetForm("");
        BodyFromFile(c.body);
        Outcome outcome = Parse();
        EXPECT_TRUE(outcome.parsed) << c.label;
        EXPECT_EQ(c.expected, outcome.fields) << c.label;
    }
}

// True when no pair of text, nor an unfinished rest, reaches 1024 bytes:
// bodies of short pairs, which cross read pieces often.
bool PairsFit(const std::string& text)
{
    size_t pairStart = 0;
    while (pairStart < text.size()) {
        size_t equals = text.find('=', pairStart);
        // No "=" follows any more, so what is left is an unfinished rest, measured by itself.
        if (equals == std::string::npos)
            return text.size() - pairStart < 1024;
        // The search starts at the "=", because an "&" before it belongs to the name under the
        // pair grammar.
        size_t ampersand = text.find('&', equals);
        size_t end = ampersand == std::string::npos ? text.size() : ampersand;
        if (end - pairStart >= 1024)
            return false;
        if (ampersand == std::string::npos)
            return true;
        pairStart = ampersand + 1;
    }
    return true;
}

// Random fields of awkward bytes: the body in read passes and the same text
// as a query string parsed at once agree, and nothing reads out of bounds.
TEST_F(RequestTest, RandomBodiesAgreeWithTheQueryString)
{
    std::mt19937 random(99);
    // Names may contain "&" but no "=", and values the other way round, as the grammar lets either
    // stand inside the text. The "%" next to hex digits makes escapes by chance, whole and broken,
    // and the bytes from 0x80 up make valid and invalid multibyte text.
    const char nameBytes[] = "ab%&+0fF9zZ\x82\xa0\xb1\xe0\x1b$";
    const char valueBytes[] = "ab%=+0fF9zZ\x82\xa0\xb1\xe0\x1b$";
    for (int round = 0; round < 150; round++) {
        std::string text;
        int fields = static_cast<int>(random() % 80);
        for (int i = 0; i < fields; i++) {
            size_t nameLength = random() % 12;
            // One value in four may be as long as 899 bytes; the others stay below 30.
            size_t valueLength = random() % 4 == 0 ? random() % 900 : random() % 30;
            // The sizeof less one leaves out the literal's closing NUL, which would cut names
            // short.
            for (size_t k = 0; k < nameLength; k++)
                text += nameBytes[random() % (sizeof nameBytes - 1)];
            // One pair in eight has no "=" of its own after the name, so it can run on through the
            // "&" into the next pair.
            if (random() % 8 != 0)
                text += '=';
            for (size_t k = 0; k < valueLength; k++)
                text += valueBytes[random() % (sizeof valueBytes - 1)];
            text += '&';
        }
        // A single pair is at most 11 + 1 + 899 = 911 bytes, but pairs that ran together can get
        // past 1023; such rounds are skipped.
        if (!PairsFit(text))
            continue;
        Fields whole = ParseQuery(text).fields;
        SetForm("");
        // Pieces of 1 to 700 bytes cut the text at places that differ from round to round.
        BodyFromPipe(text, 1 + random() % 700);
        Outcome outcome = Parse();
        ASSERT_TRUE(outcome.parsed) << text;
        ASSERT_EQ(whole, outcome.fields) << text;
    }
}

TEST_F(RequestTest, HugeBodyParsesCompletely)
{
    std::string body;
    const int count = 50000;
    // The "&" after the last pair adds no field, so count pairs give exactly count fields.
    for (int i = 0; i < count; i++)
        body += "field" + std::to_string(i) + "=value+" + std::to_string(i) + "&";
    SetForm(std::to_string(body.size()).c_str());
    BodyFromFile(body);
    // The default of 10000 fields would refuse this body. Both limits are set to exactly what it
    // needs, which also shows that reaching a limit is allowed.
    CRequest request(Variables(), Input(), CRequestLimits(body.size(), count));
    Outcome outcome = Parse(&request);
    EXPECT_TRUE(outcome.parsed);
    ASSERT_EQ(static_cast<size_t>(count), outcome.fields.size());
    EXPECT_EQ((std::pair<std::string, std::string>("field49999", "value 49999")), outcome.fields.back());
    // Looks up a field in the middle, so the search is tried away from either end.
    EXPECT_EQ("value 31337", Text(request.FindField(reinterpret_cast<const xmlChar*>("field31337"))));
}

// The encoding a request names replaces the guess: a charset parameter for
// the body, a _charset_ field (wherever it stands) for its own source.
struct CharsetCase {
    // Printed on failure. The rows differ in where the encoding is named: nowhere, in the type's
    // parameter, or in a _charset_ field of either source.
    const char* label;
    const char* contentType;
    std::string query;
    std::string body;
    Fields expected;
};

TEST_F(RequestTest, NamedEncodingsReplaceTheGuess)
{
    const std::string wave = "%81%60";             // "～" in Shift_JIS
    // These bytes are valid in both encodings, so the outcome tells which one was used: the guess
    // takes EUC-JP, and only a name brings out the Shift_JIS reading.
    const std::string kana = "%B1%B2";             // "ｱｲ" in Shift_JIS, "渦" in EUC-JP
    // This is U+FF5E, the character Windows' form of Shift_JIS has for 81 60, and not the wave
    // dash U+301C of other tables.
    const std::string waveUtf8 = "\xef\xbd\x9e";
    const std::string kanaUtf8 = "\xef\xbd\xb1\xef\xbd\xb2";
    const std::string uzu = "\xe6\xb8\xa6";
    // Has to outlive the table below, whose rows keep pointers into it.
    const std::string sjisType = "application/x-www-form-urlencoded; charset=Shift_JIS";
    // The parameter wins over a _charset_ field in the body, and neither reaches into the query. A
    // label that cannot be used, such as utf-7, utf-16 or an empty one, is no error: the guess
    // stays. With koi8-r the bytes B1 B2 become two box-drawing characters.
    const CharsetCase cases[] = {
        {"guessed: kana read as EUC-JP", kFormType, "", "t=" + kana, {{"t", uzu}}},
        {"charset parameter", sjisType.c_str(), "", "t=" + kana, {{"t", kanaUtf8}}},
        {"quoted charset", "application/x-www-form-urlencoded; charset=\"shift_jis\"", "", "t=" + kana,
         {{"t", kanaUtf8}}},
        {"_charset_ first", kFormType, "", "_charset_=Shift_JIS&t=" + kana,
         {{"_charset_", "Shift_JIS"}, {"t", kanaUtf8}}},
        {"_charset_ last", kFormType, "", "t=" + kana + "&n=" + wave + "&_charset_=shift_jis",
         {{"t", kanaUtf8}, {"n", waveUtf8}, {"_charset_", "shift_jis"}}},
        {"names too", kFormType, "", kana + "=1&_charset_=Shift_JIS", {{kanaUtf8, "1"}, {"_charset_", "Shift_JIS"}}},
        {"parameter over field", sjisType.c_str(), "", "t=" + kana + "&_charset_=EUC-JP",
         {{"t", kanaUtf8}, {"_charset_", "EUC-JP"}}},
        {"named EUC-JP", kFormType, "", "_charset_=EUC-JP&t=" + kana, {{"_charset_", "EUC-JP"}, {"t", uzu}}},
        {"unknown label: guessed", "application/x-www-form-urlencoded; charset=utf-7", "", "t=" + kana,
         {{"t", uzu}}},
        {"UTF-16 label: guessed", "application/x-www-form-urlencoded; charset=utf-16", "", "t=" + kana,
         {{"t", uzu}}},
        {"a single-byte encoding of the web", "application/x-www-form-urlencoded; charset=koi8-r", "", "t=" + kana,
         {{"t", "\xe2\x95\xa0\xe2\x95\xa1"}}},
        {"empty _charset_: guessed", kFormType, "", "_charset_=&t=" + kana, {{"_charset_", ""}, {"t", uzu}}},
        // Named UTF-8 is not guessed at: bytes that are not UTF-8 stay as sent.
        {"named UTF-8 keeps other bytes", "application/x-www-form-urlencoded; charset=UTF-8", "", "t=" + kana,
         {{"t", "\xb1\xb2"}}},
        {"utf-8 emoji", "application/x-www-form-urlencoded; charset=UTF-8", "", "t=%F0%9F%98%80",
         {{"t", "\xf0\x9f\x98\x80"}}},
        // Each source names its own encoding.
        {"query _charset_ for the query only", kFormType, "q=" + kana + "&_charset_=Shift_JIS", "t=" + kana,
         {{"q", kanaUtf8}, {"_charset_", "Shift_JIS"}, {"t", uzu}}},
        {"body _charset_ not for the query", kFormType, "q=" + kana, "_charset_=Shift_JIS&t=" + kana,
         {{"q", uzu}, {"_charset_", "Shift_JIS"}, {"t", kanaUtf8}}},
        {"parameter not for the query", sjisType.c_str(), "q=" + kana, "t=" + kana,
         {{"q", uzu}, {"t", kanaUtf8}}},
        {"body of another type: no charset from it", "text/plain; charset=Shift_JIS", "q=" + kana, "t=" + kana,
         {{"q", uzu}}},
    };
    for (const CharsetCase& c : cases) {
        if (c.query.empty())
            variables_.Unset("QUERY_STRING");
        else
            variables_.Set("QUERY_STRING", c.query);
        // The exact length is announced, though a body of type text/plain is left unread all the
        // same.
        SetForm(std::to_string(c.body.size()).c_str(), c.contentType);
        BodyFromFile(c.body);
        Outcome outcome = Parse();
        EXPECT_TRUE(outcome.parsed) << c.label;
        EXPECT_EQ(c.expected, outcome.fields) << c.label;
    }
}

// A long Shift_JIS body named by a trailing _charset_: every read pass's
// fields are converted, not only the last pass's.
TEST_F(RequestTest, TrailingCharsetConvertsTheWholeBody)
{
    std::string body;
    const int count = 500;
    // Each value holds B1 B2, which would be guessed as EUC-JP, so a field converted before the
    // name was known would show.
    for (int i = 0; i < count; i++)
        body += "f" + std::to_string(i) + "=%B1%B2%81%60&";
    // The name comes after all 500 fields, so nothing read earlier can be converted for good until
    // the body has ended.
    body += "_charset_=Shift_JIS";
    SetForm(std::to_string(body.size()).c_str());
    BodyFromPipe(body, 777);
    Outcome outcome = Parse();
    EXPECT_TRUE(outcome.parsed);
    // One more than count, because _charset_ itself stays a field.
    ASSERT_EQ(static_cast<size_t>(count + 1), outcome.fields.size());
    for (int i = 0; i < count; i++)
        EXPECT_EQ("\xef\xbd\xb1\xef\xbd\xb2\xef\xbd\x9e", outcome.fields[static_cast<size_t>(i)].second) << i;
}

// The limits are given per row, and a row is judged by its error codes and by how many fields are
// left.
struct BodyLimitCase {
    const char* label;
    const char* contentLength;  // "*": the body's own length
    std::string body;
    std::string query;
    size_t bodyLimit;
    size_t fieldLimit;
    bool parsed;
    std::vector<EError> errors;
    // The number of fields left after the parse, also when it failed.
    size_t fields;
};

TEST_F(RequestTest, BodySizeAndFieldCountAreLimited)
{
    const std::string ten = "a=1&b=2&cc";  // 10 bytes, two fields and a third one, "cc" without value
    // A body over its limit yields no field at all, while too many fields keep those up to the
    // limit: the fourth of "a=1&b=2&c=3&d=4" fails and three stay. Query and body share one count.
    // A length with too many digits to hold counts as too large, not as unknown, which would mean
    // reading to the end.
    const BodyLimitCase cases[] = {
        {"body at the size limit", "*", ten, "", 10, 100, true, {}, 2},
        {"body one byte over", "*", ten + "x", "", 10, 100, false, {kErrBodyTooLarge}, 0},
        {"announced over the limit", "11", ten + "x", "", 10, 100, false, {kErrBodyTooLarge}, 0},
        {"announced over, body shorter", "1000", "a=1", "", 10, 100, false, {kErrBodyTooLarge}, 0},
        {"huge announced length", "99999999999999999999999999", "a=1", "", 10, 100, false, {kErrBodyTooLarge}, 0},
        {"unknown length at the limit", "", ten, "", 10, 100, true, {}, 2},
        {"unknown length over the limit", "", ten + "=1", "", 10, 100, false, {kErrBodyTooLarge}, 0},
        {"zero limit, no body", "0", "", "", 0, 100, true, {}, 0},
        {"fields at the limit", "*", "a=1&b=2&c=3", "", 100, 3, true, {}, 3},
        {"one field over", "*", "a=1&b=2&c=3&d=4", "", 100, 3, false, {kErrTooManyFields}, 3},
        {"query and body together", "*", "b=2&c=3", "q=1&r=2", 100, 3, false, {kErrTooManyFields}, 3},
        {"query alone over", "", "", "q=1&r=2&s=3&t=4", 100, 3, false, {kErrTooManyFields}, 3},
    };
    for (const BodyLimitCase& c : cases) {
        // The star stands for the exact length, so a row need not repeat it when its body changes.
        std::string length = strcmp(c.contentLength, "*") == 0 ? std::to_string(c.body.size()) : c.contentLength;
        SetForm(length.c_str());
        if (c.query.empty())
            variables_.Unset("QUERY_STRING");
        else
            variables_.Set("QUERY_STRING", c.query);
        BodyFromFile(c.body);
        CRequest request(Variables(), Input(), CRequestLimits(c.bodyLimit, c.fieldLimit));
        Outcome outcome = Parse(&request);
        EXPECT_EQ(c.parsed, outcome.parsed) << c.label;
        EXPECT_EQ(c.errors, outcome.errors) << c.label;
        EXPECT_EQ(c.fields, outcome.fields.size()) << c.label;
    }
}

// A body announced over the limit is refused without reading any of it, so
// a body that never ends cannot hold the request: the input stays open
// after the body, and a reader that waited for the end would take "&late=1".
TEST_F(RequestTest, BodyAnnouncedOverTheLimitIsNotRead)
{
    const std::string body(4096, 'x');
    // The announced 100000 is over the limit of 1000 set below, and this alone has to decide; the
    // 4096 bytes present are over it too, so the unread text is what tells the two apart.
    SetForm("100000");
    BodyFromPipe(body, 4096, true);
    CRequest request(Variables(), Input(), CRequestLimits(1000, 100));
    Outcome outcome = Parse(&request);
    EXPECT_FALSE(outcome.parsed);
    EXPECT_EQ(std::vector<EError>{kErrBodyTooLarge}, outcome.errors);
    EXPECT_TRUE(outcome.errorsHaveDetail);
    // All 4096 bytes are still there, so the refusal came before the first read.
    EXPECT_EQ(body, Unread());
    EXPECT_FALSE(AskedPastBody());
}

// Without a length, reading stops one byte past the limit.
TEST_F(RequestTest, BodyOfUnknownLengthIsReadOnlyPastTheLimit)
{
    const std::string body(5000, 'x');
    SetForm("");
    // Pieces of 100 make the limit fall on the end of a read: ten reads bring 1000 bytes, and one
    // more has to be asked for.
    BodyFromPipe(body, 100, true);
    CRequest request(Variables(), Input(), CRequestLimits(1000, 100));
    Outcome outcome = Parse(&request);
    EXPECT_FALSE(outcome.parsed);
    EXPECT_EQ(std::vector<EError>{kErrBodyTooLarge}, outcome.errors);
    // 1001 bytes were taken. The extra byte is needed to tell a body that ends exactly at the
    // limit from one that goes on.
    EXPECT_EQ(body.substr(1001), Unread());
    EXPECT_FALSE(AskedPastBody());
}

struct SizeCase {
    const char* text;
    bool valid;
    size_t size;
};

TEST(RequestLimitsTest, SizesAreNumbersWithAnOptionalUnit)
{
    // Units are powers of 1024 in either case: "512k" is 524288. No blank, sign or second letter
    // is taken. In "99999999999999999G" the digits fit 64 bits but their product with the unit
    // does not, so the multiplication needs its own check.
    const SizeCase cases[] = {
        {"0", true, 0},
        {"8388608", true, 8388608},
        {"8M", true, 8u << 20},
        {"512k", true, 512u << 10},
        {"1G", true, 1u << 30},
        {"", false, 0},
        {"8MB", false, 0},
        {"-1", false, 0},
        {" 8", false, 0},
        {"8 ", false, 0},
        {"M", false, 0},
        {"99999999999999999999999", false, 0},
        {"99999999999999999G", false, 0},
    };
    for (const SizeCase& c : cases) {
        // A value no row expects: it has to be unchanged after a refusal, so a caller keeps the
        // limit it had.
        size_t size = 12345;
        EXPECT_EQ(c.valid, CRequestLimits::ParseSize(c.text, &size)) << c.text;
        EXPECT_EQ(c.valid ? c.size : 12345u, size) << c.text;
    }
    // A null text is refused before the result is written, so a null result pointer does no harm
    // here.
    EXPECT_FALSE(CRequestLimits::ParseSize(nullptr, nullptr));
}

TEST(RequestLimitsTest, VariablesReplaceValidLimitsOnly)
{
    const char* const none[] = {nullptr};
    CRequestLimits defaults = CRequestLimits().FromVariables(CCgiVariables(none));
    EXPECT_EQ(8u << 20, defaults.BodyBytes());
    EXPECT_EQ(10000u, defaults.Fields());
    const char* const variables[] = {"PELM_MAX_BODY_SIZE=2M", "PELM_MAX_FIELDS=many", nullptr};
    // Starts from 1 and 2, so both outcomes show: the body limit becomes 2 MiB, while "many" is no
    // number and leaves the field count at 2.
    CRequestLimits set = CRequestLimits(1, 2).FromVariables(CCgiVariables(variables));
    EXPECT_EQ(2u << 20, set.BodyBytes());
    EXPECT_EQ(2u, set.Fields());
    // Not given to the constructor and not in the variables, so it is the default of 1 MiB.
    EXPECT_EQ(1u << 20, set.FieldBytes());
    const char* const field[] = {"PELM_MAX_FIELD_SIZE=64K", nullptr};
    EXPECT_EQ(64u << 10, CRequestLimits().FromVariables(CCgiVariables(field)).FieldBytes());
    // The value that could not be used is named, so the request can fail.
    EXPECT_EQ(nullptr, defaults.BadSetting());
    // The usable setting beside it is still applied; BadSetting reports the one that was not.
    EXPECT_STREQ("PELM_MAX_FIELDS", set.BadSetting());
    // An empty setting counts as not set, not as a bad one.
    const char* const empty[] = {"PELM_MAX_FIELDS=", nullptr};
    EXPECT_EQ(nullptr, CRequestLimits().FromVariables(CCgiVariables(empty)).BadSetting());
}

TEST(RequestLimitsTest, Seconds)
{
    struct SecondsCase {
        const char* text;
        bool valid;
        unsigned seconds;
    };
    // The largest value is 86400, the seconds of one day; one more is refused. Unlike sizes,
    // seconds take no unit, so "5s" is not valid.
    const SecondsCase cases[] = {
        {"0", true, 0},        {"60", true, 60},   {"86400", true, 86400}, {"86401", false, 0},
        {"5s", false, 0},      {"1.5", false, 0},  {"-1", false, 0},       {"", false, 0},
        {" 5", false, 0},      {"99999999999", false, 0},
    };
    for (const SecondsCase& c : cases) {
        // Must survive a refusal, like the size in the test above.
        unsigned seconds = 777;
        EXPECT_EQ(c.valid, CRequestLimits::ParseSeconds(c.text, &seconds)) << c.text;
        EXPECT_EQ(c.valid ? c.seconds : 777u, seconds) << c.text;
    }
    const char* const timeout[] = {"PELM_REQUEST_TIMEOUT=5", nullptr};
    EXPECT_EQ(5u, CRequestLimits().WithTimeoutOf(CCgiVariables(timeout)).Seconds());
    const char* const bad[] = {"PELM_REQUEST_TIMEOUT=5s", nullptr};
    // A timeout that cannot be used leaves the default of 60 seconds and is named by BadSetting.
    CRequestLimits refused = CRequestLimits().WithTimeoutOf(CCgiVariables(bad));
    EXPECT_EQ(60u, refused.Seconds());
    EXPECT_STREQ("PELM_REQUEST_TIMEOUT", refused.BadSetting());
    // The deadline is the process's: a request's own variables keep it.
    CRequestLimits process(1, 2, CRequestLimits::kDefaultFieldBytes, 5);
    EXPECT_EQ(5u, process.FromVariables(CCgiVariables(timeout)).Seconds());
}

}  // namespace

namespace {

// The boundary as the header gives it. In the body a delimiter has two more dashes in front, and
// the closing one has two behind as well.
const char kCurlBoundary[] = "------------------------deff174e6b4c743a";
const char kChromiumBoundary[] = "----WebKitFormBoundaryq3b7LTm0f5yGJCx2";

// A body as curl -F sends it (taken from curl 7.88): names with %22 and %0A,
// a file whose content holds a line that looks like a delimiter.
std::string CurlBody()
{
    const std::string d = std::string("--") + kCurlBoundary;
    // The name "we%22ird%0Ana%me" has %22 and %0A decoded and keeps its lone "%", but the value
    // "a+b%41" has to stay as it is, since a multipart value is not url-encoded. The line break
    // before a delimiter belongs to the delimiter, so the last part's value is empty.
    return d + "\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\na+b%41 \xc3\xa9\r\n" + d +
           "\r\nContent-Disposition: form-data; name=\"we%22ird%0Ana%me\"\r\n\r\nv\r\n" + d +
           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"up24.txt\"\r\nContent-Type: text/plain\r\n\r\n"
           "file body\r\n--x\r\nnot a delimiter\n\r\n" + d +
           "\r\nContent-Disposition: form-data; name=\"empty\"\r\n\r\n\r\n" + d + "--\r\n";
}

// A body as Chromium sends a form with a textarea (line breaks as CRLF),
// an empty file input and a _charset_ field.
std::string ChromiumBody(const std::string& message)
{
    const std::string d = std::string("--") + kChromiumBoundary;
    // A file input left empty is still sent, with filename="", and becomes a field with an empty
    // value.
    return d + "\r\nContent-Disposition: form-data; name=\"message\"\r\n\r\n" + message + "\r\n" + d +
           "\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"\"\r\nContent-Type: "
           "application/octet-stream\r\n\r\n\r\n" + d +
           "\r\nContent-Disposition: form-data; name=\"_charset_\"\r\n\r\nUTF-8\r\n" + d + "--\r\n";
}

// The boundary is kept apart from the body, so a row can quote it in the header while the body
// uses it bare.
struct MultipartCase {
    const char* label;
    std::string boundary;
    std::string body;
    bool parsed;
    Fields expected;
};

}  // namespace

TEST_F(RequestTest, MultipartBodiesAsBrowsersAndCurlSendThem)
{
    const std::string chromium = kChromiumBoundary;
    const std::string d = "--" + chromium;
    // One complete part without a closing delimiter; the rows add an ending, whole or broken.
    const std::string part = d + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n";
    // For a file the field's value is its file name, not its content. A part becomes a field once
    // the delimiter after it was met: "no closing delimiter" therefore yields nothing, while "no
    // closing dashes" keeps "a" and fails after it. An empty body is accepted, but a body in which
    // the boundary never appears is refused.
    const MultipartCase cases[] = {
        {"curl", kCurlBoundary, CurlBody(), true,
         {{"name", "a+b%41 \xc3\xa9"}, {"we\"ird\nna%me", "v"}, {"file", "up24.txt"}, {"empty", ""}}},
        {"Chromium", chromium, ChromiumBody("line 1\r\nline 2"), true,
         {{"message", "line 1\r\nline 2"}, {"photo", ""}, {"_charset_", "UTF-8"}}},
        {"quoted boundary", "\"" + chromium + "\"", part + d + "--\r\n", true, {{"a", "1"}}},
        {"preamble and epilogue", chromium, "ignored\r\n" + part + d + "--\r\nepilogue", true, {{"a", "1"}}},
        {"unquoted name, other letter case", chromium,
         d + "\r\ncontent-disposition: Form-Data; NAME=b\r\n\r\n2\r\n" + d + "--", true, {{"b", "2"}}},
        {"a file's name escapes", chromium,
         d + "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a%22b.txt\"\r\n\r\nxyz\r\n" + d + "--",
         true, {{"f", "a\"b.txt"}}},
        {"a NUL cuts the value", chromium,
         d + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx" + std::string(1, '\0') + "y\r\n" + d + "--",
         true, {{"a", "x"}}},
        {"empty body", chromium, "", true, {}},
        {"no closing delimiter", chromium, part, false, {}},
        {"no closing dashes", chromium, part + d + "\r\n", false, {{"a", "1"}}},
        {"cut in the headers", chromium, d + "\r\nContent-Disposition: form-da", false, {}},
        {"no Content-Disposition", chromium, d + "\r\nContent-Type: text/plain\r\n\r\nx\r\n" + d + "--", false, {}},
        {"no name", chromium, d + "\r\nContent-Disposition: form-data; filename=\"x\"\r\n\r\nx\r\n" + d + "--",
         false, {}},
        {"another disposition", chromium, d + "\r\nContent-Disposition: attachment; name=\"a\"\r\n\r\nx\r\n" + d + "--",
         false, {}},
        {"no boundary met", chromium, "a=1&b=2", false, {}},
        {"garbage after a delimiter", chromium, d + "xx\r\n", false, {}},
    };
    for (const MultipartCase& c : cases) {
        // At 4096 a small body comes in one read, at 1 each delimiter and header is split at all
        // its places, and 7 cuts them at uneven ones.
        for (size_t chunk : {size_t(4096), size_t(1), size_t(7)}) {
            std::string type = "multipart/form-data; boundary=" + c.boundary;
            SetForm("", type.c_str());
            BodyFromPipe(c.body, chunk);
            Outcome outcome = Parse();
            EXPECT_EQ(c.parsed, outcome.parsed) << c.label << ", pieces of " << chunk;
            EXPECT_EQ(c.expected, outcome.fields) << c.label << ", pieces of " << chunk;
            // Each of the failures in the table is the same single error, reported once.
            EXPECT_EQ(c.parsed ? std::vector<EError>{} : std::vector<EError>{kErrBadRequestData}, outcome.errors)
                << c.label;
        }
    }
}

TEST_F(RequestTest, MultipartWithoutAUsableBoundaryIsRefused)
{
    // A boundary that is missing, empty or empty inside quotes; the body itself is well formed, so
    // the header alone is the reason for the refusal.
    for (const char* type : {"multipart/form-data", "multipart/form-data; boundary=",
                             "multipart/form-data; boundary=\"\""}) {
        SetForm("", type);
        BodyFromFile(ChromiumBody("x"));
        Outcome outcome = Parse();
        EXPECT_FALSE(outcome.parsed) << type;
        EXPECT_EQ(std::vector<EError>{kErrBadRequestData}, outcome.errors) << type;
    }
}

// Text parts are fields like any other: the same limits, and the same
// encodings, named or guessed; a file's content counts against the body
// limit and is not kept.
TEST_F(RequestTest, MultipartFieldsKeepTheLimitsAndEncodings)
{
    const std::string d = std::string("--") + kChromiumBoundary;
    const std::string type = std::string("multipart/form-data; boundary=") + kChromiumBoundary;
    // Makes one part without the closing delimiter, so parts can be joined; the row then adds the
    // delimiter and its two dashes.
    auto text = [&](const std::string& name, const std::string& value) {
        return d + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    };
    // The file name is short enough for the field limit of 50, so only the content's size is put
    // to the test.
    auto file = [&](const std::string& content) {
        return d + "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"big.bin\"\r\n\r\n" + content + "\r\n";
    };
    // The file of 5000 bytes passes a field limit of 50 but not a body limit of 4000. In the
    // windows-1252 row E9 becomes C3 A9, and 81, which has no character there, becomes the control
    // character U+0081, C2 81 in UTF-8. The name of the encoding comes last there, so "n" has to
    // be converted afterwards.
    struct Case {
        const char* label;
        std::string body;
        CRequestLimits limits;
        Fields expected;
        std::vector<EError> errors;
    } cases[] = {
        {"a value at the limit", text("a", std::string(50, 'x')) + d + "--", CRequestLimits(1 << 20, 10, 50),
         {{"a", std::string(50, 'x')}}, {}},
        {"a value over the limit", text("a", std::string(51, 'x')) + d + "--", CRequestLimits(1 << 20, 10, 50), {},
         {kErrFieldTooLarge}},
        {"a file larger than a field", file(std::string(5000, 'z')) + d + "--", CRequestLimits(1 << 20, 10, 50),
         {{"f", "big.bin"}}, {}},
        {"a file over the body limit", file(std::string(5000, 'z')) + d + "--", CRequestLimits(4000, 10, 50), {},
         {kErrBodyTooLarge}},
        {"too many fields", text("a", "1") + text("b", "2") + text("c", "3") + d + "--",
         CRequestLimits(1 << 20, 2, 50), {{"a", "1"}, {"b", "2"}}, {kErrTooManyFields}},
        {"Shift_JIS named by _charset_", text("n", "\x81\x60\xb1\xb2") + text("_charset_", "Shift_JIS") + d + "--",
         CRequestLimits(), {{"n", "\xef\xbd\x9e\xef\xbd\xb1\xef\xbd\xb2"}, {"_charset_", "Shift_JIS"}}, {}},
        {"windows-1252 named by _charset_", text("n", "caf\xe9 \x81") + text("_charset_", "windows-1252") + d + "--",
         CRequestLimits(), {{"n", "caf\xc3\xa9 \xc2\x81"}, {"_charset_", "windows-1252"}}, {}},
        {"guessed", text("n", "\x93\xfa\x96\x7b") + d + "--", CRequestLimits(), {{"n", "\xe6\x97\xa5\xe6\x9c\xac"}},
         {}},
    };
    for (const Case& c : cases) {
        SetForm("", type.c_str());
        // Cuts the parts of 5000 bytes over many reads, so the sizes are counted across them.
        BodyFromPipe(c.body, 333);
        CEncodingHandlers handlers;
        CRequest request(Variables(), Input(), c.limits, &handlers);
        Outcome outcome = Parse(&request);
        // A row has no field for the result: parsing succeeds exactly when no error is expected.
        EXPECT_EQ(c.errors.empty(), outcome.parsed) << c.label;
        EXPECT_EQ(c.expected, outcome.fields) << c.label;
        EXPECT_EQ(c.errors, outcome.errors) << c.label;
    }
}
