// The EXSLT modules, registered with the XSLT library only once a
// stylesheet declares their namespace. Registering all of them costs more
// than the rest of a small page's start-up, and a stylesheet can only call
// a module's functions through a prefix bound to its namespace, so a module
// that no stylesheet of the process declares is never needed.
#ifndef PELM_CEXSLTMODULES_H
#define PELM_CEXSLTMODULES_H

#include <libxml/tree.h>
#include <libxslt/xsltInternals.h>

class CExsltModules {
public:
    // Registers the modules whose namespaces the stylesheet document
    // declares anywhere, and from the first call on those of every
    // stylesheet that the XSLT library loads itself (imports and includes).
    // Called before the stylesheet is compiled.
    static void RegisterFor(xmlDocPtr stylesheet);
    // Whether the stylesheet, its includes or its imports declare the
    // dates-and-times, math or random namespace: functions whose result is
    // not decided by the files read.
    static bool DeclaresUnsteady(xsltStylesheetPtr stylesheet);
};

#endif
