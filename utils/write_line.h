#pragma once

#include <ostream>
#include <string>

// Writes `text` and a newline to `stream` in one insertion, then flushes, so
// that lines written by several threads at once never mix. A write that fails
// loses its own line only: the error state that an earlier failure left on
// the stream is cleared first, and nothing is reported.
void write_line(std::ostream& stream, std::string text);
