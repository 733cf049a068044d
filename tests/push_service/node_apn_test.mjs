// The push service as node-apn meets it: a Provider with a key made here,
// pointed at the stand-in, sends a start to the push-to-start token and
// updates and an end to the activity's own, with node-apn's own Live
// Activity fields. The client's own `sent` and `failed` are asserted, then
// the recorded session as `timeline --json` replays it.
//
//   node node_apn_test.mjs BINARY TOOLS_FOLDER
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { generateKeyPairSync } from 'node:crypto';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';

const [binary, tools] = process.argv.slice(2);
const require = createRequire(path.join(path.resolve(tools), 'package.json'));
const apn = require('@parse/node-apn');

const keyId = 'KEY4567890';
const teamId = 'TEAM567890';
const bundle = 'com.example.offers';
const topic = `${bundle}.push-type.liveactivity`;
const reference = 978307200; // content-state dates count from 2001

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'push-node-apn-'));
const { privateKey } = generateKeyPairSync('ec', { namedCurve: 'P-256' });
const keyFile = path.join(folder, 'AuthKey.p8');
fs.writeFileSync(keyFile, privateKey.export({ type: 'pkcs8', format: 'pem' }));
const session = path.join(folder, 'session.json');

const service = spawn(binary, ['push-service', '--port', '0', '--tls-dir', path.join(folder, 'tls'), '--auth-key',
  keyFile, '--key-id', keyId, '--team-id', teamId, '--bundle-id', bundle, '--record', session]);
let out = '';
const printed = (pattern, timeout = 10000) => new Promise((resolve, reject) => {
  const started = Date.now();
  const look = () => {
    const found = out.match(pattern);
    if (found) return resolve(found);
    if (Date.now() - started > timeout) return reject(new Error(`not printed: ${pattern}\n${out}`));
    setTimeout(look, 20);
  };
  look();
});
service.stdout.on('data', (chunk) => { out += chunk; });
service.stderr.on('data', (chunk) => { process.stderr.write(chunk); });

let provider;
try {
  await printed(/press Ctrl-C/);
  const port = Number(out.match(/push service at https:\/\/127\.0\.0\.1:(\d+)\//)[1]);
  const pushToStart = out.match(/push-to-start token[^:]*: ([0-9a-f]+)/)[1];
  const ca = out.match(/curl --cacert (\S+);/)[1];
  provider = new apn.Provider({
    token: { key: keyFile, keyId, teamId }, address: '127.0.0.1', port, ca: fs.readFileSync(ca), production: false,
  });
  const now = Math.floor(Date.now() / 1000);
  const state = (percent) => ({
    startedAt: now - reference - 60, endsAt: now - reference + 7200, perWeekText: '$4.99/week', percentOffText: percent,
  });
  const note = (fields) => Object.assign(new apn.Notification(), { pushType: 'liveactivity', topic }, fields);

  const start = await provider.send(note({
    event: 'start', contentState: state('50% OFF'), timestamp: now - 30, staleDate: now + 7200,
    attributesType: 'OfferActivityAttributes', attributes: {}, inputPushToken: 1,
    alert: { title: '50% off Pro', body: 'Two hours only' },
  }), pushToStart);
  assert.deepEqual(start.failed, [], 'the start is accepted');
  assert.equal(start.sent.length, 1);
  const updateToken = (await printed(/update token ([0-9a-f]+)/))[1];

  for (const [i, percent] of ['40% OFF', '30% OFF'].entries()) {
    const update = await provider.send(note({
      event: 'update', contentState: state(percent), timestamp: now - 20 + i, staleDate: now + 7200,
    }), updateToken);
    assert.deepEqual(update.failed, [], `update ${i} is accepted`);
    assert.equal(update.sent.length, 1);
    assert.equal(update.sent[0].device, updateToken);
    assert.match(update.sent[0]['apns-id'], /^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$/);
  }
  // A priority the service does not take fails in the client's own terms.
  const refused = await provider.send(note({ event: 'update', contentState: state('25% OFF'), timestamp: now - 15,
    priority: 7 }), updateToken);
  assert.equal(refused.sent.length, 0);
  assert.equal(String(refused.failed[0].status), '400');
  assert.deepEqual(refused.failed[0].response, { reason: 'BadPriority' });

  const ended = Date.now();
  const end = await provider.send(note({
    event: 'end', contentState: state('30% OFF'), timestamp: now - 10, dismissalDate: now - 5,
  }), updateToken);
  assert.deepEqual(end.failed, [], 'the end is accepted');
  // Its dismissal date had passed as it arrived: the token is gone since.
  const gone = await provider.send(note({ event: 'update', contentState: state('20% OFF'), timestamp: now }),
    updateToken);
  assert.equal(String(gone.failed[0].status), '410');
  assert.equal(gone.failed[0].response.reason, 'Unregistered');
  assert.ok(gone.failed[0].response.timestamp >= ended && gone.failed[0].response.timestamp <= Date.now());
} finally {
  if (provider) await provider.shutdown();
  process.kill(service.pid, 'SIGTERM');
  await new Promise((resolve) => (service.exitCode !== null ? resolve() : service.on('exit', resolve)));
}

const replay = JSON.parse(execFileSync(binary, ['timeline', session, '--json'], { maxBuffer: 64 << 20, stdio: ['ignore', 'pipe', 'pipe'] }).toString());
const pushes = replay.events.filter((e) => e.event === 'push').map((e) => [e.what, e.applied]);
assert.deepEqual(pushes, [['/start (start)', true], ['/pushes/0 (update)', true], ['/pushes/1 (update)', true],
  ['/pushes/2 (end)', true]]);
assert.equal(replay.events.at(-1).activity, 'dismissed');

// node-apn's own retry, against failures the stand-in gives on demand: a
// push answered 429 twice, then 200, and one answered 503 once, then 200,
// are each sent by the client itself until taken; a 410 is not retried.
{
  const rules = ['TooManyRequests,after=1,count=2', 'ServiceUnavailable,after=4,count=1', 'Unregistered,after=6,count=1'];
  const retried = spawn(binary, ['push-service', '--port', '0', '--tls-dir', path.join(folder, 'tls'), '--bundle-id',
    bundle, ...rules.flatMap((r) => ['--inject', r])]);
  let said = '';
  retried.stdout.on('data', (chunk) => { said += chunk; });
  const saidSoon = (pattern, timeout = 10000) => new Promise((resolve, reject) => {
    const started = Date.now();
    const look = () => {
      const found = said.match(pattern);
      if (found) return resolve(found);
      if (Date.now() - started > timeout) return reject(new Error(`not printed: ${pattern}\n${said}`));
      setTimeout(look, 20);
    };
    look();
  });
  let client;
  try {
    await saidSoon(/press Ctrl-C/);
    const port = Number(said.match(/push service at https:\/\/127\.0\.0\.1:(\d+)\//)[1]);
    const pushToStart = said.match(/push-to-start token[^:]*: ([0-9a-f]+)/)[1];
    const ca = said.match(/curl --cacert (\S+);/)[1];
    client = new apn.Provider({
      token: { key: keyFile, keyId, teamId }, address: '127.0.0.1', port, ca: fs.readFileSync(ca), production: false,
    });
    const now = Math.floor(Date.now() / 1000);
    const state = { startedAt: now - reference - 60, endsAt: now - reference + 7200, perWeekText: '$4.99/week' };
    const note = (fields) => Object.assign(new apn.Notification(), { pushType: 'liveactivity', topic }, fields);
    const start = await client.send(note({
      event: 'start', contentState: { ...state, percentOffText: '50% OFF' }, timestamp: now - 30,
      attributesType: 'OfferActivityAttributes', attributes: {}, inputPushToken: 1, alert: { title: 't', body: 'b' },
    }), pushToStart);
    assert.deepEqual(start.failed, []);
    const token = (await saidSoon(/update token ([0-9a-f]+)/))[1];
    for (const [i, id, reason, times] of [[1, '11111111-1111-4111-8111-111111111111', 'TooManyRequests', 2],
      [2, '22222222-2222-4222-8222-222222222222', 'ServiceUnavailable', 1]]) {
      const update = await client.send(note({ id, event: 'update', contentState: { ...state, percentOffText: `${i}%` },
        timestamp: now - 20 + i }), token);
      assert.deepEqual(update.failed, [], `the client retried ${reason} until it was taken: ${JSON.stringify(update)}\n${said}`);
      assert.equal(update.sent.length, 1);
      await saidSoon(new RegExp(`push ${id} at [^\n]*: 200`));
      const refused = said.split('\n').filter((line) => line.startsWith(`push ${id} at `) && line.includes(`: `) &&
        line.endsWith(reason));
      assert.equal(refused.length, times, `${reason} ${times} times, then 200:\n${said}`);
    }
    const gone = await client.send(note({ event: 'update', contentState: { ...state, percentOffText: '9%' },
      timestamp: now }), token);
    assert.equal(String(gone.failed[0].status), '410');
    await saidSoon(/: 410 Unregistered/);
    await new Promise((resolve) => setTimeout(resolve, 200));
    assert.equal(said.split('\n').filter((line) => line.endsWith(': 410 Unregistered')).length, 1,
      'a 410 is not sent again');
  } finally {
    if (client) await client.shutdown();
    process.kill(retried.pid, 'SIGTERM');
    await new Promise((resolve) => (retried.exitCode !== null ? resolve() : retried.on('exit', resolve)));
  }
}

fs.rmSync(folder, { recursive: true, force: true });
console.log('node-apn: start, two updates, a refusal, an end and a gone token, as the client reports them; its own '
  + 'retries of 429 and 503 taken by the stand-in, and a 410 not retried');
