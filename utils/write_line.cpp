/*
 * Adds the newline to its own copy of the text before the single write.
 */
#include "utils/write_line.h"

void write_line(std::ostream& stream, std::string text) {
  text.push_back('\n');
  stream.clear();
  stream << text;
  stream.flush();
}
