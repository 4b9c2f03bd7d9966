// Each test is one request as far as the read log goes: it begins empty and
// is let go at the end, as the driver does for every attempt at a request.
// Without this, files one test read would be checked in the next test's
// commits whenever the tests share a process.
#include <gtest/gtest.h>

#include "io/CReadLog.h"

namespace {

class ReadLogPerTest : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { CReadLog::Begin(); }
    void OnTestEnd(const testing::TestInfo&) override { CReadLog::End(); }
};

const bool g_installed = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new ReadLogPerTest);
    return true;
}();

}  // namespace
