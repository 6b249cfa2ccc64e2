#!/usr/bin/env bash
# The static checks CI runs after the build, cheap enough to run on every push:
# - clang-format: every source follows .clang-format;
# - clang-tidy, with .clang-tidy's checks, over the files that hold coroutines
#   (the only place its check can fire; the project's headers they include are
#   checked with them), in three translation units run side by side (below).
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
# A few translation units, each with every target's flags at once (their
# include folders and definitions), so that the Qt, QCoro and JSON headers are
# read once per unit, not once per file: one unit for each test program's
# folder (tests/app, tests/gallery, ...: their file-local names are unique
# only within their program), one for the rest (app/, bench/, tools/, host/).
python3 - "$build/compile_commands.json" "$work" "$PWD" <<'UNITS'
import json, os, re, shlex, sys
commands, work, root = sys.argv[1:]
wanted = [os.path.join(root, f) for f in open(os.path.join(work, "files")).read().split()]
flags, defined, found = {}, set(), set()
for entry in json.load(open(commands)):
    sources = [entry["file"]]
    if re.search(r"/Unity/unity_\d+_cxx\.cxx$", entry["file"]):
        sources = re.findall(r'^#include "(.+)"$', open(entry["file"]).read(), re.M)
    sources = [f for f in sources if f in wanted]
    if not sources:
        continue
    found.update(sources)
    args, i = shlex.split(entry["command"])[1:], 0
    while i < len(args):
        if args[i] in ("-o", "-c"):
            i += 2
        elif args[i] == "-Xclang" and args[i + 1] in ("-include", "-include-pch"):
            i += 4  # precompiled outside headers only: every file includes what it uses
        else:
            token = tuple(args[i:i + 2]) if args[i] in ("-isystem", "-I") else (args[i],)
            i += len(token)
            name = token[0].split("=")[0] if token[0].startswith("-D") else None
            if name in defined:
                continue  # a definition two targets give differently: the first one
            if name:
                defined.add(name)
            flags.setdefault(token, None)
missing = [f for f in wanted if f not in found]
if missing:
    sys.exit("no compile command for: " + " ".join(missing))
units = {}
for f in wanted:
    parts = os.path.relpath(f, root).split(os.sep)
    units.setdefault("/".join(parts[:2]) if parts[0] == "tests" else "", []).append(f)
arguments = [part for token in flags for part in token]
for n, unit in enumerate(sorted(units.values(), key=len, reverse=True)):
    open(os.path.join(work, f"unit{n}.cpp"), "w").write("".join(f'#include "{f}"\n' for f in unit))
open(os.path.join(work, "flags"), "w").write("\n".join(arguments) + "\n")
UNITS

# A unit whose files clash (two of them define one name, or a name one of
# them brings in) is split in halves until each part compiles.
check() {
  local unit=$1 out
  mapfile -t flags < "$work/flags"
  if out=$("$tidy" --quiet --extra-arg=-w --header-filter="^$PWD/(app|host|tests|tools|bench|fuzz)/" \
        "$unit" -- "${flags[@]}" 2>&1); then
    return 0
  fi
  mapfile -t files < <(sed -n 's/^#include "\(.*\)"$/\1/p' "$unit")
  if [[ ${#files[@]} -eq 1 ]] || ! grep -q 'clang-diagnostic-error' <<<"$out"; then
    printf '%s\n' "$out"
    return 1
  fi
  local half=$((${#files[@]} / 2)) failed=0
  printf '#include "%s"\n' "${files[@]:0:half}" > "${unit%.cpp}a.cpp"
  printf '#include "%s"\n' "${files[@]:half}" > "${unit%.cpp}b.cpp"
  check "${unit%.cpp}a.cpp" || failed=1
  check "${unit%.cpp}b.cpp" || failed=1
  return $failed
}
export -f check
export tidy work
mapfile -t units < <(ls "$work"/unit*.cpp | sort -V)
printf '%s\n' "${units[@]}" | xargs -P "$(nproc)" -I{} bash -c 'check "$1"' _ {}
