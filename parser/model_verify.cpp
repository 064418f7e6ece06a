#include "parser/model_verify.h"

#include <unordered_set>

#include "parser/zorvel_generated.h"

namespace {

using flatbuffers::Verifier;
template <typename T>
using TableVector = flatbuffers::Vector<flatbuffers::Offset<T>>;

// The generated tables derive privately from flatbuffers::Table, whose
// verification steps the walk below calls as the generated code does; a
// C-style cast is the conversion to a private base.
template <typename T>
const flatbuffers::Table& as_table(const T& table) {
  return (const flatbuffers::Table&)table;
}

// The generated Graph::Verify and Node::Verify, field for field in schema
// order, except that a vector of tables is walked only the first time it is
// met and a table is checked only the first time it is met as its type. The
// generated functions would follow every reference: a node table listed N
// times whose attributes vector holds M entries would cost N x M checks for
// N + M entries of the file. A field added to the schema must be added here.
class SharedPartsVerifier {
 public:
  explicit SharedPartsVerifier(const std::vector<uint8_t>& buffer)
      : verifier_(buffer.data(), buffer.size(), options_for(buffer.size())) {}

  bool graph(const zorvel_fbs::Graph& graph) {
    using G = zorvel_fbs::Graph;
    const flatbuffers::Table& table = as_table(graph);
    return table.VerifyTableStart(verifier_) && table.VerifyOffset(verifier_, G::VT_NODES) &&
           verifier_.VerifyVector(graph.nodes()) && each_once(graph.nodes(), nodes_, &SharedPartsVerifier::node) &&
           table.VerifyOffset(verifier_, G::VT_TENSORS) && verifier_.VerifyVector(graph.tensors()) &&
           each_once(graph.tensors(), tensors_, &SharedPartsVerifier::leaf<zorvel_fbs::Tensor>) &&
           table.VerifyOffset(verifier_, G::VT_INPUTS) && verifier_.VerifyVector(graph.inputs()) &&
           table.VerifyOffset(verifier_, G::VT_OUTPUTS) && verifier_.VerifyVector(graph.outputs()) &&
           verifier_.EndTable();
  }

  Verifier& verifier() { return verifier_; }

 private:
  // Each type's tables are checked once, so there are at most as many checks
  // as 4-byte positions per type: a limit of the buffer's size in tables never
  // refuses a well-formed buffer. Nesting follows the schema, three tables
  // deep, far below the default depth limit.
  static Verifier::Options options_for(size_t size) {
    Verifier::Options options;
    options.max_tables = static_cast<flatbuffers::uoffset_t>(size);
    return options;
  }

  bool node(const zorvel_fbs::Node& node) {
    using N = zorvel_fbs::Node;
    const flatbuffers::Table& table = as_table(node);
    return table.VerifyTableStart(verifier_) && table.VerifyField<int8_t>(verifier_, N::VT_TYPE, 1) &&
           table.VerifyOffset(verifier_, N::VT_ATTRIBUTES) && verifier_.VerifyVector(node.attributes()) &&
           (node.attributes() == nullptr || !attribute_vectors_.insert(node.attributes()).second ||
            each_once(node.attributes(), attributes_, &SharedPartsVerifier::leaf<zorvel_fbs::Attribute>)) &&
           table.VerifyOffset(verifier_, N::VT_INPUTS) && verifier_.VerifyVector(node.inputs()) &&
           table.VerifyOffset(verifier_, N::VT_OUTPUTS) && verifier_.VerifyVector(node.outputs()) &&
           verifier_.EndTable();
  }

  // A table without vectors of tables: its generated Verify visits nothing
  // twice.
  template <typename T>
  bool leaf(const T& table) {
    return table.Verify(verifier_);
  }

  // The tables of a verified vector, each checked when `seen` does not yet
  // hold it.
  template <typename T>
  bool each_once(const TableVector<T>* tables, std::unordered_set<const T*>& seen,
                 bool (SharedPartsVerifier::*check)(const T&)) {
    if (tables == nullptr) return true;
    for (const T* table : *tables) {
      if (seen.insert(table).second && !(this->*check)(*table)) return false;
    }
    return true;
  }

  Verifier verifier_;
  std::unordered_set<const zorvel_fbs::Node*> nodes_;
  std::unordered_set<const zorvel_fbs::Tensor*> tensors_;
  std::unordered_set<const zorvel_fbs::Attribute*> attributes_;
  std::unordered_set<const TableVector<zorvel_fbs::Attribute>*> attribute_vectors_;
};

}  // namespace

bool verify_model_buffer(const std::vector<uint8_t>& buffer) {
  using flatbuffers::soffset_t;  // named unqualified by the size macro below
  using flatbuffers::uoffset_t;
  if (buffer.size() < FLATBUFFERS_MIN_BUFFER_SIZE || buffer.size() >= FLATBUFFERS_MAX_BUFFER_SIZE) return false;
  SharedPartsVerifier shared(buffer);
  // The root offset, as Verifier::VerifyBuffer checks it; no file identifier.
  const flatbuffers::uoffset_t root = shared.verifier().VerifyOffset(0);
  if (root == 0) return false;
  return shared.graph(*reinterpret_cast<const zorvel_fbs::Graph*>(buffer.data() + root));
}
