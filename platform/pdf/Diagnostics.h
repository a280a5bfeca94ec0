#pragma once
#include <functional>
#include <string>

namespace pdf {

enum class Severity { Warning, Error };

// Receives the PDF engine's own warnings and error messages (damaged files produce many).
// By default they are dropped; failed operations log one line of their own.
using DiagnosticHandler = std::function<void(Severity severity, const std::string& message)>;
void setDiagnosticHandler(DiagnosticHandler handler);

}  // namespace pdf
