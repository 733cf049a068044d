#!/usr/bin/env node
// Usage: node push_load.mjs OFFER_ACTIVITY_BINARY [SECONDS] [CONNECTIONS] [STREAMS] [--preview] [--rate N]
// The push service under load, over TLS as a server meets it: CONNECTIONS
// connections (default 8), each with STREAMS requests in flight (default 16),
// each connection sending updates to an activity of its own that a
// push-to-start made, every update newer than the last so each is applied.
// Prints pushes accepted and applied per second, and p50 / p99 / max from
// request to answer, measured by the client. The service's terminal lines go
// to /dev/null, as a developer's terminal would take them. With --preview the
// phone's preview is served too, and after the load 200 updates, one every
// 25 ms, measure the time from sending a push to the preview's event stream
// carrying it. With --rate N the pushes are sent at N a second in all, each
// at its own instant on a fixed schedule (at most STREAMS in flight on a
// connection), and each answer is timed from the instant it was due, so a
// push the client could not send on time counts its wait: the latency at a
// given load, rather than with every stream always full.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import http2 from 'node:http2';
import os from 'node:os';
import path from 'node:path';

const withPreview = process.argv.includes('--preview');
const rateAt = process.argv.indexOf('--rate');
const rate = rateAt > 0 ? Number(process.argv[rateAt + 1]) : 0;
const [binary, seconds = '10', connectionCount = '8', streamCount = '16'] = process.argv.slice(2)
  .filter((a, i, all) => a !== '--preview' && a !== '--rate' && all[i - 1] !== '--rate');
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'push-load-'));
const service = spawn(binary, ['push-service', '--port', '0', '--tls-dir', path.join(folder, 'tls'),
  ...(withPreview ? ['--preview-port', '0'] : [])],
  { stdio: ['ignore', 'pipe', 'ignore'] });
let printed = '';
await new Promise((resolve) => service.stdout.on('data', (chunk) => {
  if (printed.length < 4096) printed += chunk;
  if (printed.includes('press Ctrl-C')) resolve();
}));
const port = Number(printed.match(/127\.0\.0\.1:(\d+)\//)[1]);
const pushToStart = printed.match(/push-to-start token[^:]*: ([0-9a-f]+)/)[1];
const ca = fs.readFileSync(printed.match(/curl --cacert (\S+);/)[1]);
const b64 = (value) => Buffer.from(JSON.stringify(value)).toString('base64url');
const token = `${b64({ alg: 'ES256', kid: 'ABC123DEFG' })}.${b64({ iss: 'DEF123GHIJ',
  iat: Math.floor(Date.now() / 1000) })}.${Buffer.alloc(64, 1).toString('base64url')}`;
const now = Math.floor(Date.now() / 1000);
const state = (percent) => ({ startedAt: now - 978307200, endsAt: now - 978307200 + 7200,
  perWeekText: '$4.99/week', percentOffText: `${percent}% OFF` });

const send = (session, device, aps, due) => new Promise((resolve, reject) => {
  // A timer may fire a little before its instant: then the push is timed from when it went.
  const sent = process.hrtime.bigint();
  const started = due !== undefined && due < sent ? due : sent;
  const request = session.request({ ':method': 'POST', ':path': `/3/device/${device}`,
    authorization: `bearer ${token}`, 'apns-push-type': 'liveactivity',
    'apns-topic': 'com.example.load.push-type.liveactivity', 'apns-priority': '10' });
  let status = 0;
  request.on('response', (headers) => { status = headers[':status']; });
  request.on('data', () => {});
  request.on('end', () => resolve({ status, micros: Number(process.hrtime.bigint() - started) / 1000 }));
  request.on('error', reject);
  request.end(JSON.stringify({ aps }));
});

const sessions = [];
for (let c = 0; c < Number(connectionCount); ++c) {
  const session = http2.connect(`https://127.0.0.1:${port}`, { ca });
  const started = await send(session, pushToStart, { event: 'start', timestamp: now - 100,
    'content-state': state(50), 'attributes-type': 'OfferActivityAttributes', attributes: {}, 'input-push-token': 1,
    alert: { title: 'load', body: 'load' } });
  if (started.status !== 200) throw new Error(`start: ${started.status}`);
  sessions.push(session);
}
// GET /tokens answers once the phone has applied everything accepted before it.
const activities = () => new Promise((resolve) => {
  const request = sessions[0].request({ ':path': '/tokens' });
  let body = '';
  request.on('data', (chunk) => { body += chunk; });
  request.on('end', () => resolve(JSON.parse(body).activities));
  request.end();
});
const tokens = (await activities()).map((a) => a.token);

const latencies = [];
let refused = 0;
let timestamp = now - 99;
const deadline = Date.now() + Number(seconds) * 1000;
const wallStart = process.hrtime.bigint();
let slot = 0; // the next push's place on the --rate schedule
await Promise.all(sessions.flatMap((session, c) => Array.from({ length: Number(streamCount) }, async () => {
  while (Date.now() < deadline) {
    let due;
    if (rate > 0) {
      due = wallStart + BigInt(Math.round((slot++ * 1e9) / rate));
      const wait = Number(due - process.hrtime.bigint()) / 1e6;
      if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
      if (Date.now() >= deadline) break;
    }
    // Newer each time, across every connection, so every push is applied.
    const answer = await send(session, tokens[c], { event: 'update', timestamp: timestamp++ / 1,
      'content-state': state(10 + (timestamp % 80)) }, due);
    if (answer.status !== 200) ++refused;
    latencies.push(answer.micros);
  }
})));
const wall = Number(process.hrtime.bigint() - wallStart) / 1e9;
const applied = (await activities()).reduce((sum, a) => sum + a.pushes, 0);
const appliedBy = Number(process.hrtime.bigint() - wallStart) / 1e9;

// The preview's event stream: when the document carrying each push arrives.
const toPreview = [];
if (withPreview) {
  const previewPort = Number(printed.match(/preview of the phone: http:\/\/127\.0\.0\.1:(\d+)\//)[1]);
  const sentAt = new Map();
  const stream = await new Promise((resolve) => http.get(`http://127.0.0.1:${previewPort}/api/events`, resolve));
  let buffered = '';
  stream.on('data', (chunk) => {
    buffered += chunk;
    let end;
    while ((end = buffered.indexOf('\n\n')) >= 0) {
      const event = buffered.slice(0, end);
      buffered = buffered.slice(end + 2);
      const data = event.split('\n').find((line) => line.startsWith('data: '));
      if (!data) continue;
      const session = JSON.parse(JSON.parse(data.slice(6)).text);
      const last = session.pushes?.at(-1)?.payload?.aps?.timestamp;
      if (sentAt.has(last)) {
        toPreview.push(Number(process.hrtime.bigint() - sentAt.get(last)) / 1e6);
        sentAt.delete(last);
      }
    }
  });
  await new Promise((resolve) => setTimeout(resolve, 300));
  for (let i = 0; i < 200; ++i) {
    const stamp = timestamp++;
    sentAt.set(stamp, process.hrtime.bigint());
    await send(sessions[0], tokens[0], { event: 'update', timestamp: stamp, 'content-state': state(10 + (i % 80)) });
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  await new Promise((resolve) => setTimeout(resolve, 300));
  stream.destroy();
}
// The service's own CPU time (user and system, in clock ticks of 10 ms).
const fields = fs.readFileSync(`/proc/${service.pid}/stat`, 'utf8').split(') ')[1].split(' ');
const serviceCpu = (Number(fields[11]) + Number(fields[12])) / 100;
for (const session of sessions) session.close();
process.kill(service.pid, 'SIGTERM');
await new Promise((resolve) => service.on('exit', resolve));
fs.rmSync(folder, { recursive: true, force: true });

latencies.sort((a, b) => a - b);
const at = (q) => latencies[Math.min(latencies.length - 1, Math.floor(q * latencies.length))] / 1000;
console.log(`${connectionCount} connections x ${streamCount} streams${rate > 0 ? `, sent at ${rate} a second` : ''}, ` +
  `${wall.toFixed(1)} s: ` +
  `${latencies.length} pushes (${refused} refused), ${(latencies.length / wall).toFixed(0)} per second`);
console.log(`applied by the phone: ${applied} pushes in ${appliedBy.toFixed(1)} s, ` +
  `${(applied / appliedBy).toFixed(0)} per second`);
console.log(`request to answer: p50 ${at(0.5).toFixed(2)} ms, p99 ${at(0.99).toFixed(2)} ms, ` +
  `max ${(latencies.at(-1) / 1000).toFixed(2)} ms`);
if (withPreview) {
  toPreview.sort((a, b) => a - b);
  const q = (x) => toPreview[Math.min(toPreview.length - 1, Math.floor(x * toPreview.length))].toFixed(2);
  console.log(`push sent to the preview's event stream: ${toPreview.length} of 200 seen, ` +
    `p50 ${q(0.5)} ms, p99 ${q(0.99)} ms`);
}
console.log(`the service's CPU: ${serviceCpu.toFixed(2)} s in all, ` +
  `${((serviceCpu * 1e6) / latencies.length).toFixed(0)} us per push (start included)`);
