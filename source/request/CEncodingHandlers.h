// The request's decoders: iconv descriptors opened on first use and kept
// until the request ends, since opening one costs more than converting a
// field, and the byte table of the single-byte encoding last used.
#ifndef PELM_CENCODINGHANDLERS_H
#define PELM_CENCODINGHANDLERS_H

#include <iconv.h>
#include <stdint.h>

struct SWebEncoding;

class CEncodingHandlers {
public:
    // A table entry for a byte the encoding does not have.
    static const uint32_t kNoCharacter = 0xFFFFFFFFu;

    CEncodingHandlers() : cp932_(Closed()), jisX0212_(Closed()), other_(Closed()), otherName_(nullptr),
                          table_(), tableOf_(nullptr) {}
    ~CEncodingHandlers() { Release(); }

    // The descriptor from CP932, or from EUC-JP-MS for JIS X 0212, to UTF-8;
    // (iconv_t)-1 when the C library has none.
    iconv_t Cp932() { return Open(&cp932_, "CP932"); }
    iconv_t JisX0212() { return Open(&jisX0212_, "EUC-JP-MS"); }
    // The descriptor from the C library's encoding name to UTF-8, kept for
    // one name at a time; (iconv_t)-1 when there is none.
    iconv_t Other(const char* name);
    // The code point of each byte of a single-byte encoding (kNoCharacter
    // where it has none), the web's mends applied.
    const uint32_t* SingleByteTable(const SWebEncoding* encoding);
    // Closes the descriptors; later conversions open them again.
    void Release();

    CEncodingHandlers(const CEncodingHandlers&) = delete;
    CEncodingHandlers& operator=(const CEncodingHandlers&) = delete;

private:
    static iconv_t Closed() { return reinterpret_cast<iconv_t>(-1); }
    static iconv_t Open(iconv_t* descriptor, const char* from);
    void FillTable(const SWebEncoding* encoding);

    iconv_t cp932_;
    iconv_t jisX0212_;
    iconv_t other_;
    const char* otherName_;
    uint32_t table_[256];
    const SWebEncoding* tableOf_;
};

#endif
