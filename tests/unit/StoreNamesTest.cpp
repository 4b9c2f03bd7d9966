// The names the store makes beside a stored file, as a server that refuses
// them by URL sees them.
#include <gtest/gtest.h>
#include <string.h>

#include "store/StoreNames.h"

namespace {

struct NameCase {
    const char* name;
    bool store;
};

const NameCase kCases[] = {
    {"book.xml.d", true},
    {"book.xml.d.gone", true},
    {"book.xml.d.web1.4026531836.4242", true},
    {"book.xml.d.host.example.org.4026531836.7", true},
    {"book.xml.temp", true},
    {"book.xml.old", true},
    {"book.xml.commit", true},
    {"book.xml", false},
    {"index.pelm", false},
    {"style.css", false},
    // Numbers at the end alone are no scratch name.
    {"photo.2024.12", false},
    {"book.xml.d.4026531836", false},
    {"book.xml.d..7", false},
    {"dark.design.css", false},
    {"", false},
};

TEST(StoreNames, RecognisesEveryNameTheStoreMakes)
{
    for (const NameCase& c : kCases)
        EXPECT_EQ(IsStoreName(c.name, strlen(c.name)), c.store) << c.name;
}

// The length bounds the name: what follows it is not part of it.
TEST(StoreNames, LooksOnlyAtTheGivenLength)
{
    const char path[] = "book.xml.temp/other";
    EXPECT_TRUE(IsStoreName(path, strlen("book.xml.temp")));
    EXPECT_FALSE(IsStoreName(path, strlen("book.xml")));
}

}  // namespace
