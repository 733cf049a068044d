#!/usr/bin/python3
"""The same bytes get the same size verdict from `check` and from the push
service: each case is written to a file, checked, and sent with curl as it
is, and the service's answer agrees with the verdict. A payload over the
limit as written refuses (413) whether check calls that an error (over even
compact) or a warning (compact, the server could send it).

    size_test.py BINARY
"""
import json
import os
import subprocess
import sys
import tempfile

from cryptography.hazmat.primitives.asymmetric import ec

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from curl_test import BUNDLE, TOPIC, curl, provider_token  # noqa: E402
from service import PushService  # noqa: E402

LIMIT = 4096
NOW = 1797433200  # 2026-12-16T15:00:00Z


def start_push(pad, indent=None, separators=(", ", ": "), ascii_only=False):
    """A start push padded with the app's own key, written as an encoder writes it."""
    payload = {
        "aps": {
            "event": "start",
            "timestamp": NOW,
            "content-state": {"startedAt": NOW - 978307200, "endsAt": NOW - 978307200 + 7200,
                              "perWeekText": "$4.99/week", "percentOffText": "50% OFF"},
            "attributes-type": "OfferActivityAttributes",
            "attributes": {},
            "alert": {"title": "50% off", "body": "Two hours only"},
        },
        "pad": pad,
    }
    return json.dumps(payload, indent=indent, separators=separators, ensure_ascii=ascii_only).encode()


def sized(target, **how):
    """The start push whose bytes, as written, come nearest to `target` from below or at it."""
    pad = []
    best = start_push(pad, **how)
    while True:
        pad.append("é" if how.get("ascii_only") else "a")
        text = start_push(pad, **how)
        if len(text) > target:
            return best
        best = text


CASES = [
    # name, bytes, check's code (or none), whether the service refuses them
    ("compact, under the limit", sized(LIMIT, separators=(",", ":")), None, False),
    ("as Python's json.dumps writes it, over as written but under compact",
     sized(LIMIT + 300, indent=None), "payload.compactSize", True),
    ("indented, over only by its spacing", sized(LIMIT + 40, indent=2), "payload.compactSize", True),
    ("over even compact", sized(LIMIT + 400, separators=(",", ":")), "payload.tooLarge", True),
    ("\\u escapes counted as written, over", sized(LIMIT + 40, separators=(",", ":"), ascii_only=True),
     "payload.tooLarge", True),
    ("\\u escapes counted as written, under", sized(LIMIT - 10, separators=(",", ":"), ascii_only=True), None,
     False),
]


def main():
    binary = sys.argv[1]
    failures = []
    key = ec.generate_private_key(ec.SECP256R1())
    with tempfile.TemporaryDirectory() as folder, PushService(binary, "--plaintext", "--bundle-id", BUNDLE) as service:
        for name, body, expected_code, refused in CASES:
            path = os.path.join(folder, "push.json")
            with open(path, "wb") as f:
                f.write(body)
            checked = subprocess.run([binary, "check", path, "--json", "--now", "2026-12-16T15:00:00Z"],
                                     capture_output=True, text=True, timeout=60)
            codes = {d["code"] for d in json.loads(checked.stdout)["diagnostics"]}
            size_codes = codes & {"payload.compactSize", "payload.tooLarge"}
            if size_codes != ({expected_code} if expected_code else set()):
                failures.append(f"{name} ({len(body)} bytes): check gives {sorted(size_codes)}")
            (status, _, answer), = curl(service, folder, "/3/device/" + service.push_to_start, body,
                                        [("authorization", "bearer " + provider_token(key)),
                                         ("apns-push-type", "liveactivity"), ("apns-topic", TOPIC)])
            if refused != (status == 413):
                failures.append(f"{name} ({len(body)} bytes): the service answers {status} {answer}")
            elif refused and json.loads(answer).get("reason") != "PayloadTooLarge":
                failures.append(f"{name}: the refusal says {answer}")
    for failure in failures:
        print("FAIL: " + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
