#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

// Runs every PDF tool on one input file; each must end with its result or a PdfError. Anything
// else (another exception, a crash) is a fault: the driver aborts. Outputs go to `workFolder`.
// Prints one line per tool when `verbose`.
namespace PdfFuzzDriver {
void runAll(const QString& inputPath, const QString& workFolder, bool verbose);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
