#include "CRequestContext.h"

CRequestContext::CRequestContext(const char* const* variables, CErrorReporter* reporter, CRequestInput* input,
                                 const CRequestLimits& limits, CStylesheetCache* stylesheets)
    : variables_(variables),
      config_(),
      encodings_(),
      request_(variables_, input, limits.FromVariables(variables_), &encodings_),
      reporter_(reporter),
      stylesheets_(stylesheets),
      documents_(nullptr),
      record_(),
      heldFiles_(nullptr),
      nesting_(0)
{
    record_.Install();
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

bool CRequestContext::Setup()
{
    return config_.Setup(variables_) && request_.Parse();
}
