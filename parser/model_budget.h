#pragma once

#include <cstdint>
#include <limits>

// What building a graph from a model file allocates, counted by the model
// checks before anything is built, and what the process can have at all.
//
// The count follows what the replay and Graph::add_tensor / add_node create
// for every reference in the file (a table listed N times is built N times),
// including what is released again before the load returns: the file's copy
// of an index list, the attribute map handed to a node. The per-object
// constants are rounded up from the sizes of the objects on x86-64 with
// libstdc++, plus a 16-byte malloc header per allocation and room for a
// list's growth. So the count is at or above what building takes at its peak,
// and within a few times what the graph keeps for files of small tensors and
// many nodes, close to it when the tensor buffers dominate.

// Every tensor reference: the Tensor and its shared-pointer block, its slot in
// the graph's list (with room for the list's growth), the buffer's alignment
// slack and malloc headers.
constexpr uint64_t kTensorBytes = 256;
// A tensor buffer from this size on may get pages of its own from malloc
// (glibc's default threshold), rounded up to a whole page.
constexpr uint64_t kMappedBufferBytes = uint64_t{128} << 10;
constexpr uint64_t kPageBytes = 4096;
// Every dimension of a tensor reference's shape: the tensor's own list, and
// the copies that the replay and Tensor::set_shape pass along.
constexpr uint64_t kDimensionBytes = 12;
// Every node reference: the node, its parameter record (the largest is 184
// bytes), its slot in the graph's list and in the replay's list of created
// nodes, the headers of its index lists, the empty entries that its attribute
// lookups add, and its log line.
constexpr uint64_t kNodeBytes = 1280;
// Every entry of a node's inputs and outputs, and of the graph's: the
// replay's copy, the tensor list that Graph::add_node hands the node, and the
// concat record's own list of its inputs.
constexpr uint64_t kIndexBytes = 40;
// Every entry of a node's attribute map: the map's node (key string and
// value list included) and the headers of the map's and the record's copies
// of the list. A key longer than the string's inline room adds its bytes.
constexpr uint64_t kAttributeEntryBytes = 128;
// Every attribute value of a node's map: the map's copy and the record's.
constexpr uint64_t kAttributeValueBytes = 8;

// Saturating arithmetic: a count that reaches the top stays there, so that
// what a file describes can always be compared with a limit.
constexpr uint64_t kCountCeiling = std::numeric_limits<uint64_t>::max();
constexpr uint64_t add_bytes(uint64_t a, uint64_t b) { return a > kCountCeiling - b ? kCountCeiling : a + b; }
constexpr uint64_t multiply_bytes(uint64_t a, uint64_t b) {
  return a != 0 && b > kCountCeiling / a ? kCountCeiling : a * b;
}

// The bytes that this process can have: the smaller of the machine's
// physical memory and the soft address-space limit (RLIMIT_AS), either left
// out when it is unlimited or cannot be read. Read at every call, so a limit
// lowered since is seen.
uint64_t process_memory_limit();
