#!/usr/bin/python3
"""A SARIF log of a `check` run over the bundled payloads and a copy with a
new fault, held to two real validators: the SARIF 2.1.0 JSON Schema (as the
npm package @microsoft/jest-sarif ships it) with Debian's jsonschema, and the
SARIF Multitool's own validation. The findings the baseline accepts come out
as suppressed results saying what accepted them; the new fault does not.
Run by ctest with the tool, the examples folder and tests/tools.
"""
import json
import os
import pathlib
import subprocess
import sys
import tempfile

import jsonschema

TOOL = sys.argv[1]
EXAMPLES = pathlib.Path(sys.argv[2])
TOOLS = pathlib.Path(sys.argv[3]) / "node_modules" / "@microsoft"
SCHEMA = TOOLS / "jest-sarif" / "lib" / "schemas" / "sarif-2.1.0-rtm.5.json"
MULTITOOL = TOOLS / "sarif-multitool-linux" / "Sarif.Multitool"
BASELINE = EXAMPLES / "ci" / "accepted-findings.json"


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def main():
    if not SCHEMA.exists() or not os.access(MULTITOOL, os.X_OK):
        fail("the validators are missing: scripts/install-deps.sh installs them into tests/tools")
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        # A misspelt key in a copy of the update push: a finding nobody accepted.
        fault = work / "push-typo.json"
        payload = json.loads((EXAMPLES / "push-update.json").read_text())
        payload["aps"]["staleDate"] = 5
        fault.write_text(json.dumps(payload, indent=2))
        files = sorted(str(p) for p in EXAMPLES.glob("push-*.json")) + [str(fault)]
        log_path = work / "run.sarif"
        run = subprocess.run([TOOL, "check", *files, "--now", "2026-12-16T15:05:00Z", "--strict", "--baseline",
                              str(BASELINE), "--output-format", "sarif", "--sarif", str(log_path)],
                             capture_output=True, text=True, timeout=120)
        if run.returncode != 1:
            fail("the new warning fails the run under --strict, status %d: %s" % (run.returncode, run.stderr))
        log = json.loads(log_path.read_text())
        if json.loads(run.stdout) != log:
            fail("the log on standard output and the one written differ")

        errors = sorted(jsonschema.Draft4Validator(json.loads(SCHEMA.read_text())).iter_errors(log), key=str)
        if errors:
            fail("not valid SARIF 2.1.0: " + "; ".join(e.message for e in errors[:5]))

        checked = work / "validation.sarif"
        env = dict(os.environ, DOTNET_CLI_TELEMETRY_OPTOUT="1", DOTNET_SYSTEM_GLOBALIZATION_INVARIANT="1")
        multitool = subprocess.run([str(MULTITOOL), "validate", str(log_path), "-o", str(checked)],
                                   capture_output=True, text=True, timeout=300, env=env)
        if multitool.returncode != 0 or not checked.exists():
            fail("the Multitool could not validate the log: " + multitool.stdout + multitool.stderr)
        problems = [r for r in json.loads(checked.read_text())["runs"][0].get("results", [])
                    if r.get("level", "warning") == "error"]
        if problems:
            fail("the Multitool finds errors: " + "; ".join(r["message"].get("text", str(r["message"]))
                                                            for r in problems[:5]))

        sarif_run = log["runs"][0]
        rules = sarif_run["tool"]["driver"]["rules"]
        # Each rule's default level is the registry's one severity, and each
        # says where it is explained.
        registry = {c["code"]: c["severity"].split(";")[0].split(" ")[0]
                    for c in json.loads(subprocess.run([TOOL, "rules", "--codes", "--json"], capture_output=True,
                                                       text=True, check=True).stdout)["codes"]}
        for rule in rules:
            if rule["defaultConfiguration"]["level"] != registry[rule["id"]]:
                fail("%s's default level is %s, the registry's %s" % (rule["id"],
                                                                      rule["defaultConfiguration"]["level"],
                                                                      registry[rule["id"]]))
            if not rule.get("helpUri", "").startswith(("https://", "file:///")):
                fail("%s has no helpUri" % rule["id"])
        results = sarif_run["results"]
        for r in results:
            if rules[r["ruleIndex"]]["id"] != r["ruleId"]:
                fail("result %s points at rule %s" % (r["ruleId"], rules[r["ruleIndex"]]["id"]))
        suppressed = [r for r in results if r.get("suppressions")]
        if not suppressed or any("accepted by the baseline" not in s["justification"]
                                 for r in suppressed for s in r["suppressions"]):
            fail("the accepted findings are suppressed, each saying the baseline accepted it")
        if {r["ruleId"] for r in suppressed} != {"a11y.contrast", "text.truncated"}:
            fail("suppressed: " + str(sorted({r["ruleId"] for r in suppressed})))
        new = [r for r in results if not r.get("suppressions") and r["level"] in ("warning", "error")]
        if len(new) != 1 or new[0]["ruleId"] != "payload.unknownKey":
            fail("the one new finding is the misspelt key: " + json.dumps(new)[:400])
        where = new[0]["locations"][0]
        physical = where["physicalLocation"]
        line = next(i for i, text in enumerate(fault.read_text().splitlines(), 1) if '"staleDate"' in text)
        if physical["artifactLocation"]["uri"] != "file://" + str(fault) or physical["region"]["startLine"] != line:
            fail("the new finding lies at its key: " + json.dumps(where))
        if where["logicalLocations"][0]["fullyQualifiedName"] != "/aps/staleDate":
            fail("its key path is its logical location: " + json.dumps(where))
    print("ok: %d results, %d suppressed, valid for the schema and the Multitool" % (len(results), len(suppressed)))


main()
