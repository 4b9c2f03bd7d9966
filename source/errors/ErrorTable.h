// The one table of everything a request can raise: each named error with
// its number, its message, the status of an answer that it fails, whether
// it is shown on the error page and written to the log, and its log level.
// Raise sites name an error; nothing else knows a number, a text or a status.
#ifndef PELM_ERRORTABLE_H
#define PELM_ERRORTABLE_H

// The order is the table's; numbers are the rows' own and may repeat (one
// text, two statuses). Notes (negative numbers) follow an error and say more
// about it; a library message carries the library's text instead of ours.
enum EError {
    kErrNone,
    kErrOutOfMemory,
    kErrParse,
    kErrWrongDocumentType,
    kErrEmptyDocument,
    kErrUnusableRoot,
    kErrDynamicContent,
    kErrNoOutputForBrowser,
    kErrBadAttribute,
    kErrBadElement,
    kErrXslt,
    kErrFileMissing,
    // The same text after a lock wait that ran out: try again later.
    kErrFileBusy,
    kErrNoDocumentRoot,
    kErrCannotOverwrite,
    kErrSaveFailed,
    kErrXPath,
    kErrBadRequestData,
    kErrTooManyParameters,
    kErrMixedQuotes,
    kErrValueNotFound,
    kErrDataInUse,
    kErrNoPathTranslated,
    kErrNoData,
    kErrNoTarget,
    kErrNoConnect,
    kErrAttributeWithoutParent,
    kErrTranslateIncomplete,
    kErrNoRedirect,
    kErrTemplateRequested,
    kErrNoNewName,
    kErrFieldMissing,
    kErrBodyTooLarge,
    kErrTooManyFields,
    kErrFieldTooLarge,
    // The same text for a field of the query string.
    kErrQueryFieldTooLarge,
    kErrCrossSite,
    kErrStoredFileTooLarge,
    kErrBadComputedHeader,
    kErrDeadline,
    kErrBadSetting,
    kErrMethodNotAllowed,
    // A request committed, and files it read after that were not one commit
    // any more: it cannot be served again without committing twice.
    kErrChangedAfterCommit,
    kErrLibraryMessage,
    // Notes: the file was held by another request for the whole wait; why a
    // stored file could not be used; where in the page the failing part
    // stands (for the log only).
    kNoteLocked,
    kNoteStoredFileCause,
    kNotePlace,
    // For the log: who held the lock a wait ran out on, and how long ago
    // its lease was renewed. For the status: after how many seconds to try
    // again (the detail is the number).
    kNoteLockOwner,
    kNoteRetryAfter,
    // After kErrFileBusy: the file changed each time the request read it.
    kNoteChangedWhileRead,
    // A problem that does not fail anything: its text is its own.
    kNoteWarning,
    // Something mended on the way (a lock broken, a commit finished): its
    // text is its own.
    kNoteNotice,
    kErrorCount
};

enum EErrorAudience { kShownAndLogged, kShownOnly, kLoggedOnly };
enum ELogLevel { kLogError, kLogWarning, kLogNotice };

struct SErrorRow {
    int number;
    // Null for a library message or a warning: its text is its own.
    const char* message;
    // The answer's status line, without "Status: ".
    const char* status;
    EErrorAudience audience;
    ELogLevel level;
};

// The row of error; every value of EError below kErrorCount has one.
const SErrorRow& ErrorRow(EError error);

#endif
