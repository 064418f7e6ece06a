#include "parser/parser.h"

#include <cstdint>
#include <exception>
#include <fstream>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "flatbuffers/base.h"
#include "parser/model_loader.h"
#include "utils/write_line.h"

namespace {

// Reads the stream to its end into buffer, stopping once it holds more than a
// FlatBuffers buffer can address (an endless device such as /dev/zero would
// otherwise exhaust memory); the checks refuse such a buffer. Returns a fault,
// or an empty string.
std::string read_whole(std::istream& file, std::vector<uint8_t>& buffer) {
  char chunk[1 << 16];
  while (buffer.size() < FLATBUFFERS_MAX_BUFFER_SIZE) {
    file.read(chunk, sizeof chunk);
    const std::streamsize got = file.gcount();
    if (got <= 0) break;
    buffer.insert(buffer.end(), chunk, chunk + got);
  }
  if (file.bad()) return "reading the file failed";
  return "";
}

}  // namespace

void load_model(std::string& filename, std::shared_ptr<Graph> graph) {
  std::ifstream file(filename, std::ios::binary);
  if (file.fail()) {
    write_line(std::cerr, "Failed to open file: " + filename);
    return;
  }
  std::string fault;
  try {
    std::vector<uint8_t> buffer;
    fault = read_whole(file, buffer);
    if (fault.empty() && !graph) fault = "no graph to load into";
    if (fault.empty()) fault = load_model_buffer(buffer, *graph);
  } catch (const std::bad_alloc&) {
    fault = "out of memory while reading the file";
  }
  if (!fault.empty()) write_line(std::cerr, "Failed to load model: " + filename + ": " + fault);
}
