#include "CRequestContext.h"

CRequestContext::CRequestContext(const char* const* variables, CErrorReporter* reporter, CRequestInput* input,
                                 const CRequestLimits& limits, CStylesheetCache* stylesheets)
    : variables_(variables),
      config_(),
      encodings_(),
      request_(variables_, input, limits.FromVariables(variables_), &encodings_),
      reporter_(reporter),
      stylesheets_(stylesheets),
      heldFiles_(nullptr),
      nesting_(0)
{
    if (reporter_ != nullptr)
        InstallErrorReporter(reporter_);
}

CRequestContext::~CRequestContext()
{
    if (reporter_ == nullptr)
        return;
    // No later request may reach this one's entries.
    InstallErrorReporter(nullptr);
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
