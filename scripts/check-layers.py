#!/usr/bin/env python3
"""Checks that each library includes only its own headers and those of the layers below it.

The layers are the table under "## Layers" in docs/ARCHITECTURE.md: one row a layer, lowest
first, each naming its libraries (`mervok_x`) and its folder. A row naming several libraries
(src/engine/…) holds one folder each, src/engine/<x>, and each of them may include the ones named
before it in that row. Tests, benchmarks and tools may include anything.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def layer_folders():
    """The source folders (relative to src/) from lowest to highest."""
    text = (ROOT / "docs/ARCHITECTURE.md").read_text(encoding="utf-8")
    section = text.split("## Layers", 1)[1].split("\n## ", 1)[0]
    folders = []
    for line in section.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) < 2 or not cells[1].startswith("src/"):
            continue
        folder = cells[1]
        if folder.endswith("…") or folder.endswith("..."):
            parent = folder.rstrip("….").rstrip("/")
            for library in re.findall(r"`mervok_(\w+)`", cells[0]):
                folders.append(f"{parent}/{library}".removeprefix("src/"))
        else:
            folders.append(folder.removeprefix("src/"))
    if not folders:
        sys.exit("check-layers: no layer table found in docs/ARCHITECTURE.md")
    return folders


def owner(path, folders):
    """The index of the layer whose folder holds path (relative to src/), or None."""
    best = None
    for index, folder in enumerate(folders):
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(folders[best]):
                best = index
    return best


def main():
    folders = layer_folders()
    findings = []
    for file in sorted((ROOT / "src").rglob("*")):
        if file.suffix not in {".cpp", ".hpp", ".h", ".inc"}:
            continue
        relative = file.relative_to(ROOT / "src").as_posix()
        layer = owner(relative, folders)
        if layer is None:
            findings.append(f"src/{relative}: its folder is in no row of the layer table")
            continue
        for number, line in enumerate(file.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            if "/" not in target:  # a file beside it
                continue
            included = owner(target, folders)
            if included is None:
                if (ROOT / "src" / target).exists():
                    findings.append(f"src/{relative}:{number}: {target} is in no row of the layer table")
                continue
            if included > layer:
                findings.append(
                    f"src/{relative}:{number}: includes {target}, a layer above it "
                    f"(src/{folders[layer]} may include only src/{', src/'.join(folders[:layer + 1])})"
                )
    for finding in findings:
        print(finding)
    if findings:
        print("check-layers: an include climbs a layer (see the table in docs/ARCHITECTURE.md)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
