#!/usr/bin/env bash
# The main job: installs what the build needs, builds the Python module and
# the example model, installs the module, and runs examples/run_model.py on
# the model under CPython 3.13.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/release"

"$root/scripts/install-deps.sh"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target zorvel_capi zorvel_example_model -j "$(nproc)"
cmake --install "$build" --component python >/dev/null

"$build/venv/bin/python" "$root/examples/run_model.py" "$build/examples/example.zorvel"
