// The name/value record used for request fields, stylesheet parameters and
// XUpdate variables.
#ifndef PELM_CPARAMETER_H
#define PELM_CPARAMETER_H

#include <libxml/xmlstring.h>

#include "base/CListItem.h"

class CParameter : public CListItem {
public:
    // Copies name and value; either may be null.
    CParameter(const xmlChar* name, const xmlChar* value, bool fixed);
    ~CParameter() override;

    const xmlChar* Name() const { return name_; }
    const xmlChar* Value() const { return value_; }
    bool IsFixed() const { return fixed_; }

    // Replaces the value unless the parameter is fixed.
    void SetValue(const xmlChar* value);

private:
    xmlChar* name_;
    xmlChar* value_;
    bool fixed_;
};

#endif
