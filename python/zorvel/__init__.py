"""The package folder of the extension module zorvel_capi.

zorvel.pth puts this folder on sys.path, so the module is `import zorvel_capi`.
`from zorvel import zorvel_capi` and `import zorvel.zorvel_capi` give that
same module object: loading the extension file a second time, under a second
name, would register its classes twice, which pybind11 refuses.
"""

import sys

import zorvel_capi

sys.modules[__name__ + ".zorvel_capi"] = zorvel_capi
