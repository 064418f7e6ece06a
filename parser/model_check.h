#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The first reason why `buffer` cannot be replayed into a graph that already
// holds `tensors_before` tensors, or an empty string when it can. Checks the
// buffer against the schema (bounds, offsets, alignment), every field that the
// replay reads without a test, tensor shapes and data lengths, every tensor
// index, the input count of every node and its Op value. Reads nothing outside
// the buffer, and its work is bounded by a small multiple of the buffer's size
// however the file shares its tables and vectors. The verifier checks
// alignment relative to the buffer's start, so the storage itself must be
// aligned for every scalar, as a vector's storage from operator new is.
std::string find_model_fault(const std::vector<uint8_t>& buffer, size_t tensors_before);
