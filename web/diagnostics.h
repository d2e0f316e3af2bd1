#pragma once

// Why something failed, for a developer who asks: the core layers name
// their failures here, and the program routes them to its logging (off by
// default). With no sink installed nothing is said.

#include <string_view>

namespace rivano {

// `layer` is the folder the failure happened in: "web" or "regex".
using DiagnosticSink = void (*)(std::string_view layer, std::string_view message);
void SetDiagnosticSink(DiagnosticSink sink);
void Diagnose(std::string_view layer, std::string_view message);

}  // namespace rivano
