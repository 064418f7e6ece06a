#pragma once

#include "models/model_writer.h"

namespace zorvel_models {

// The example model: two convolutions with clips, their sum, a global average
// pool, the flatten chain (shape, gather, unsqueeze, concat with a constant
// -1, reshape) and a final gemm, with fixed weights. Input tensor 0 has the
// shape [1, 2, 4, 4]; the one output has the shape [1, 3].
zorvel_models::ModelDescription example_network();

}  // namespace zorvel_models
