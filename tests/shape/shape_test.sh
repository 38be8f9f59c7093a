#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The shape of the code a reader holds in mind: no function of the programs' sources longer
# than 50 lines and no source file longer than 450 (tests and benchmarks aside).
#   shape_test.sh BUILD_DIR    (the build's compile_commands.json tells clang-tidy the flags)
set -euo pipefail
build=$1
cd "$(dirname "$0")/../.."
command -v clang-tidy >/dev/null || { echo "clang-tidy is missing (scripts/setup.sh installs it)"; exit 77; }

mapfile -t sources < <(git ls-files 'game/*' 'link/*' 'identity/*' 'look/*' 'window/*' 'cable/*' 'network/*' 'builds/*' | grep -E '\.(cpp|h)$')
failed=0
for f in "${sources[@]}"; do
  lines=$(wc -l <"$f")
  if ((lines > 450)); then echo "$f: $lines lines, more than 450"; failed=1; fi
done

mapfile -t units < <(printf '%s\n' "${sources[@]}" | grep '\.cpp$')
config='{CheckOptions: [{key: readability-function-size.LineThreshold, value: 50}]}'
if ! out=$(printf '%s\n' "${units[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet \
             -checks='-*,readability-function-size' -config="$config" 2>/dev/null); then
  echo "clang-tidy could not read every source:"; echo "$out"; exit 1
fi
if grep -q "exceeds recommended size" <<<"$out"; then
  grep -E "exceeds recommended size|lines including" <<<"$out"
  failed=1
fi
((failed == 0)) && echo "shape: every function within 50 lines, every source within 450"
exit "$failed"
