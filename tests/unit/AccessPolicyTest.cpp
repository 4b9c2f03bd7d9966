// The administrator's PELM_XSLT_ALLOW value: only the exact words allow.
#include <gtest/gtest.h>

#include "xml/CAccessPolicy.h"

namespace {

TEST(AccessPolicy, ParseAllowed)
{
    // The rows join these bits the way the parser must: " network,write " has blanks and a comma
    // around its words and still gives write | network.
    const int write = CAccessPolicy::kWrite;
    const int network = CAccessPolicy::kNetwork;
    struct Row {
        const char* value;
        int bits;
    } rows[] = {
        {nullptr, 0},
        {"", 0},
        {"write", write},
        {"network", network},
        {"write network", write | network},
        {" network,write ", write | network},
        {"write,,\tnetwork", write | network},
        {"writes", 0},
        {"networking", 0},
        {"wri", 0},
        {"Write NETWORK", 0},
        {"yes", 0},
        {"all", 0},
        {"read write", write},
    };
    // An unknown word adds nothing and leaves its neighbours alone, so "read write" gives the
    // write bit while "writes" and "wri" give 0.
    for (const Row& row : rows)
        EXPECT_EQ(CAccessPolicy::ParseAllowed(row.value), row.bits) << (row.value ? row.value : "(null)");
}

// Only a document that names a local file keeps its DTD and entities.
TEST(AccessPolicy, IsLocalUri)
{
    // A colon makes a scheme when scheme characters alone stand before it: "x-app+v1.2:doc" is
    // remote, but "./odd:name.xml" has a slash first and stays a path. "files" and "fil" must not
    // pass for "file".
    struct Row {
        const char* uri;
        bool local;
    } rows[] = {
        {"/srv/site/in.xml", true},
        {"in.xml", true},
        {"./odd:name.xml", true},
        {"file:///srv/site/in.xml", true},
        {"FILE:/srv/site/in.xml", true},
        {"http://127.0.0.1/doc.xml", false},
        {"HTTP://example.org/doc.xml", false},
        {"https://example.org/doc.xml", false},
        {"ftp://example.org/doc.xml", false},
        {"files://example.org/doc.xml", false},
        {"fil://x", false},
        {"x-app+v1.2:doc", false},
        {"", true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(CAccessPolicy::IsLocalUri(row.uri), row.local) << row.uri;
}

}  // namespace
