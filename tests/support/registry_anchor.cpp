// Links every operator and kernel source into the test programs, as the Python
// module source does for the module.
#include "graph/use_op.h"

#include "graph/use_kernel.h"
