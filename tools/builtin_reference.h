// The built-in reference page: the built-ins a script system registers (the language's tables, the
// forwarded ones and the extensions') joined with their descriptions from tools/builtins_reference.txt.
#pragma once

#include <string>
#include <vector>

/// One registered built-in: its name and result mode (0 none, 1 into the first parameter, 2 in place).
struct BuiltinRow {
  std::string name;
  int resultMode = 0;
};

/// Every built-in the engine registers, in registration order: a script system is built with the
/// engine's extensions known, and its global functions of built-in kind are read back.
std::vector<BuiltinRow> RegisteredBuiltins();

/// Writes the Markdown reference from the description file's text. Every registered built-in must be
/// described once and every described name registered; each fault is one line "LINE: text" in `errors`
/// (LINE 0 for a built-in that has no description). Returns false when there is any fault.
bool WriteBuiltinReference(const std::string& descriptions, const std::vector<BuiltinRow>& rows,
                           std::string* markdown, std::vector<std::string>* errors);
