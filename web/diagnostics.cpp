/*
 * Keeps one process-wide sink in an atomic pointer, loaded once per message so that check and call
 * agree.
 */
#include "web/diagnostics.h"

#include <atomic>

namespace rivano {
namespace {
std::atomic<DiagnosticSink> g_sink{nullptr};
}  // namespace

void SetDiagnosticSink(DiagnosticSink sink) {
    g_sink = sink;
}

void Diagnose(std::string_view layer, std::string_view message) {
    if (const DiagnosticSink sink = g_sink.load()) sink(layer, message);
}

}  // namespace rivano
