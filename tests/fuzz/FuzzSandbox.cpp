// The fuzz targets' scratch directory and request run. A run may change the
// stored files a page connects to, so every path a page can name is kept
// below the scratch directory, and stylesheets may not write or reach the
// network.
#include "FuzzSandbox.h"

#include <ftw.h>
#include <libxml/globals.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "xml/CAccessPolicy.h"
#include "errors/CErrorReporter.h"
#include "io/CFileInputStream.h"
#include "xml/CXmlLibs.h"
#include "RequestDriver.h"

static std::string g_directory;

static int RemoveEntry(const char* path, const struct stat* status, int type, struct FTW* walk)
{
    (void)status;
    (void)type;
    (void)walk;
    remove(path);
    return 0;
}

static void RemoveSandbox()
{
    if (!g_directory.empty())
        nftw(g_directory.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    CAccessPolicy::Release();
}

// Memory-backed when possible: every commit syncs its file.
static std::string ScratchBase()
{
    if (access("/dev/shm", W_OK) == 0)
        return "/dev/shm";
    const char* temporary = getenv("TMPDIR");
    return temporary != nullptr ? temporary : "/tmp";
}

void CFuzzSandbox::Initialize()
{
    // As the program runs by default: no writes, no network.
    InitLibraries(nullptr);
    std::string pattern = ScratchBase() + "/pelm-fuzz-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr)
        abort();
    g_directory = pattern;
    atexit(RemoveSandbox);
}

std::string CFuzzSandbox::PathOf(const char* name)
{
    return g_directory + "/" + name;
}

void CFuzzSandbox::WriteFile(const char* name, const void* data, size_t size)
{
    FILE* file = fopen(PathOf(name).c_str(), "wb");
    if (file == nullptr || fwrite(data, 1, size, file) != size || fclose(file) != 0)
        abort();
}

void CFuzzSandbox::WriteFile(const char* name, const char* text)
{
    WriteFile(name, text, strlen(text));
}

bool CFuzzSandbox::Exists(const char* name)
{
    return access(PathOf(name).c_str(), F_OK) == 0;
}

// Parsed the way the program parses pages and stored files.
static xmlDocPtr Load(const char* name)
{
    InstallErrorList(nullptr);
    std::string path = CFuzzSandbox::PathOf(name);
    CFileInputStream stream(reinterpret_cast<const xmlChar*>(path.c_str()));
    xmlDocPtr document = CXmlLibs::ParseStream(&stream, false);
    ResetLibraryErrorHandlers();
    return document;
}

bool CFuzzSandbox::Parses(const char* name)
{
    xmlDocPtr document = Load(name);
    xmlFreeDoc(document);
    return document != nullptr;
}

bool CFuzzSandbox::AttributesStayInside(xmlNodePtr node)
{
    for (; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        for (xmlAttrPtr attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
            xmlChar* value = xmlNodeListGetString(node->doc, attribute->children, 1);
            bool outside = value != nullptr && strstr(reinterpret_cast<const char*>(value), "..") != nullptr;
            xmlFree(value);
            if (outside)
                return false;
        }
        if (!AttributesStayInside(node->children))
            return false;
    }
    return true;
}

bool CFuzzSandbox::StaysInside(const char* page)
{
    xmlDocPtr document = Load(page);
    if (document == nullptr)
        return true;
    // Entities and defaulted attributes give values the tree walk misses.
    xmlDtdPtr declarations = document->intSubset;
    bool inside = (declarations == nullptr || declarations->children == nullptr) &&
                  AttributesStayInside(document->children);
    xmlFreeDoc(document);
    return inside;
}

void CFuzzSandbox::Serve(const char* page, const char* query)
{
    std::string root = "DOCUMENT_ROOT=" + g_directory;
    std::string translated = "PATH_TRANSLATED=" + PathOf(page);
    std::string queryString = query != nullptr ? std::string("QUERY_STRING=") + query : std::string();
    const char* variables[] = {root.c_str(), translated.c_str(), query != nullptr ? queryString.c_str() : nullptr,
                               nullptr};
    CNullOutputStream response;
    // No deadline: libFuzzer keeps SIGALRM for its own time-outs.
    CRequestLimits limits(CRequestLimits::kDefaultBodyBytes, CRequestLimits::kDefaultFields,
                          CRequestLimits::kDefaultFieldBytes, 0);
    ServeRequest(variables, nullptr, &response, nullptr, limits, false, nullptr);
}
