// The header block of an answer, as the view's header tasks and its
// automatic lines give it: at most one Content-type line (a page's header of
// that name wins over the automatic one), and one Vary line that joins every
// Vary header of the page with User-Agent when the answer depends on it.
#ifndef PELM_CHEADERLINES_H
#define PELM_CHEADERLINES_H

#include <libxml/xmlstring.h>

#include "base/CList.h"
#include "io/COutputStream.h"

class CHeaderLines {
public:
    // automaticType: the value of the view's own Content-type line,
    // borrowed; null for none. variesByUserAgent: the answer was chosen by
    // the user agent.
    CHeaderLines(const xmlChar* automaticType, bool variesByUserAgent)
        : automaticType_(automaticType), variesByUserAgent_(variesByUserAgent)
    {
    }

    // Writes the lines of the header tasks (all CHeaderTask) in their order,
    // the automatic Content-type line first when the page has none.
    void Write(const CList& headerTasks, COutputStream* stream) const;

private:
    void WriteVary(const CList& headerTasks, COutputStream* stream) const;

    const xmlChar* automaticType_;
    bool variesByUserAgent_;
};

#endif
