#!/usr/bin/python3
"""The push service as curl meets it, sent as the platform's documentation
shows a Live Activity push: a start by push-to-start, two updates and an
end, each answered 200 with its apns-id and recorded; then one request for
each refusal the headers, the path, the provider token and the body can
cause, each with its documented status and {"reason"}; and the recorded
session replayed by `timeline`.

    curl_test.py BINARY
"""
import base64
import json
import os
import re
import subprocess
import sys
import tempfile
import time

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.asymmetric.utils import decode_dss_signature, encode_dss_signature

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from service import PushService  # noqa: E402

KEY_ID, TEAM_ID, BUNDLE = "ABC123DEFG", "DEF123GHIJ", "com.example.offers"
TOPIC = BUNDLE + ".push-type.liveactivity"
REFERENCE = 978307200  # 2001-01-01 in UNIX seconds: content-state dates count from it
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what, file=sys.stderr)


def b64(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def provider_token(key, iat=None, kid=KEY_ID, iss=TEAM_ID):
    head = b64(json.dumps({"alg": "ES256", "kid": kid}).encode())
    claims = b64(json.dumps({"iss": iss, "iat": int(time.time() if iat is None else iat)}).encode())
    r, s = decode_dss_signature(key.sign(f"{head}.{claims}".encode(), ec.ECDSA(hashes.SHA256())))
    return f"{head}.{claims}." + b64(r.to_bytes(32, "big") + s.to_bytes(32, "big"))


def curl(service, folder, path, body=None, headers=(), method=None, more=()):
    """One curl run: each request's (status, headers, body)."""
    runs = []
    argv = ["curl", "-sS"]
    requests = [(path, body, headers, method)] + list(more)
    for i, (p, b, h, m) in enumerate(requests):
        if i:
            argv.append("--next")
        out, head = os.path.join(folder, f"body{i}"), os.path.join(folder, f"head{i}")
        argv += ["--http2"] if service.scheme == "https" else ["--http2-prior-knowledge"]
        if service.ca:
            argv += ["--cacert", service.ca]
        argv += ["-o", out, "-D", head]
        for name, value in h:
            argv += ["-H", f"{name}: {value}"]
        if m:
            argv += ["-X", m]
        if b is not None:
            data = os.path.join(folder, f"data{i}")
            with open(data, "wb") as f:
                f.write(b if isinstance(b, bytes) else json.dumps(b).encode())
            argv += ["--data-binary", "@" + data]
        argv.append(service.url(p))
        runs.append((out, head))
    subprocess.run(argv, check=True, timeout=30)
    answers = []
    for out, head in runs:
        lines = open(head).read().splitlines()
        status = int(lines[0].split()[1])
        got = {}
        for line in lines[1:]:
            if ":" in line:
                name, value = line.split(":", 1)
                got[name.strip().lower()] = value.strip()
        answers.append((status, got, open(out, "rb").read()))
    return answers


def state(now, percent):
    return {"startedAt": now - REFERENCE - 60, "endsAt": now - REFERENCE + 7200, "perWeekText": "$4.99/week",
            "percentOffText": percent}


def inject_every_failure(binary, folder, key, now):
    """Every failure the stand-in gives on demand, as curl meets it: each
    after N pushes, from an instant for a while, for a share of pushes and for
    one token; a GOAWAY; a rotated token and a gone one answered 410 late.
    Answers the (reason, status) pairs seen."""
    seen = []
    sent = [("authorization", "bearer " + provider_token(key)), ("apns-push-type", "liveactivity"),
            ("apns-topic", TOPIC)]

    def push(service, token, i, extra=()):
        body = {"aps": {"timestamp": now + i, "event": "update", "content-state": state(now, f"{i}% OFF")}}
        [(status, got, answer)] = curl(service, folder, "/3/device/" + token, body, sent + list(extra))
        return status, (json.loads(answer) if answer else {})

    def started(service):
        start = {"aps": {"timestamp": now, "event": "start", "content-state": state(now, "50% OFF"),
                         "attributes-type": "OfferActivityAttributes", "attributes": {}, "input-push-token": 1,
                         "alert": {"title": "t", "body": "b"}}}
        [(status, _, _)] = curl(service, folder, "/3/device/" + service.push_to_start, start, sent)
        check(status == 200, f"a start: {status}")
        return json.loads(curl(service, folder, "/tokens")[0][2])["activities"][0]["token"]

    # After N pushes: the second push and each after it meets one rule.
    rules = ["TooManyRequests,after=1,count=1", "500,after=2,count=1", "ServiceUnavailable,after=3,count=1",
             "Shutdown,after=4,count=1", "GOAWAY=Shutdown,after=5,count=1", "Unregistered,after=6,count=1"]
    with PushService(binary, "--plaintext", "--bundle-id", BUNDLE, *sum((["--inject", r] for r in rules), [])) as service:
        token = started(service)
        wanted = [(429, "TooManyRequests"), (500, "InternalServerError"), (503, "ServiceUnavailable"),
                  (503, "Shutdown")]
        for i, (status, reason) in enumerate(wanted):
            got = push(service, token, i + 1)
            check(got == (status, {"reason": reason}), f"injected {reason}: {got}")
            seen.append((reason, status))
        away = subprocess.run(["curl", "-sv", "--http2-prior-knowledge", "-o", "/dev/null", "-H", sent[0][0] + ": " +
                               sent[0][1], "-H", "apns-push-type: liveactivity", "-H", "apns-topic: " + TOPIC,
                               "--data-binary", "{}", service.url("/3/device/" + token)], capture_output=True,
                              text=True, timeout=30)
        check("GOAWAY" in away.stderr, f"an injected GOAWAY reaches curl: {away.stderr[-300:]}")
        status, answer = push(service, token, 7)
        check(status == 410 and answer.get("reason") == "Unregistered" and answer.get("timestamp", 0) > 0,
              f"an injected 410: {status} {answer}")
        seen.append(("Unregistered", 410))
        # The token refused once stays refused.
        check(push(service, token, 8)[0] == 410, "a token refused with a 410 stays refused")
        check(service.wait_for("injected on demand (GOAWAY=Shutdown,after=5,count=1)") and
              service.wait_for("injected on demand (Shutdown,after=4,count=1)"), "each injection is said")
        push_to_start = service.push_to_start

    # A share of pushes; from an instant for a while; one token, here the
    # push-to-start token, which the same bundle's phone draws the same each time.
    at = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.time() + 4))
    with PushService(binary, "--plaintext", "--bundle-id", BUNDLE, "--inject", "TooManyRequests,share=50%,token=00aa",
                     "--inject", f"ServiceUnavailable,at={at},for=2s", "--inject",
                     f"ExpiredToken,token={push_to_start},count=1") as service:
        shares = [curl(service, folder, "/3/device/00aa", {"aps": {}}, sent)[0][0] for _ in range(20)]
        check(0 < shares.count(429) < 20 and set(shares) <= {400, 429},
              f"half the pushes refused 429, the rest answered as ever: {shares}")
        [(status, _, body)] = curl(service, folder, "/3/device/" + push_to_start, {"aps": {}}, sent)
        check(status == 410 and json.loads(body).get("reason") == "ExpiredToken", f"a token refused: {status} {body}")
        seen.append(("ExpiredToken", 410))
        while time.time() < time.mktime(time.strptime(at, "%Y-%m-%dT%H:%M:%SZ")) - time.timezone + 0.5:
            time.sleep(0.1)
        [(status, _, body)] = curl(service, folder, "/3/device/00bb", {"aps": {}}, sent)
        check(status == 503, f"from the instant: {status} {body}")
        time.sleep(2)
        [(status, _, body)] = curl(service, folder, "/3/device/00bb", {"aps": {}}, sent)
        check(status == 400, f"after its two seconds: {status} {body}")

    # A token that rotates, and a gone activity refused only a second late.
    with PushService(binary, "--plaintext", "--bundle-id", BUNDLE, "--rotate-token", "after=2", "--gone-after",
                     "1s") as service:
        token = started(service)
        check(push(service, token, 1)[0] == 200 and push(service, token, 2)[0] == 200, "two updates")
        status, answer = push(service, token, 3)
        check(status == 410 and answer.get("reason") == "ExpiredToken", f"the rotated token: {status} {answer}")
        fresh = json.loads(curl(service, folder, "/tokens")[0][2])["activities"][0]["token"]
        check(fresh != token and push(service, fresh, 4)[0] == 200, "the new token is served and taken")
        end = {"aps": {"timestamp": now + 5, "event": "end", "dismissal-date": now - 1}}
        [(status, _, _)] = curl(service, folder, "/3/device/" + fresh, end, sent)
        check(status == 200, f"the end: {status}")
        newest = json.loads(curl(service, folder, "/tokens")[0][2])["activities"]
        last = newest[0]["token"] if newest else fresh
        got = push(service, last, 6)
        if got[0] != 200:
            open("/tmp/gone.log", "w").write("".join(service.out))
        check(got[0] == 200, f"taken, though the activity has gone, for the second asked: {got}")
        time.sleep(1.2)
        check(push(service, last, 7)[0] == 410, "then refused 410")
    return seen


def main():
    binary = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        key = ec.generate_private_key(ec.SECP256R1())
        p8 = os.path.join(folder, "AuthKey.p8")
        with open(p8, "wb") as f:
            f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                      serialization.NoEncryption()))
        session = os.path.join(folder, "session.json")
        now = int(time.time())
        token = provider_token(key)
        sent = [("authorization", "bearer " + token), ("apns-push-type", "liveactivity"), ("apns-topic", TOPIC),
                ("apns-priority", "10")]
        with PushService(binary, "--tls-dir", os.path.join(folder, "tls"), "--auth-key", p8, "--key-id", KEY_ID,
                         "--team-id", TEAM_ID, "--bundle-id", BUNDLE, "--record", session) as service:
            check(service.scheme == "https" and service.ca and service.push_to_start, "TLS, a CA and a token said")
            start_id = "123e4567-e89b-12d3-a456-4266554400a0"
            start = {"aps": {"timestamp": now - 30, "event": "start", "content-state": state(now, "50% OFF"),
                             "attributes-type": "OfferActivityAttributes", "attributes": {}, "input-push-token": 1,
                             "alert": {"title": "50% off Pro", "body": "Two hours only"}, "stale-date": now + 7200}}
            [(status, got, body)] = curl(service, folder, "/3/device/" + service.push_to_start, start,
                                         sent + [("apns-id", start_id), ("apns-expiration", "0")])
            check(status == 200 and got.get("apns-id") == start_id and body == b"", f"start: {status} {got} {body}")
            [(status, _, body)] = curl(service, folder, "/tokens")
            tokens = json.loads(body)
            check(status == 200 and len(tokens["activities"]) == 1, f"GET /tokens: {body}")
            update_token = tokens["activities"][0]["token"]
            check(service.wait_for("update token " + update_token), "the started activity's token is printed")
            for i, percent in enumerate(["40% OFF", "30% OFF"]):
                update = {"aps": {"timestamp": now - 20 + i, "event": "update", "content-state": state(now, percent),
                                  "stale-date": now + 7200}}
                [(status, got, _)] = curl(service, folder, "/3/device/" + update_token, update,
                                          sent + [("apns-collapse-id", "offer")])
                check(status == 200 and len(got.get("apns-id", "")) == 36, f"update {i}: {status} {got}")
            # Many streams at once on several connections: 8 curl processes,
            # each with 16 requests in flight on its one connection.
            before = json.loads(curl(service, folder, "/tokens")[0][2])["activities"][0]["pushes"]
            load = []
            for c in range(8):
                argv = ["curl", "-sS", "--no-progress-meter", "-Z", "--parallel-max", "16"]
                for i in range(16):
                    body = {"aps": {"timestamp": now - 18 + (c * 16 + i) / 1000, "event": "update",
                                    "content-state": state(now, "20% OFF")}}
                    if i:
                        argv.append("--next")
                    argv += ["--http2", "--cacert", service.ca, "-o", "/dev/null", "-w", "%{http_code}\n",
                             "--data-binary", json.dumps(body)]
                    argv += sum((["-H", f"{n}: {v}"] for n, v in sent), []) + [service.url("/3/device/" + update_token)]
                load.append(subprocess.Popen(argv, stdout=subprocess.PIPE, text=True))
            codes = sum((p.communicate(timeout=60)[0].split() for p in load), [])
            check(codes == ["200"] * 128, f"128 pushes at once: {sorted(set(codes))} of {len(codes)}")
            after = json.loads(curl(service, folder, "/tokens")[0][2])["activities"][0]["pushes"]
            check(after - before == 128, f"the phone applied {after - before} of 128")
            # Priority 1, which the sending page documents beside 5 and 10, is taken.
            [(status, _, body)] = curl(service, folder, "/3/device/" + update_token,
                                       {"aps": {"timestamp": now - 12, "event": "update",
                                                "content-state": state(now, "25% OFF")}},
                                       sent[:3] + [("apns-priority", "1")])
            check(status == 200, f"priority 1: {status} {body!r}")
            end = {"aps": {"timestamp": now - 10, "event": "end", "content-state": state(now, "30% OFF"),
                           "dismissal-date": now - 5}}
            ended = time.time()
            [(status, _, _)] = curl(service, folder, "/3/device/" + update_token, end, sent)
            check(status == 200, f"end: {status}")

            path = "/3/device/" + update_token
            other = [h for h in sent if h[0] != "apns-topic"]
            update = {"aps": {"timestamp": now, "event": "update", "content-state": state(now, "20% OFF")}}
            # Each refusal, caused once: (what, path, body, headers, method, status, reason).
            cases = [
                ("a token the phone never gave", "/3/device/00ff00ff", update, sent, None, 400, "BadDeviceToken"),
                ("no token at all", "/3/device/", update, sent, None, 400, "MissingDeviceToken"),
                ("a topic without the suffix", path, update, other + [("apns-topic", BUNDLE)], None, 400, "BadTopic"),
                ("no topic", path, update, other, None, 400, "MissingTopic"),
                ("another app's topic", path, update, other + [("apns-topic", "com.other.app.push-type.liveactivity")],
                 None, 400, "TopicDisallowed"),
                ("an alert push type", path, update,
                 [h for h in sent if h[0] != "apns-push-type"] + [("apns-push-type", "alert")], None, 400,
                 "InvalidPushType"),
                ("priority 7", path, update, sent[:3] + [("apns-priority", "7")], None, 400, "BadPriority"),
                ("an expiration in words", path, update, sent + [("apns-expiration", "tomorrow")], None, 400,
                 "BadExpirationDate"),
                ("an apns-id that is no UUID", path, update, sent + [("apns-id", "push-1")], None, 400,
                 "BadMessageId"),
                ("a collapse id of 65 bytes", path, update, sent + [("apns-collapse-id", "c" * 65)], None, 400,
                 "BadCollapseId"),
                ("the priority twice", path, update, sent + [("apns-priority", "5")], None, 400, "DuplicateHeaders"),
                ("no body", path, b"", sent, None, 400, "PayloadEmpty"),
                ("no provider token", path, update, sent[1:], None, 403, "MissingProviderToken"),
                ("a token signed with another key", path, update,
                 [("authorization", "bearer " + provider_token(ec.generate_private_key(ec.SECP256R1())))] + sent[1:],
                 None, 403, "InvalidProviderToken"),
                ("a token of another key id", path, update,
                 [("authorization", "bearer " + provider_token(key, kid="ZZZ999ZZZZ"))] + sent[1:], None, 403,
                 "InvalidProviderToken"),
                ("a token made two hours ago", path, update,
                 [("authorization", "bearer " + provider_token(key, iat=now - 7200))] + sent[1:], None, 403,
                 "ExpiredProviderToken"),
                ("a path of another service", "/3/devices/" + update_token, update, sent, None, 404, "BadPath"),
                ("GET instead of POST", path, None, sent, "GET", 405, "MethodNotAllowed"),
                ("a body over 4096 bytes", path, {"aps": update["aps"], "pad": "x" * 5000}, sent, None, 413,
                 "PayloadTooLarge"),
            ]
            caused = {"TooManyProviderTokenUpdates", "Unregistered", "DeviceTokenNotForTopic"}  # below
            for what, p, b, h, m, want, reason in cases:
                caused.add(reason)
                [(status, got, body)] = curl(service, folder, p, b, h, m)
                answer = json.loads(body) if body else {}
                check(status == want and answer.get("reason") == reason and "apns-id" in got,
                      f"{what}: {status} {body!r}, wanted {want} {reason}")
            # A second token on one connection within 20 minutes: curl keeps the
            # connection for the request after --next.
            # And the connection is of no use after it, the old token's requests too.
            later = provider_token(key, iat=now - 1)
            answers = curl(service, folder, path, update, sent[:3] + [("apns-priority", "7")],
                           more=[(path, update, [("authorization", "bearer " + later)] + sent[1:], None),
                                 (path, update, sent, None)])
            check([a[0] for a in answers] == [400, 429, 429] and json.loads(answers[1][2]) ==
                  {"reason": "TooManyProviderTokenUpdates"} == json.loads(answers[2][2]), f"a token update: {answers}")
            # The end's dismissal date had passed as it arrived: the activity left
            # then, and its token is gone since.
            [(status, _, body)] = curl(service, folder, path, update, sent)
            answer = json.loads(body)
            check(status == 410 and answer.get("reason") == "Unregistered" and
                  ended * 1000 <= answer.get("timestamp", 0) <= time.time() * 1000, f"after the end: {status} {body}")
            check(service.wait_for(f"push {start_id} at "), "the terminal names each push by its apns-id")
            # A token made by `provider-token` is one the service verifies, and one an outside library does.
            made = subprocess.run([binary, "provider-token", "--auth-key", p8, "--key-id", KEY_ID, "--team-id",
                                   TEAM_ID], capture_output=True, text=True, check=True).stdout.strip()
            head, claims, signature = made.split(".")
            raw = base64.urlsafe_b64decode(signature + "==")
            key.public_key().verify(encode_dss_signature(int.from_bytes(raw[:32], "big"), int.from_bytes(raw[32:], "big")),
                                    f"{head}.{claims}".encode(), ec.ECDSA(hashes.SHA256()))
            [(status, _, body)] = curl(service, folder, "/3/device/00ff", update,
                                       [("authorization", "bearer " + made)] + sent[1:])
            check(status == 400 and json.loads(body) == {"reason": "BadDeviceToken"},
                  f"a token from provider-token passes the provider checks: {status} {body}")

        injected = inject_every_failure(binary, folder, key, now)
        caused |= {reason for reason, _ in injected}
        # Every refusal the rulebook lists is caused here, with the status its row gives.
        rows = json.loads(subprocess.run([binary, "rules", "--json"], capture_output=True, text=True,
                                         check=True).stdout)["rules"]
        listed = {r["id"][len("reason."):] for r in rows if r["id"].startswith("reason.")}
        check(listed == caused, f"reasons listed but not caused: {listed - caused}; caused, not listed: {caused - listed}")
        statuses = {r["id"][len("reason."):]: r["value"] for r in rows if r["id"].startswith("reason.")}
        for what, p, b, h, m, want, reason in cases:
            check(statuses.get(reason) == f"HTTP {want}", f"{reason}'s row says {statuses.get(reason)}")
        for reason, want in injected:
            check(statuses.get(reason) == f"HTTP {want}", f"{reason}'s row says {statuses.get(reason)}")

        # The session replayed: every accepted push, in order, as the phone applied it.
        replay = subprocess.run([binary, "timeline", session, "--json"], capture_output=True, text=True, timeout=120)
        events = json.loads(replay.stdout)["events"]
        pushes = [(e["what"], e["applied"]) for e in events if e["event"] == "push"]
        check(pushes[:3] == [("/start (start)", True), ("/pushes/0 (update)", True), ("/pushes/1 (update)", True)]
              and pushes[-1] == ("/pushes/131 (end)", True) and len(pushes) == 133, f"the replay's pushes: {pushes[:3]}…"
              f"{pushes[-1:]} of {len(pushes)}")
        check(events[-1]["activity"] == "dismissed", "the replay leaves the activity dismissed")
        recorded = json.load(open(session))
        check(recorded["start"]["headers"].get("apns-id") == start_id and
              recorded["pushes"][0]["headers"].get("apns-collapse-id") == "offer", "headers are recorded")

        # Cleartext HTTP/2 with prior knowledge, and a token of one app pushed to with another's topic.
        with PushService(binary, "--plaintext", "--preview-port", "0") as service:
            check(service.scheme == "http", "--plaintext listens in cleartext")
            preview = re.search(r"preview of the phone: (http://127\.0\.0\.1:\d+/)", "".join(service.out))
            check(preview is not None, "the phone's preview is served and said")
            # The preview's event stream, followed while a push starts an activity.
            events = subprocess.Popen(["curl", "-sN", "--max-time", "4", preview.group(1) + "api/events"],
                                      stdout=subprocess.PIPE, text=True)
            time.sleep(0.5)
            sent_a = [("authorization", "bearer " + token), ("apns-push-type", "liveactivity"),
                      ("apns-topic", "com.example.a.push-type.liveactivity")]
            [(status, _, _)] = curl(service, folder, "/3/device/" + service.push_to_start, start, sent_a)
            check(status == 200, f"a start in cleartext: {status}")
            [(_, _, body)] = curl(service, folder, "/tokens")
            activity = json.loads(body)["activities"][0]["token"]
            sent_b = sent_a[:2] + [("apns-topic", "com.example.b.push-type.liveactivity")]
            [(status, _, body)] = curl(service, folder, "/3/device/" + activity, update, sent_b)
            check(status == 400 and json.loads(body) == {"reason": "DeviceTokenNotForTopic"},
                  f"another app's token: {status} {body}")
            check(any("signature not verified" in line for line in service.out), "says signatures are not verified")

            streamed = events.communicate(timeout=10)[0]
            documents = [json.loads(line[len("data: "):]) for line in streamed.splitlines() if line.startswith("data: ")]
            check(len(documents) >= 2 and "receivedAt" in documents[-1]["text"],
                  f"the page is told of the session: {len(documents)} documents")
            # The page's log: every answer, the refused one too, with its headers.
            log = documents[-1].get("pushes", [])
            check([(p["status"], p.get("reason")) for p in log] == [(200, None), (400, "DeviceTokenNotForTopic")]
                  and log[-1]["headers"].get("apns-topic") == "com.example.b.push-type.liveactivity"
                  and log[0]["path"] == "/3/device/" + service.push_to_start,
                  f"the page's log of answers: {log}")
            ready = re.search(r"a token it takes, for an hour: (\S+)", "".join(service.out)).group(1)
            [(status, _, _)] = curl(service, folder, "/3/device/" + activity, update,
                                    [("authorization", "bearer " + ready)] + sent_a[1:])
            check(status == 200, f"the token it prints is one it takes: {status}")
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
