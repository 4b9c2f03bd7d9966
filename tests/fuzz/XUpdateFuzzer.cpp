// Fuzzes XUpdate commands on a small stored document: the input is the body
// of a modifications command that connects to the stored file, and after its
// first NUL byte the query string whose fields its content may use. Whatever
// the command does, the stored file afterwards parses, and nothing is left
// beside it.
#include <stdint.h>
#include <stdlib.h>
#include <string>

#include "FuzzSandbox.h"

namespace {

const char kStored[] =
    "<?xml version=\"1.0\"?>\n<list a=\"1\"><!-- note --><item n=\"1\">a</item><item n=\"2\">b<i>c</i></item>"
    "<?pi data?><x:item xmlns:x=\"urn:x\">d</x:item></list>\n";
const char kOther[] = "<other><entry>one</entry></other>\n";
const char kPageStart[] =
    "<p:viewer xmlns:p=\"urn:norvane:pelm\"><xu:modifications version=\"1.0\" "
    "xmlns:xu=\"http://www.xmldb.org/xupdate\"><p:connect href=\"data.xml\"/>";
const char kPageEnd[] = "</xu:modifications></p:viewer>\n";
const char* const kStoredFiles[] = {"data.xml", "other.xml"};

void CheckStoredFiles()
{
    for (const char* name : kStoredFiles) {
        if (!CFuzzSandbox::Parses(name))
            abort();
        std::string beside = name;
        if (CFuzzSandbox::Exists((beside + ".temp").c_str()) || CFuzzSandbox::Exists((beside + ".d").c_str()))
            abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    (void)argc;
    (void)argv;
    CFuzzSandbox::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t split = input.find('\0');
    std::string query = split == std::string::npos ? "" : input.substr(split + 1);
    std::string page = kPageStart + input.substr(0, split) + kPageEnd;
    CFuzzSandbox::WriteFile("data.xml", kStored);
    CFuzzSandbox::WriteFile("other.xml", kOther);
    CFuzzSandbox::WriteFile("page.pelm", page.data(), page.size());
    if (!CFuzzSandbox::StaysInside("page.pelm"))
        return 0;
    CFuzzSandbox::Serve("page.pelm", query.c_str());
    CheckStoredFiles();
    return 0;
}
