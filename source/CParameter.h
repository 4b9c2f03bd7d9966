// The name/value record used for request fields, stylesheet parameters and
// XUpdate variables. Keeps the value wrapped as an XPath string literal too.
#ifndef PELM_CPARAMETER_H
#define PELM_CPARAMETER_H

#include <libxml/xmlstring.h>

#include "CList.h"
#include "CListItem.h"

class CParameter : public CListItem {
public:
    // Copies name and value; either may be null.
    CParameter(const xmlChar* name, const xmlChar* value, bool fixed);
    ~CParameter() override;

    const xmlChar* Name() const { return name_; }
    const xmlChar* Value() const { return value_; }
    const xmlChar* QuotedValue() const { return quotedValue_; }
    bool IsFixed() const { return fixed_; }

    // Replaces value and quoted value unless the parameter is fixed.
    void SetValue(const xmlChar* value);

private:
    xmlChar* name_;
    xmlChar* quotedValue_;
    xmlChar* value_;
    bool fixed_;
};

// The value between quotation marks, or apostrophes when it holds a quotation
// mark; null when it holds both or is null. Owned by the caller.
xmlChar* QuoteXPathLiteral(const xmlChar* value);

// The first parameter of the list named exactly name, or null.
CParameter* FindParameter(const CList& list, const xmlChar* name);

#endif
