#include "PathRules.h"

#include <string.h>
#include <strings.h>

#include "store/StoreNames.h"

static bool IsSourceName(const char* name, size_t length)
{
    static const char* const kSources[] = {".xml", ".xsl", ".xslt"};
    for (const char* suffix : kSources) {
        size_t size = strlen(suffix);
        if (length > size && strncasecmp(name + length - size, suffix, size) == 0)
            return true;
    }
    return false;
}

static EPathRule CheckSegment(const char* name, size_t length)
{
    if (length == 2 && name[0] == '.' && name[1] == '.')
        return kPathParent;
    if (length > 0 && (name[0] == '.' || name[length - 1] == '~'))
        return kPathHidden;
    if (IsStoreName(name, length))
        return kPathStoreName;
    return kPathAllowed;
}

EPathRule CheckPath(const char* path, bool showSources)
{
    const char* segment = path;
    while (true) {
        const char* slash = strchr(segment, '/');
        size_t length = slash != nullptr ? static_cast<size_t>(slash - segment) : strlen(segment);
        EPathRule rule = CheckSegment(segment, length);
        if (rule != kPathAllowed)
            return rule;
        if (slash == nullptr)
            return !showSources && IsSourceName(segment, length) ? kPathSource : kPathAllowed;
        segment = slash + 1;
    }
}

const char* PathRuleText(EPathRule rule)
{
    switch (rule) {
    case kPathParent:
        return "A path with \"..\" is not served: nothing outside the served folder is.";
    case kPathHidden:
        return "Hidden files and editor backups are not served.";
    case kPathStoreName:
        return "The locks, temporary files and commit records of stored XML files are not served.";
    case kPathSource:
        return "Page sources (.xml, .xsl) are not served; --show-sources serves them.";
    case kPathAllowed:
        break;
    }
    return "";
}
