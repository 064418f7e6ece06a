#pragma once

#include <cstdint>
#include <vector>

// True when `buffer` is a well-formed FlatBuffers buffer of the model schema:
// the same checks as the generated Verify functions (bounds, offsets,
// alignment, string terminators), but every table and every vector of tables
// is checked once however many references lead to it. The work is linear in
// the buffer's size plus the number of node and tensor references, so a file
// that shares its parts verifies, and one that shares them to inflate the
// walk costs no more than its own bytes. The verifier checks alignment
// relative to the buffer's start, so the storage itself must be aligned for
// every scalar, as a vector's storage from operator new is.
bool verify_model_buffer(const std::vector<uint8_t>& buffer);
