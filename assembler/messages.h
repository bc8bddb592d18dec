// Every text the assembler prints, in one place for the code and its tests.
#pragma once

#include <string_view>

namespace skirmond {

// A diagnostic: its kind number (used to recognise repeats on a line), its
// class and its text, where "%s" stands for the report's argument. Kinds marked
// no_line are always reported without a line.
struct message_t {
  int kind;
  bool is_error;
  std::string_view text;
};

inline constexpr message_t bufferOverflowErr{0, true, "Buffer overflow. Substitution is too complex"};
inline constexpr message_t tokenErr{2, true, "Unrecognized or improper placement of token: '%s'"};
inline constexpr message_t syntaxErr{3, true, "Syntax error"};
inline constexpr message_t undefinedSymErr{4, true, "Undefined label or symbol: '%s'"};
inline constexpr message_t incompleteOpErr{6, true, "Incomplete operand at instruction '%s'"};
inline constexpr message_t badExprErr{7, true, "Bad expression"};
inline constexpr message_t missingErr{8, true, "Missing '%s'"};
inline constexpr message_t recursiveErr{9, true, "Recursive reference of label '%s'"};
inline constexpr message_t illegalAppendErr{10, false, "Attempting to append a string to an undefined label"};
inline constexpr message_t tooManyInstrErr{11, true, "Too many instructions (about %s more)"};  // no line
inline constexpr message_t improperPlaceErr{12, true, "Improper placement of '%s'"};
inline constexpr message_t noInstErr{14, false, "No instructions"};  // no line
inline constexpr message_t redefinitionErr{16, false, "Ignored, redefinition of label '%s'"};
inline constexpr message_t unclosedROFErr{17, false, "Unclosed ROF"};  // no line
inline constexpr message_t unopenedFORErr{18, true, "Unopened FOR"};
inline constexpr message_t tooManyLabelsErr{20, true, "Too many labels for a declaration (last: '%s')"};
inline constexpr message_t assertionFailErr{21, true, "Assertion in this line fails"};
inline constexpr message_t missingAssertErr{22, false, "Missing ';assert'. Warrior may not work with the current setting"};  // no line
inline constexpr message_t invalidAssertErr{23, false, "Invalid ';assert' parameter"};
inline constexpr message_t fileOpenErr{25, true, "Unable to open file '%s'"};  // no line
inline constexpr message_t concatErr{27, true, "Unable to derefer and concatenate symbol '%s'"};
inline constexpr message_t discardLabelErr{28, false, "Discarding these labels: '%s'"};  // no line
inline constexpr message_t badOffsetErr{29, false, "Execution starts from outside of the program"};  // no line
inline constexpr message_t ignoreENDErr{30, false, "Both opcodes ORG and END are used. Ignoring END"};
inline constexpr message_t fileReadErr{31, true, "Unable to read file '%s'"};  // no line
inline constexpr message_t divZeroErr{33, true, "Division by zero"};
inline constexpr message_t overflowErr{34, false, "Arithmetic overflow detected"};
// An LDP or STP under settings without p-space; the argument places the
// settings ("on hill 94nop" or "under these settings").
inline constexpr message_t noPspaceErr{36, true, "LDP and STP are not allowed: no p-space %s"};
// Kind 35 prints its argument as the whole message; this is its one use.
inline constexpr message_t CURLINEErr{35, true, "CURLINE is a reserved keyword"};

inline constexpr std::string_view notEnoughMemErr = "MALLOC() fails\nProgram aborted\n";
inline constexpr std::string_view errorClassMsg = "Error";
inline constexpr std::string_view warningClassMsg = "Warning";
inline constexpr std::string_view inLine = " in line %d: '%s'\n";
inline constexpr std::string_view tooManyMsgErr = "\nToo many errors or warnings.\nProgram aborted.\n";
inline constexpr std::string_view logicErr = "Error in %s. Line: %d\n";
inline constexpr std::string_view errNumMsg = "Number of errors: %d\n";
inline constexpr std::string_view warNumMsg = "Number of warnings: %d\n";
inline constexpr std::string_view duplicateMsg = "Duplicate errors/warnings found in line %d (%d)\n";

// The module name the internal consistency message prints.
inline constexpr std::string_view asm_module_name = "grelt";

}  // namespace skirmond
