"""Fails when a ctest test has no time limit of its own: without one, ctest
waits 10,000,000 s for a test that hangs.

usage: check_timeouts.py BUILD_DIR [CTEST]
"""

import json
import subprocess
import sys


def main():
    ctest = sys.argv[2] if len(sys.argv) > 2 else "ctest"
    listing = subprocess.run([ctest, "--test-dir", sys.argv[1], "--show-only=json-v1"],
                             capture_output=True, check=True, text=True, timeout=300)
    tests = json.loads(listing.stdout)["tests"]
    unlimited = [t["name"] for t in tests
                 if not any(p["name"] == "TIMEOUT" and float(p["value"]) > 0
                            for p in t.get("properties", []))]
    for name in unlimited:
        print("no TIMEOUT:", name)
    print("%d tests, %d without a time limit" % (len(tests), len(unlimited)))
    return 1 if unlimited or not tests else 0


if __name__ == "__main__":
    sys.exit(main())
