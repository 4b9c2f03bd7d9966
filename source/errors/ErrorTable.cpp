/*
 * Holds the constant table that gives each error its number, message, HTTP status, audience and
 * log level, and looks rows up by position. The raise functions take a row's message from it, and
 * the HTML reporter its status and audience. The first error of a request alone decides the status
 * sent, so the statuses of later entries do not change it. A null message, as in the rows numbered
 * -1, -6 and -10, makes AddFormatted use the formatted text as the message. Rows marked
 * kLoggedOnly are left off the HTML error page.
 */
#include "errors/ErrorTable.h"

namespace {

// WriteStatus writes these texts as they stand after "Status: " and adds the line end itself, so
// none may hold a line break. WriteSitePage takes the first three characters as a file name, so
// the code must come first: k400 gives "Status: 400 Bad Request" and the page 400.html in the
// site's directory.
const char* const k400 = "400 Bad Request";
const char* const k403 = "403 Forbidden";
const char* const k405 = "405 Method Not Allowed";
const char* const k409 = "409 Conflict";
const char* const k413 = "413 Payload Too Large";
// The one row with this status repeats the number 33 and the message of a k413 row; the two differ
// in status alone.
const char* const k414 = "414 URI Too Long";
const char* const k500 = "500 Internal Server Error";
// Sharing this status does not bring a Retry-After line: WriteStatus adds that for kErrFileBusy
// only.
const char* const k503 = "503 Service Unavailable";
const char* const k507 = "507 Insufficient Storage";

// Indexed by EError: a row's place is its name's value. What the request
// did wrong is a warning in the log; what the server could not do, an error.
const SErrorRow kRows[kErrorCount] = {
    {0, "No Errors.", k500, kShownAndLogged, kLogError},
    {1, "Out of memory.", k500, kShownAndLogged, kLogError},
    {2, "Parse error.", k500, kShownAndLogged, kLogError},
    {3, "Document of the wrong type, NorvanePelm namespace not found!", k500, kShownAndLogged, kLogError},
    {4, "Empty document.", k500, kShownAndLogged, kLogError},
    {5, "Since the PATH_TRANSLATED environment variable is not supported, it cannot perform.", k500,
     kShownAndLogged, kLogError},
    {6, "Creation of dynamic contents went wrong.", k500, kShownAndLogged, kLogError},
    {7, "The output command suitable for a target browser was not found.", k500, kShownAndLogged, kLogError},
    {8, "The unjust attribute was detected.", k500, kShownAndLogged, kLogError},
    {9, "The unjust element was detected.", k500, kShownAndLogged, kLogError},
    {10, "Processing of XSLT went wrong.", k500, kShownAndLogged, kLogError},
    {11, "The file did not exist.", k500, kShownAndLogged, kLogError},
    {11, "The file did not exist.", k503, kShownAndLogged, kLogError},
    {12, "DOCUMENT_ROOT is not specified.", k500, kShownAndLogged, kLogError},
    {13, "It cannot overwrite.", k500, kShownAndLogged, kLogError},
    {14, "Failed to save a file.", k500, kShownAndLogged, kLogError},
    {15, "Cannot evaluate the XPath location path in the given context.", k500, kShownAndLogged, kLogError},
    {16, "POSTED DATA is invalid.", k400, kShownAndLogged, kLogWarning},
    {17, "The size of parameter array was exceeded.", k500, kShownAndLogged, kLogError},
    {18, "Contains both quote and double-quotes !", k500, kShownAndLogged, kLogError},
    {19, "The Defined value was not found.", k500, kShownAndLogged, kLogError},
    {20, "Since application data is already used, continuation is impossible.", k500, kShownAndLogged,
     kLogError},
    {21, "Since PATH_TRANSLATED is not specified, it does not operate.", k500, kShownAndLogged, kLogError},
    {22, "There is no data to output.", k500, kShownAndLogged, kLogError},
    {23, "The node-set was not found by the specified XPath expression.", k500, kShownAndLogged, kLogError},
    {24, "The Connect directive was not specified.", k500, kShownAndLogged, kLogError},
    {25, "The xupdate:attribute was specified although a parent node was NULL. The definition of pelmml is wrong.",
     k500, kShownAndLogged, kLogError},
    {26, "It is necessary to set and specify XML source and XSLT source.", k500, kShownAndLogged, kLogError},
    {27, "A success directive needs to specify as a redirection place.", k500, kShownAndLogged, kLogError},
    {28, "The pelmml file which used the Template directive was requested directly. Processing is not permitted.",
     k403, kShownAndLogged, kLogWarning},
    {29, "The name to rename is not specified.", k500, kShownAndLogged, kLogError},
    // The page asked for a field that the request does not carry.
    {30, "The specified parameter was not found.", k400, kShownAndLogged, kLogWarning},
    {31, "The request body is larger than the server accepts.", k413, kShownAndLogged, kLogWarning},
    {32, "The request has more fields than the server accepts.", k413, kShownAndLogged, kLogWarning},
    {33, "A request field is larger than the server accepts.", k413, kShownAndLogged, kLogWarning},
    {33, "A request field is larger than the server accepts.", k414, kShownAndLogged, kLogWarning},
    {34, "The request came from another site.", k403, kShownAndLogged, kLogWarning},
    {35, "The stored file would be larger than the server accepts.", k507, kShownAndLogged, kLogError},
    {36, "A computed header value is not valid.", k500, kShownAndLogged, kLogError},
    {37, "The request took longer than the server allows.", k503, kShownAndLogged, kLogError},
    {38, "A setting has a value that cannot be used.", k500, kShownAndLogged, kLogError},
    {-3, "The request method is not allowed here.", k405, kShownAndLogged, kLogWarning},
    {-11, "The change was saved, but the files the page shows changed meanwhile; the page was not shown.", k409,
     kShownAndLogged, kLogWarning},
    {-1, nullptr, k500, kShownAndLogged, kLogError},
    {-2, "The file was locked by another request.", k503, kShownAndLogged, kLogError},
    {-4, "The stored file could not be used.", k500, kShownAndLogged, kLogError},
    {-5, "The failing element is", k500, kLoggedOnly, kLogError},
    {-7, "The lock is held by", k503, kLoggedOnly, kLogError},
    {-8, "Retry after (seconds):", k503, kLoggedOnly, kLogNotice},
    {-9, "The file was changed by other requests each time this one read it.", k503, kShownAndLogged, kLogError},
    {-6, nullptr, k500, kLoggedOnly, kLogWarning},
    {-10, nullptr, k500, kLoggedOnly, kLogNotice},
};

}  // namespace

// The value of error is the index itself, so it must lie from 0 to kErrorCount - 1. It is not the
// number stored in the row: 11 stands in two rows, at indexes 11 and 12, so the row numbered 12 is
// at index 13. A row added or moved must therefore keep the same place as its name in EError, or
// the errors after it get the message and status of a neighbour. The reference points into static
// constant data and stays valid for the whole run.
const SErrorRow& ErrorRow(EError error)
{
    return kRows[error];
}
