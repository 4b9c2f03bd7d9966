// Which decoded URL paths the development server refuses before it looks
// at the file system: parent segments, hidden names and editor backups,
// the store's names beside stored files, and page sources.
#ifndef PELM_PATHRULES_H
#define PELM_PATHRULES_H

enum EPathRule {
    kPathAllowed,
    kPathParent,     // a ".." segment: it would leave the served folder
    kPathHidden,     // ".name" or "name~"
    kPathStoreName,  // a lock, scratch, temporary, old or commit name
    kPathSource,     // ".xml", ".xsl" or ".xslt", unless sources are shown
};

// path: decoded, "/" separated. showSources: page sources may be served.
EPathRule CheckPath(const char* path, bool showSources);

// What the refusal's answer says.
const char* PathRuleText(EPathRule rule);

#endif
