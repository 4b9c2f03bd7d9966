/*
 * Checks a Status value in one pass over its bytes.
 */
#include "answer/StatusValue.h"

static bool IsDigit(xmlChar c)
{
    return c >= '0' && c <= '9';
}

bool IsStatusValue(const xmlChar* value)
{
    // The tests stop at the terminator: "20" fails at value[2], and nothing after it is read.
    if (!IsDigit(value[0]) || !IsDigit(value[1]) || !IsDigit(value[2]) || value[3] != ' ')
        return false;
    bool visible = false;
    for (const xmlChar* p = value + 4; *p != 0; p++) {
        if ((*p < 0x20 && *p != '\t') || *p == 0x7f)
            return false;
        visible = visible || (*p != ' ' && *p != '\t');
    }
    return visible;
}
