#!/usr/bin/env python3
"""Fails when a test of a configured build folder has no TIMEOUT, so no hang waits for CI's limit.

Usage: scripts/check-test-timeouts.py <build folder>   (after cmake and the build)
"""
import json
import subprocess
import sys


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip())
    listing = subprocess.run(
        ["ctest", "--test-dir", sys.argv[1], "--show-only=json-v1"],
        check=True, capture_output=True, text=True,
    )
    tests = json.loads(listing.stdout).get("tests", [])
    missing = []
    for test in tests:
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        if not props.get("TIMEOUT"):
            missing.append(test["name"])
    for name in missing:
        print(f"no TIMEOUT: {name}")
    if missing:
        print("check-test-timeouts: give each test a TIMEOUT (cmake/MervokTesting.cmake)", file=sys.stderr)
        return 1
    print(f"check-test-timeouts: {len(tests)} tests, each with a TIMEOUT")
    return 0


if __name__ == "__main__":
    sys.exit(main())
