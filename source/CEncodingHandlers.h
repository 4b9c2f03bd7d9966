// The request's Shift_JIS, EUC-JP and ISO-2022-JP conversion handlers,
// opened on first use and kept until the request ends: opening iconv costs
// more than converting a field.
#ifndef PELM_CENCODINGHANDLERS_H
#define PELM_CENCODINGHANDLERS_H

#include <libxml/encoding.h>

class CEncodingHandlers {
public:
    CEncodingHandlers() : handlers_() {}
    ~CEncodingHandlers() { Release(); }

    // The place of encoding's kept handler (null until first used), or null
    // when handlers of that encoding are not kept.
    xmlCharEncodingHandlerPtr* Slot(xmlCharEncoding encoding);
    // Closes the kept handlers; later conversions open them again.
    void Release();

    CEncodingHandlers(const CEncodingHandlers&) = delete;
    CEncodingHandlers& operator=(const CEncodingHandlers&) = delete;

private:
    xmlCharEncodingHandlerPtr handlers_[3];
};

#endif
