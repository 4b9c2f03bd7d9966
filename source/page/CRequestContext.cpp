#include "page/CRequestContext.h"

#include "errors/CErrorReporter.h"

CRequestContext::CRequestContext(const char* const* variables, CRequestInput* input, const CRequestLimits& limits,
                                 CStylesheetCache* stylesheets)
    : errors_(),
      variables_(variables),
      config_(),
      encodings_(),
      request_(variables_, input, limits.FromVariables(variables_), &encodings_),
      stylesheets_(stylesheets),
      documents_(nullptr),
      record_(),
      heldFiles_(nullptr),
      nesting_(0),
      choosesByUserAgent_(false)
{
    record_.Install();
    InstallErrorList(&errors_);
}

CRequestContext::~CRequestContext()
{
    // No later request may reach this one's entries.
    InstallErrorList(nullptr);
    ResetLibraryErrorHandlers();
}

// A limit the server set to a value that cannot be used fails the request
// before anything is read: running it with another limit would hide the
// mistake.
bool CRequestContext::Setup()
{
    const char* bad = request_.Limits().BadSetting();
    if (bad != nullptr) {
        RaiseErrorDetail(kErrBadSetting, "%s", bad);
        return false;
    }
    return config_.Setup(variables_) && request_.Parse();
}
