// The administrator's PELM_XSLT_ALLOW value: only the exact words allow.
#include <gtest/gtest.h>

#include "CAccessPolicy.h"

namespace {

TEST(AccessPolicy, ParseAllowed)
{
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
    for (const Row& row : rows)
        EXPECT_EQ(CAccessPolicy::ParseAllowed(row.value), row.bits) << (row.value ? row.value : "(null)");
}

}  // namespace
