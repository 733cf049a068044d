#!/usr/bin/python3
"""The schemas `offer-activity schema` prints, held to a real validator.

Every example must be valid; every document in the tables below that the
device refuses (check or timeline exits 65) must be invalid too, and the
ones it accepts valid. Run by ctest with the tool and the examples folder.
"""
import copy
import json
import pathlib
import subprocess
import sys
import tempfile

import jsonschema

TOOL = sys.argv[1]
EXAMPLES = pathlib.Path(sys.argv[2])
NOW = "2026-12-16T15:01:00Z"

STATE = {"startedAt": 819126000, "endsAt": 819133200, "perWeekText": "$4.99/week", "percentOffText": "50% OFF"}
START = {"aps": {"event": "start", "timestamp": 1797433200, "content-state": STATE,
                 "attributes-type": "OfferActivityAttributes", "attributes": {},
                 "alert": {"title": "50% off Pro", "body": "Two hours only."}}}
UPDATE = {"aps": {"event": "update", "timestamp": 1797433200, "content-state": STATE}}
END = {"aps": {"event": "end", "timestamp": 1797440400, "dismissal-date": 1797444000}}
SCENARIO = {"start": {"at": "2026-12-16T15:00:00Z", "content-state": STATE},
            "pushes": [{"receivedAt": "2026-12-16T16:00:00Z", "payload": UPDATE}]}


def edited(document, path, value=None, remove=False):
    out = copy.deepcopy(document)
    *parents, last = path
    node = out
    for key in parents:
        node = node[key]
    if remove:
        del node[last]
    else:
        node[last] = value
    return out


DELETE = object()


def case(name, base, path, value):
    return (name, edited(base, path, remove=True) if value is DELETE else edited(base, path, value))


REFUSED_PAYLOADS = [
    ("aps is a list", {"aps": []}),
    case("no event", UPDATE, ["aps", "event"], DELETE),
    case("no timestamp", UPDATE, ["aps", "timestamp"], DELETE),
    case("an unknown event", UPDATE, ["aps", "event"], "pause"),
    case("the event as a number", UPDATE, ["aps", "event"], 1),
    case("the timestamp as ISO text", UPDATE, ["aps", "timestamp"], "2026-12-16T15:00:00Z"),
    case("a stale-date as text", UPDATE, ["aps", "stale-date"], "soon"),
    case("a dismissal-date as a boolean", END, ["aps", "dismissal-date"], True),
    case("relevance-score as text", UPDATE, ["aps", "relevance-score"], "high"),
    case("an update without content-state", UPDATE, ["aps", "content-state"], DELETE),
    case("a start without content-state", START, ["aps", "content-state"], DELETE),
    case("a start without an alert", START, ["aps", "alert"], DELETE),
    case("a start without attributes-type", START, ["aps", "attributes-type"], DELETE),
    case("a start for another attributes type", START, ["aps", "attributes-type"], "OtherAttributes"),
    case("attributes-type as a number", START, ["aps", "attributes-type"], 7),
    case("a start without attributes", START, ["aps", "attributes"], DELETE),
    case("attributes as a list", START, ["aps", "attributes"], []),
    case("input-push-token as text", START, ["aps", "input-push-token"], "yes"),
    case("input-push-channel as a number", START, ["aps", "input-push-channel"], 42),
    case("the alert title as a number", START, ["aps", "alert", "title"], 50),
    case("content-state as text", UPDATE, ["aps", "content-state"], "{}"),
    case("content-state without endsAt", UPDATE, ["aps", "content-state", "endsAt"], DELETE),
    case("content-state without perWeekText", UPDATE, ["aps", "content-state", "perWeekText"], DELETE),
    case("startedAt as ISO text", UPDATE, ["aps", "content-state", "startedAt"], "2026-12-16T15:00:00Z"),
    case("endsAt as null", UPDATE, ["aps", "content-state", "endsAt"], None),
    case("perWeekText as a number", UPDATE, ["aps", "content-state", "perWeekText"], 4.99),
    case("percentOffText as a number", UPDATE, ["aps", "content-state", "percentOffText"], 50),
    case("content-state as null on an update", UPDATE, ["aps", "content-state"], None),
    case("the timestamp as null", UPDATE, ["aps", "timestamp"], None),
    case("attributes-type as null on a start", START, ["aps", "attributes-type"], None),
]

ACCEPTED_PAYLOADS = [
    ("a start", START),
    ("an end without content-state", END),
    case("an unknown aps key, only noted", UPDATE, ["aps", "priority"], 10),
    case("a key beside aps, the app's own", UPDATE, ["campaign"], "winter"),
    case("percentOffText as null", UPDATE, ["aps", "content-state", "percentOffText"], None),
    case("no percentOffText", UPDATE, ["aps", "content-state", "percentOffText"], DELETE),
    case("an alert in localised form", START, ["aps", "alert", "title"], {"loc-key": "OFFER_TITLE"}),
    # Each of these is shown as if the key were left out, with a warning or a note.
    case("the alert as text, shown as no alert", START, ["aps", "alert"], "50% off"),
    case("an alert without title and body", UPDATE, ["aps", "alert"], {}),
    case("stale-date as null", UPDATE, ["aps", "stale-date"], None),
    case("content-state as null on an end", END, ["aps", "content-state"], None),
    case("input-push-token as true", START, ["aps", "input-push-token"], True),
    case("content-state beside aps as well", UPDATE, ["content-state"], STATE),
]

REFUSED_SCENARIOS = [
    case("no start", SCENARIO, ["start"], DELETE),
    case("pushes as a dictionary", SCENARIO, ["pushes"], {}),
    case("a push without receivedAt", SCENARIO, ["pushes", 0, "receivedAt"], DELETE),
    case("a push without its payload", SCENARIO, ["pushes", 0, "payload"], DELETE),
    case("a push whose payload lacks a timestamp", SCENARIO, ["pushes", 0, "payload", "aps", "timestamp"], DELETE),
    case("an app start without content-state", SCENARIO, ["start", "content-state"], DELETE),
    case("systemVersion as a number", SCENARIO, ["systemVersion"], 17.2),
]


def schema(kind):
    text = subprocess.run([TOOL, "schema", kind], check=True, capture_output=True, text=True).stdout
    document = json.loads(text)
    jsonschema.Draft202012Validator.check_schema(document)
    return jsonschema.Draft202012Validator(document)


def device_status(command, document, scratch):
    path = pathlib.Path(scratch) / "input.json"
    path.write_text(json.dumps(document))
    extra = ["--now", NOW] if command == "check" else []
    return subprocess.run([TOOL, command, str(path), *extra], capture_output=True, text=True).returncode


def main():
    validators = {kind: schema(kind) for kind in ("state", "payload", "scenario", "input")}
    failures = []
    for example in sorted(EXAMPLES.glob("*.json")):
        document = json.loads(example.read_text())
        if "aps" in document:
            kinds = ["payload", "input"]
        elif "start" in document or "pushes" in document:
            kinds = ["scenario"]
        else:
            kinds = ["state", "input"]
        for kind in kinds:
            for error in validators[kind].iter_errors(document):
                failures.append(f"{example.name} is not a valid {kind}: {error.message}")

    with tempfile.TemporaryDirectory() as scratch:
        tables = [("check", "payload", REFUSED_PAYLOADS, True), ("check", "payload", ACCEPTED_PAYLOADS, False),
                  ("timeline", "scenario", REFUSED_SCENARIOS, True)]
        for command, kind, table, refused in tables:
            for name, document in table:
                status = device_status(command, document, scratch)
                valid = validators[kind].is_valid(document)
                if refused and status != 65:
                    failures.append(f"{name}: the device should refuse it, but {command} exits {status}")
                if not refused and status == 65:
                    failures.append(f"{name}: the device should accept it, but {command} exits 65")
                if valid == refused:
                    failures.append(f"{name}: the device {'refuses' if refused else 'accepts'} it, "
                                    f"the {kind} schema {'accepts' if valid else 'refuses'} it")
                if kind == "payload" and validators["input"].is_valid(document) != valid:
                    failures.append(f"{name}: the input schema and the payload schema disagree")

    for failure in failures:
        print(failure)
    counted = len(REFUSED_PAYLOADS) + len(ACCEPTED_PAYLOADS) + len(REFUSED_SCENARIOS)
    print(f"{counted} documents and {len(list(EXAMPLES.glob('*.json')))} examples checked, {len(failures)} disagreements")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
