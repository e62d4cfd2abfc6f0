// Small text helpers shared across the library.
#pragma once

#include <string>
#include <string_view>

namespace lumirex {

// Space, tab, CR or LF: the blanks of EmptyString and of the number parsers.
bool IsBlank(char ch);

// The text without its leading and trailing blanks.
std::string_view TrimBlanks(std::string_view text);

// Equal texts when ASCII letters are compared without regard to case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix);
bool ContainsIgnoringCase(std::string_view text, std::string_view part);

// Whether `part` occurs in the text, ASCII letters compared without regard to case.
bool ContainsIgnoringCase(std::string_view text, std::string_view part);

// True for a text that is empty or holds only blanks (space, tab, CR, LF).
bool EmptyString(std::string_view text);

// Appends a value of 0 or more in decimal, with leading zeros to `width`
// digits, as "%0*d" would; cheaper than formatting through printf where a
// log line or a data packet row needs several.
void AppendZeroPadded(std::string& out, int value, int width);

// The text with every carriage return (code 13) removed; line feeds stay.
std::string RemoveCarriageReturns(std::string_view text);

// A connection string with the values of PWD= and Password= replaced by "***",
// the keys matched in any case. A value ends at the next ';' or, when no ';'
// follows, at the next blank; an ODBC value in braces, or a quoted value, is
// masked whole.
std::string MaskPasswords(std::string_view connection);

// The text with the password of every URL in it ("scheme://user:password@host")
// replaced by "***"; the user name stays, so the log still says who called.
std::string MaskUrlPasswords(std::string_view text);

}  // namespace lumirex
