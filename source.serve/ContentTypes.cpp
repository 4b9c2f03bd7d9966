#include "ContentTypes.h"

#include <string.h>
#include <strings.h>

namespace {

struct TypeRow {
    const char* extension;
    const char* type;
};

// Texts are sent as UTF-8, as the example site and the guide write them.
const TypeRow kTypes[] = {
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".txt", "text/plain; charset=utf-8"},
    {".md", "text/plain; charset=utf-8"},
    {".xml", "application/xml"},
    {".xsl", "application/xml"},
    {".xslt", "application/xml"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".avif", "image/avif"},
    {".ico", "image/x-icon"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},
    {".otf", "font/otf"},
    {".pdf", "application/pdf"},
    {".wasm", "application/wasm"},
    {".mp4", "video/mp4"},
    {".webm", "video/webm"},
    {".mp3", "audio/mpeg"},
    {".ogg", "audio/ogg"},
};

}  // namespace

const char* ContentTypeOf(const char* name)
{
    const char* slash = strrchr(name, '/');
    const char* dot = strrchr(slash != nullptr ? slash : name, '.');
    if (dot != nullptr) {
        for (const TypeRow& row : kTypes) {
            if (strcasecmp(dot, row.extension) == 0)
                return row.type;
        }
    }
    return "application/octet-stream";
}
