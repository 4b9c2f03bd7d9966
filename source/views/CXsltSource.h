// The stylesheet of a translate task, read from a file stream.
#ifndef PELM_CXSLTSOURCE_H
#define PELM_CXSLTSOURCE_H

#include "io/CInputStream.h"
#include "views/CXsltSourceBase.h"

class CCompiledStylesheet;
class CFileReadLog;
class CStylesheetCache;

class CXsltSource : public CXsltSourceBase {
public:
    // Takes ownership of the unopened stream; keeps the compiled stylesheet
    // in cache (borrowed), or compiles it afresh each time when it is null.
    explicit CXsltSource(CInputStream* stream, CStylesheetCache* cache = nullptr);
    ~CXsltSource() override;

    xsltStylesheetPtr Get() const override { return stylesheet_; }
    bool Load() override;

    CXsltSource(const CXsltSource&) = delete;
    CXsltSource& operator=(const CXsltSource&) = delete;

private:
    // spoke: set when the libraries reported anything about the stylesheet;
    // files, when given, receives every file the compile read.
    bool Compile(bool* spoke, CFileReadLog* files);

    CInputStream* stream_;
    CStylesheetCache* cache_;
    xsltStylesheetPtr stylesheet_;
    // The cache entry stylesheet_ belongs to, or null when it is owned here.
    CCompiledStylesheet* compiled_;
};

#endif
