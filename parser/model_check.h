#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ModelCheck {
  // The first reason why the buffer cannot be replayed, or empty when it can.
  std::string fault;
  // What building the graph would allocate (see model_budget.h), saturating
  // at the top of the range; 0 when a fault was found before the count was
  // complete.
  uint64_t build_bytes = 0;
};

// Checks whether `buffer` can be replayed into a graph that already holds
// `tensors_before` tensors: the buffer against the schema (bounds, offsets,
// alignment), every field that the replay reads without a test, tensor shapes
// and data lengths, every tensor index, the input count of every node and its
// Op value, and last whether what building would allocate fits in
// `memory_limit` bytes. Reads nothing outside the buffer. Tables and vectors
// that the file shares are checked and counted once and their count is
// multiplied by their references, so the work is linear in the buffer's
// size, whatever the graph built from it would take. The storage must be
// aligned as verify_model_buffer needs.
ModelCheck check_model(const std::vector<uint8_t>& buffer, size_t tensors_before, uint64_t memory_limit);
