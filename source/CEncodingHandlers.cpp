#include "CEncodingHandlers.h"

static const xmlCharEncoding kKeptEncodings[] = {XML_CHAR_ENCODING_SHIFT_JIS, XML_CHAR_ENCODING_EUC_JP,
                                                 XML_CHAR_ENCODING_2022_JP};

xmlCharEncodingHandlerPtr* CEncodingHandlers::Slot(xmlCharEncoding encoding)
{
    for (size_t i = 0; i < sizeof kKeptEncodings / sizeof kKeptEncodings[0]; i++) {
        if (kKeptEncodings[i] == encoding)
            return &handlers_[i];
    }
    return nullptr;
}

void CEncodingHandlers::Release()
{
    for (xmlCharEncodingHandlerPtr& handler : handlers_) {
        if (handler != nullptr)
            xmlCharEncCloseFunc(handler);
        handler = nullptr;
    }
}
