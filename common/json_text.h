#pragma once
// The JSON text forms that the protocol writer and the chart writers share: quoted strings, keys and
// numbers. Strings get a backslash before every double quote and backslash and nothing else, so texts
// may hold raw line ends; numbers use the stream's own format, with the bare words NaN and Infinity.
#include <ostream>
#include <string_view>

// Writes text as a quoted JSON string.
void write_json_string(std::ostream& output, std::string_view text);
// Writes text as a quoted JSON string that any JSON reader accepts: a double quote, a backslash and every
// control character are escaped (\n and \t by name, the others as \u00XX); all other bytes pass unchanged.
void write_strict_json_string(std::ostream& output, std::string_view text);
// Writes the quoted key and a colon, without a separator.
void write_json_key(std::ostream& output, std::string_view key);
// A double: Infinity for a value beyond the largest finite double (either sign), NaN for a value that is
// not a number, every other value through the stream's formatting.
void write_json_number(std::ostream& output, double value);
