#!/usr/bin/env bash
# The static checks CI runs after the build, cheap enough to run on every push:
# - clang-format: every source follows .clang-format;
# - clang-tidy, with .clang-tidy's checks, over the files that hold coroutines
#   (the only place its check can fire). The files of one target share one
#   translation unit, so the Qt, QCoro and JSON headers are read once per
#   target, not once per file; the targets run side by side.
# It reads the compile commands and the generated moc files of a configured
# and built folder (a unity build's batches are taken apart):
#   scripts/check-tidy.sh [build folder]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build-sanitize-clang}
tidy=clang-tidy-19 # 16 takes every lambda inside a coroutine for a coroutine
format=clang-format-16

mapfile -t sources < <(git ls-files app host tests tools bench fuzz | grep -E '\.(cpp|h)$')
printf '%s\n' "${sources[@]}" | xargs -P "$(nproc)" -n 100 "$format" --dry-run --Werror

mapfile -t coroutines < <(grep -lE '\bco_(await|return|yield)\b' "${sources[@]}" | grep -E '\.cpp$')
work="$build/tidy" # below the source folder, so that clang-tidy finds .clang-tidy
rm -rf "$work" && mkdir -p "$work"
printf '%s\n' "${coroutines[@]}" > "$work/files"
# One batch per set of compile flags: <batch file> <arguments file>, the largest first.
python3 - "$build/compile_commands.json" "$work" "$PWD" <<'PY'
import json, os, re, shlex, sys
commands, work, root = sys.argv[1:]
wanted = {os.path.join(root, f) for f in open(os.path.join(work, "files")).read().split()}
groups = {}
for entry in json.load(open(commands)):
    args = shlex.split(entry["command"])[1:]
    kept, i = [], 0
    while i < len(args):
        if args[i] in ("-o", "-c"):
            i += 2
        elif args[i] == "-Xclang" and args[i + 1] == "-include-pch":
            i += 4  # another clang's precompiled header: the header's text is read instead
        else:
            kept.append(args[i])
            i += 1
    files = [entry["file"]]
    if re.search(r"/Unity/unity_\d+_cxx\.cxx$", entry["file"]):
        files = re.findall(r'^#include "(.+)"$', open(entry["file"]).read(), re.M)
    for f in files:
        if f in wanted:
            groups.setdefault(tuple(kept), []).append(f)
batches = sorted(groups.items(), key=lambda g: -len(g[1]))
for n, (flags, files) in enumerate(batches):
    batch = os.path.join(work, f"batch{n}.cpp")
    open(batch, "w").write("".join(f'#include "{f}"\n' for f in files))
    open(batch + ".args", "w").write("\n".join(flags) + "\n")

missing = wanted - {f for _, files in batches for f in files}
if missing:
    sys.exit("no compile command for: " + " ".join(sorted(missing)))
PY

# A batch whose files clash (two of them define one name) is checked file by file.
check() {
  local batch=$1 out
  mapfile -t flags < "$batch.args"
  if out=$("$tidy" --quiet --extra-arg=-w --header-filter="^$PWD/(app|host|tests|tools|bench|fuzz)/" \
        "$batch" -- "${flags[@]}" 2>&1); then
    return 0
  fi
  if ! grep -q 'clang-diagnostic-error' <<<"$out"; then
    printf '%s\n' "$out"
    return 1
  fi
  local file failed=0
  while read -r file; do
    "$tidy" --quiet --extra-arg=-w --header-filter="^$PWD/(app|host|tests|tools|bench|fuzz)/" \
      "$file" -- "${flags[@]}" || failed=1
  done < <(sed -n 's/^#include "\(.*\)"$/\1/p' "$batch")
  return $failed
}
export -f check
export tidy
mapfile -t batches < <(ls "$work"/batch*.cpp | sort -V)
printf '%s\n' "${batches[@]}" | xargs -P "$(nproc)" -I{} bash -c 'check "$1"' _ {}
