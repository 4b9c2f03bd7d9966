#include "request/CFieldIntake.h"

#include <string.h>

#include "base/XmlText.h"
#include "errors/CErrorReporter.h"

CFieldIntake::CFieldIntake(CRequestFields* fields, size_t maxFields, size_t maxFieldBytes)
    : fields_(fields),
      maxFields_(maxFields),
      maxFieldBytes_(maxFieldBytes),
      fieldTooLarge_(kErrQueryFieldTooLarge),
      refused_(false),
      sawEncodedBytes_(false)
{
}

// The size limit counts the bytes as they arrived (url-decoded), before any
// conversion to UTF-8; it applies to the name and to the value alike.
bool CFieldIntake::AddRawField(char* name, char* value)
{
    if (refused_)
        return false;
    if (fields_->Count() >= maxFields_) {
        refused_ = true;
        RaiseErrorDetail(kErrTooManyFields, "%s=%zu", "PELM_MAX_FIELDS", maxFields_);
        return false;
    }
    if (strlen(name) > maxFieldBytes_ || strlen(value) > maxFieldBytes_) {
        refused_ = true;
        RaiseErrorDetail(fieldTooLarge_, "%s", name);
        return false;
    }
    if (!sawEncodedBytes_ && (MayNeedConverting(name) || MayNeedConverting(value)))
        sawEncodedBytes_ = true;
    if (!fields_->Append(name, value)) {
        // The pair is dropped; the rest of the request is still parsed.
        RAISE_OUT_OF_MEMORY();
    }
    return true;
}

bool CFieldIntake::TakeEncodedBytes()
{
    bool saw = sawEncodedBytes_;
    sawEncodedBytes_ = false;
    return saw;
}

bool CFieldIntake::MayNeedConverting(const char* text)
{
    for (const unsigned char* byte = AsXml(text); *byte != 0; byte++) {
        if (*byte >= 0x80 || *byte == 0x1B)
            return true;
    }
    return false;
}
