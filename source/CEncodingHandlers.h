// The request's Japanese decoders: iconv descriptors opened on first use and
// kept until the request ends, since opening one costs more than converting
// a field.
#ifndef PELM_CENCODINGHANDLERS_H
#define PELM_CENCODINGHANDLERS_H

#include <iconv.h>

class CEncodingHandlers {
public:
    CEncodingHandlers() : cp932_(Closed()), jisX0212_(Closed()) {}
    ~CEncodingHandlers() { Release(); }

    // The descriptor from CP932, or from EUC-JP-MS for JIS X 0212, to UTF-8;
    // (iconv_t)-1 when the C library has none.
    iconv_t Cp932() { return Open(&cp932_, "CP932"); }
    iconv_t JisX0212() { return Open(&jisX0212_, "EUC-JP-MS"); }
    // Closes the descriptors; later conversions open them again.
    void Release();

    CEncodingHandlers(const CEncodingHandlers&) = delete;
    CEncodingHandlers& operator=(const CEncodingHandlers&) = delete;

private:
    static iconv_t Closed() { return reinterpret_cast<iconv_t>(-1); }
    static iconv_t Open(iconv_t* descriptor, const char* from);

    iconv_t cp932_;
    iconv_t jisX0212_;
};

#endif
