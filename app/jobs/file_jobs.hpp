// The jobs of scripted use on PC files: the conversion (--load), the header
// information (--info) and the removal of a header (--strip).
//
// Results go to standard output, messages to standard error, one line each, naming
// the file. Every file written appears whole or not at all.
#pragma once

#include "app/jobs/failure.hpp"
#include "app/jobs/request.hpp"

// --load DOSFILE [CPCFILE]: writes the CPC file, the header then the DOS file's bytes.
ExitStatus convertFile(const ScriptOptions& options);

// --info FILE...: shows the header fields of each file.
ExitStatus showFileHeaders(const ScriptOptions& options);

// --strip CPCFILE [DOSFILE]: writes the bytes after the header, as many as it says.
ExitStatus stripFile(const ScriptOptions& options);
