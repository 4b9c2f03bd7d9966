// The pieces of validators: If-None-Match lists and the weak comparison,
// the header lines an answer is judged by, the stream that turns an answer
// into a 304 or adds its tag, and the cache size setting.
#include <gtest/gtest.h>
#include <string.h>
#include <string>

#include "answer/CAnswerHeaders.h"
#include "answer/CAnswerRecord.h"
#include "answer/CEntityTag.h"
#include "request/CRequestLimits.h"
#include "answer/CValidatedAnswer.h"
#include "TestSupport.h"
#include "views/CDocumentCache.h"

namespace {

TEST(EntityTags, IfNoneMatchLists)
{
    struct Row {
        const char* field;
        const char* tag;
        CEntityTag::Result result;
    } rows[] = {
        {"\"abc\"", "\"abc\"", CEntityTag::kMatch},
        {"W/\"abc\"", "\"abc\"", CEntityTag::kMatch},
        {"\"abc\"", "W/\"abc\"", CEntityTag::kMatch},
        {"\"x\", \"abc\"", "\"abc\"", CEntityTag::kMatch},
        {"\"x\",W/\"abc\" , \"y\"", "\"abc\"", CEntityTag::kMatch},
        {" , \"abc\",", "\"abc\"", CEntityTag::kMatch},
        {"*", "\"abc\"", CEntityTag::kMatch},
        {" * ", "\"abc\"", CEntityTag::kMatch},
        {"\"abd\"", "\"abc\"", CEntityTag::kNoMatch},
        {"\"ab\"", "\"abc\"", CEntityTag::kNoMatch},
        {"\"\"", "\"abc\"", CEntityTag::kNoMatch},
        // Malformed: ignored by the caller.
        {"abc", "\"abc\"", CEntityTag::kMalformed},
        {"\"abc", "\"abc\"", CEntityTag::kMalformed},
        {"\"abc\" \"x\"", "\"abc\"", CEntityTag::kMalformed},
        {"w/\"abc\"", "\"abc\"", CEntityTag::kMalformed},
        {"*, \"abc\"", "\"abc\"", CEntityTag::kMalformed},
        {"", "\"abc\"", CEntityTag::kMalformed},
        {" , ", "\"abc\"", CEntityTag::kMalformed},
        {"\"a\"b\"", "\"abc\"", CEntityTag::kMalformed},
        // The page's own tag must be one too.
        {"*", "abc", CEntityTag::kMalformed},
    };
    for (const Row& row : rows)
        EXPECT_EQ(CEntityTag::MatchList(row.field, row.tag), row.result) << row.field << " / " << row.tag;
}

TEST(AnswerHeaders, WhatDecidesValidators)
{
    struct Row {
        const char* block;
        bool success;
        bool noStore;
        bool cookie;
    } rows[] = {
        {"Content-type: text/html\n", true, false, false},
        {"Status: 200 OK\nContent-type: text/html\n", true, false, false},
        {"status: 404 Not Found\n", false, false, false},
        {"Status: 2000\n", false, false, false},
        {"Cache-Control: private, no-store\n", true, true, false},
        {"cache-control: NO-STORE\n", true, true, false},
        {"Cache-Control: no-store-ish, max-age=5\n", true, false, false},
        {"Cache-Control: max-age=5\nCache-Control: no-store\n", true, true, false},
        {"Set-Cookie: a=b\n", true, false, true},
        {"X-Set-Cookie: a=b\n", true, false, false},
    };
    for (const Row& row : rows) {
        CAnswerHeaders headers(row.block, strlen(row.block));
        EXPECT_EQ(headers.IsSuccess(), row.success) << row.block;
        EXPECT_EQ(headers.ForbidsStoring(), row.noStore) << row.block;
        EXPECT_EQ(headers.Has("Set-Cookie"), row.cookie) << row.block;
    }
}

TEST(AnswerHeaders, TaggedLinesLeaveOutTheTagAndTheRequestId)
{
    const char block[] = "Content-type: text/html\nETag: \"x\"\nX-Request-Id: 7\nVary: A\nx-request-id: 8\n";
    CAnswerHeaders headers(block, sizeof block - 1);
    CByteBuffer tagged;
    ASSERT_TRUE(headers.CopyTagged(&tagged));
    EXPECT_EQ(std::string(tagged.Text(), tagged.Length()), "Content-type: text/html\nVary: A\n");
    char value[16];
    ASSERT_TRUE(headers.Find("etag", value, sizeof value));
    EXPECT_STREQ(value, "\"x\"");
}

// An answer through the stream, with the conditional field given.
std::string Through(const std::string& answer, bool validators, const char* ifNoneMatch,
                    const CAnswerRecord& record, std::string* tag = nullptr)
{
    CStringOutputStream out;
    CValidatedAnswer validated(&out, validators, ifNoneMatch, nullptr, &record);
    // In pieces, so that the end of the header lines falls inside a write.
    for (size_t i = 0; i < answer.size(); i += 5)
        validated.Write(answer.data() + i, answer.size() - i < 5 ? answer.size() - i : 5);
    validated.Finish();
    if (tag != nullptr)
        *tag = validated.Tag();
    return out.text;
}

TEST(ValidatedAnswer, TagsAnswersAndAnswers304)
{
    CAnswerRecord record;
    const std::string answer = "Content-type: text/plain\nVary: A\n\nbody\n\nwith an empty line";
    std::string tag;
    std::string tagged = Through(answer, true, nullptr, record, &tag);
    ASSERT_EQ(tag.size(), 34u);
    EXPECT_EQ(tagged, "Content-type: text/plain\nVary: A\nETag: " + tag + "\n\nbody\n\nwith an empty line");
    EXPECT_EQ(Through(answer, true, tag.c_str(), record), "Status: 304 Not Modified\nETag: " + tag + "\nVary: A\n\n");
    EXPECT_EQ(Through(answer, false, "*", record), answer);
    // A different body or header gives another tag.
    std::string other;
    Through(answer + "!", true, nullptr, record, &other);
    EXPECT_NE(other, tag);
    Through("Content-type: text/html\nVary: A\n\nbody\n\nwith an empty line", true, nullptr, record, &other);
    EXPECT_NE(other, tag);
    // No header lines at all: the body still counts.
    EXPECT_EQ(Through("\nonly a body", false, "*", record), "\nonly a body");
}

// PELM_CACHE_SIZE is read as every size setting is: bytes or binary units,
// anything else refused (a process does not start with it).
TEST(Capacity, Setting)
{
    struct Row {
        const char* value;
        bool read;
        size_t bytes;
    } rows[] = {
        {"1000", true, 1000},
        {"0", true, 0},
        {"16K", true, 16u << 10},
        {"3m", true, 3u << 20},
        {"1G", true, 1u << 30},
        {"-1", false, 0},
        {"12MB", false, 0},
        {"lots", false, 0},
        {" 5", false, 0},
    };
    for (const Row& row : rows) {
        size_t bytes = 0;
        EXPECT_EQ(CRequestLimits::ParseSize(row.value, &bytes), row.read) << row.value;
        if (row.read) {
            EXPECT_EQ(bytes, row.bytes) << row.value;
        }
    }
}

}  // namespace
