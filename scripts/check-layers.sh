#!/usr/bin/env bash
# Fails on an include that points from a lower layer of app/ up to a higher
# one (docs/architecture.md, "Layers"). The composition root may include
# everything. Includes listed in scripts/upward-includes-to-retire.txt are
# still tolerated; a listed include that no longer exists also fails, so the
# list only shrinks. The controllers (logic/) announce what the user should see
# and the root presents it: logic/ includes neither the navigator nor
# UserNotices, and names no alert service.
#   scripts/check-layers.sh          check (exit 1 on a fault)
#   scripts/check-layers.sh --list   print every upward include, listed or not
set -euo pipefail
cd "$(dirname "$0")/.."
exec python3 -I -S - "$@" <<'PY'
import os, re, sys

# Lowest first. A file belongs to the layer of the longest prefix that matches.
LAYERS = ["foundation", "engine control", "data", "logic", "ui", "composition root"]
FOLDERS = [
    ("env.", "foundation"),
    ("core/dependency_container.", "foundation"),
    ("core/config/", "foundation"),
    ("core/constant/", "foundation"),
    ("core/json/", "foundation"),
    ("core/localization/", "foundation"),
    ("core/navigation/", "foundation"),
    ("core/utils/", "foundation"),
    ("core/theme/", "foundation"),
    ("core/utils/cmd/", "engine control"),
    ("core/utils/cmd/run_command.", "foundation"),
    ("core/utils/cmd/sudo_run.", "foundation"),
    ("core/utils/cmd/tool_path.", "foundation"),
    ("core/plugin_port/", "engine control"),
    ("core/plugin_port/platform.", "foundation"),
    ("data/", "data"),
    # The server list's records hold the engines' configurations, which the
    # engines read: plain values of the engine-control layer.
    ("data/models/rp/login_rp/config.", "engine control"),
    ("data/models/rp/login_rp/config_extensions.", "engine control"),
    ("data/models/rp/login_rp/global_service_config.", "engine control"),
    ("data/models/rp/login_rp/record_fields.", "engine control"),
    ("data/models/rp/login_rp/server_records.", "engine control"),
    ("data/models/rp/login_rp/v2ray_link_model.", "engine control"),
    ("data/datastores/local/", "foundation"),
    # The store's typed records: the rest of the store sits below them.
    ("data/datastores/local/shared_store_records.", "data"),
    ("logic/", "logic"),
    ("core/widgets/", "ui"),
    ("ui/", "ui"),
    ("composition/", "composition root"),
]
# Presenters that logic/ may not reach, though they sit below it.
PRESENTERS = ("logic/", {"core/navigation/navigator.h", "core/utils/user_notices.h"})
# The alert service shares its header with the tray's, which the tray menu uses.
PRESENTER_NAME = re.compile(r"\bAlertDialogService\b")
ROOT = "app"
KNOWN = "scripts/upward-includes-to-retire.txt"
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]+"([^"]+)"', re.MULTILINE)

def layer_of(rel):
    best = None
    for prefix, layer in FOLDERS:
        if rel.startswith(prefix) and (best is None or len(prefix) > len(best[0])):
            best = (prefix, layer)
    return best[1] if best else None

SOURCES = sorted(
    os.path.relpath(os.path.join(folder, name), ROOT)
    for folder, _, files in os.walk(ROOT)
    for name in files
    if name.endswith((".h", ".cpp"))
)
KNOWN_SOURCES = set(SOURCES)

# As the compiler looks: beside the including file first, then from app/.
def resolve(rel, target):
    here = os.path.normpath(os.path.join(os.path.dirname(rel), target))
    for cand in (here, os.path.normpath(target)):
        if cand in KNOWN_SOURCES:
            return cand
    return None

faults, upward = [], []
for rel in SOURCES:
    own = layer_of(rel)
    if own is None:
        faults.append(f"{ROOT}/{rel}: in no layer (add its folder to scripts/check-layers.sh)")
        continue
    with open(os.path.join(ROOT, rel), encoding="utf-8", errors="replace") as source:
        text = source.read()
    for match in INCLUDE.finditer(text):
        target = resolve(rel, match.group(1))
        theirs = target and layer_of(target)
        number = text.count("\n", 0, match.start()) + 1
        if theirs and LAYERS.index(theirs) > LAYERS.index(own):
            upward.append((f"{ROOT}/{rel}", number, target, own, theirs))
        if rel.startswith(PRESENTERS[0]) and target in PRESENTERS[1]:
            faults.append(f"{ROOT}/{rel}:{number}: logic presents by itself: \"{target}\" (announce it instead)")
    if rel.startswith(PRESENTERS[0]):
        for match in PRESENTER_NAME.finditer(text):
            number = text.count("\n", 0, match.start()) + 1
            faults.append(f"{ROOT}/{rel}:{number}: logic presents by itself: {match.group(0)} (announce it instead)")

known = set()
if os.path.exists(KNOWN):
    with open(KNOWN, encoding="utf-8") as text:
        for line in text:
            line = line.split("#", 1)[0].strip()
            if line:
                known.add(line)

if "--list" in sys.argv[1:]:
    for path, number, target, own, theirs in sorted(upward):
        print(f"{path}:{number}: {own} -> {theirs}: {target}")
    sys.exit(0)

seen = set()
for path, number, target, own, theirs in sorted(upward):
    key = f"{path} -> {target}"
    seen.add(key)
    if key not in known:
        faults.append(f"{path}:{number}: {own} includes {theirs}: \"{target}\"")
for key in sorted(known - seen):
    faults.append(f"{KNOWN}: \"{key}\" is gone; remove its line")

for fault in faults:
    print(fault)
if faults:
    print(f"check-layers: {len(faults)} fault(s)", file=sys.stderr)
    sys.exit(1)
print(f"check-layers: no new upward include ({len(known)} listed to retire)")
PY
