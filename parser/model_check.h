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
// the buffer. Tables and vectors that the file shares are checked once, so the
// work is linear in the buffer's size plus the graph's own lists (its tensor
// and node references, the index lists of its nodes). The storage must be
// aligned as verify_model_buffer needs.
std::string find_model_fault(const std::vector<uint8_t>& buffer, size_t tensors_before);
