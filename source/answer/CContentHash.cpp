/*
 * Hashes bytes through libgcrypt: Start, then Add as often as needed, then Finish. Without a
 * successful Start the handle stays null, Add does nothing and Finish gives an empty string.
 */
#include "answer/CContentHash.h"

#include <gcrypt.h>

// The library wants to be told once that the program set it up; what it is
// used for here needs no secure memory.
static bool Initialise()
{
    static bool done = false;
    if (done)
        return true;
    if (gcry_check_version(nullptr) == nullptr)
        return false;
    // Other code in the process may have finished the library's set-up already; its settings are
    // then left alone.
    if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    }
    done = true;
    return true;
}

bool CContentHash::Start()
{
    // A second Start keeps the open handle and everything added so far.
    if (handle_ != nullptr)
        return true;
    gcry_md_hd_t handle = nullptr;
    if (!Initialise() || gcry_md_open(&handle, GCRY_MD_BLAKE2S_128, 0) != 0)
        return false;
    handle_ = handle;
    return true;
}

CContentHash::~CContentHash()
{
    if (handle_ != nullptr)
        gcry_md_close(static_cast<gcry_md_hd_t>(handle_));
}

void CContentHash::Add(const void* data, size_t length)
{
    if (handle_ != nullptr)
        gcry_md_write(static_cast<gcry_md_hd_t>(handle_), data, length);
}

void CContentHash::Finish(char* hex)
{
    static const char kDigits[] = "0123456789abcdef";
    hex[0] = '\0';
    if (handle_ == nullptr)
        return;
    const unsigned char* digest = gcry_md_read(static_cast<gcry_md_hd_t>(handle_), GCRY_MD_BLAKE2S_128);
    if (digest == nullptr)
        return;
    for (int i = 0; i < kHexLength / 2; i++) {
        // High half first: the byte 0x3f becomes "3f", and 16 bytes fill the 32 digits.
        hex[2 * i] = kDigits[digest[i] >> 4];
        hex[2 * i + 1] = kDigits[digest[i] & 0x0f];
    }
    hex[kHexLength] = '\0';
}
