#!/usr/bin/env bash
# The main job: installs what the build needs, builds the module and its
# wheel, installs the wheel with pip into the build's own CPython 3.13 venv
# (build/release/venv), builds the benchmarks, writes the example model and
# runs examples/run_model.py on it in that venv.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/release"

"$root/scripts/install-deps.sh"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target zorvel_main_job -j "$(nproc)"

"$build/venv/bin/python" "$root/examples/run_model.py" "$build/examples/example.zorvel"
echo "wheel: $(ls "$build"/dist/zorvel-*.whl)"
echo "venv with it installed: $build/venv"
