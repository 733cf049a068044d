// The lock-screen card drawn by a peer stack: satori lays it out to SVG,
// resvg draws that to PNG at scale 3. Prints its CPU time per card as JSON.
//
//   node card.mjs [--iterations N] [--out card.png]
import { readFileSync, writeFileSync } from 'node:fs';
import satori from 'satori';
import { Resvg } from '@resvg/resvg-js';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at >= 0 && at + 1 < args.length ? args[at + 1] : fallback;
};
const iterations = Number(option('--iterations', '50'));
const out = option('--out', '');

const fontDir = '/usr/share/fonts/opentype/inter';
const fonts = [
  ['Inter-Regular.otf', 400],
  ['Inter-SemiBold.otf', 600],
  ['Inter-Bold.otf', 700],
  ['Inter-ExtraBold.otf', 800],
].map(([file, weight]) => ({ name: 'Inter', data: readFileSync(`${fontDir}/${file}`), weight, style: 'normal' }));

const blue = '#2f7bff';
const h = (type, style, ...children) => ({ type, props: { style, children: children.length === 1 ? children[0] : children } });
const svg = (width, height, viewBox, ...children) => ({
  type: 'svg',
  props: { width, height, viewBox, fill: 'none', children },
});
const path = (d, stroke, strokeWidth) => ({
  type: 'path',
  props: { d, stroke, strokeWidth, strokeLinecap: 'round', strokeLinejoin: 'round' },
});
const circle = (cx, cy, r, stroke, strokeWidth) => ({ type: 'circle', props: { cx, cy, r, stroke, strokeWidth } });

// The same card as the toolkit's lock-screen stage: 393 points wide, a card
// inset on a grey backdrop, badge row, headline, subline, chevron, bar.
const card = h('div', { display: 'flex', alignItems: 'flex-start', width: 393, height: 177, background: '#5c6373', fontFamily: 'Inter' },
  h('div', {
    display: 'flex', flexDirection: 'column', width: 371, margin: 11, background: '#16181c',
    borderRadius: 24, padding: '16px 16px 15px 16px', color: 'white',
  },
    h('div', { display: 'flex', alignItems: 'center', justifyContent: 'space-between' },
      h('div', { display: 'flex', alignItems: 'center' },
        h('div', { display: 'flex', background: blue, borderRadius: 12, padding: '3px 8px', fontSize: 13, fontWeight: 800 }, '50% OFF'),
        h('div', { display: 'flex', marginLeft: 8, color: blue, fontSize: 12, fontWeight: 800, letterSpacing: 1.5 }, 'LIMITED TIME'),
      ),
      h('div', {
        display: 'flex', alignItems: 'center', background: '#2c2e33', borderRadius: 14, padding: '4px 10px', fontSize: 15,
        fontWeight: 700,
      },
        svg(13, 13, '0 0 24 24', circle(12, 12, 9, 'white', 2.4), path('M12 7v5l3 2', 'white', 2.4)),
        h('div', { display: 'flex', marginLeft: 10 }, '1:59:00'),
      ),
    ),
    h('div', { display: 'flex', alignItems: 'center', marginTop: 14 },
      h('div', { display: 'flex', flexDirection: 'column', flexGrow: 1, flexShrink: 1 },
        h('div', { display: 'flex', fontSize: 20, fontWeight: 700, lineHeight: 1.2, maxWidth: 260 }, 'Your 3D studio is almost ready'),
        h('div', { display: 'flex', fontSize: 15, color: '#8e8e93', marginTop: 2 }, 'Your first model is waiting'),
      ),
      h('div', {
        display: 'flex', width: 34, height: 34, borderRadius: 17, background: blue, alignItems: 'center',
        justifyContent: 'center', marginLeft: 12,
      },
        svg(14, 14, '0 0 24 24', path('M9 5l7 7-7 7', 'white', 3.2)),
      ),
    ),
    h('div', { display: 'flex', marginTop: 14, height: 4, borderRadius: 2, background: '#48484a' },
      h('div', { display: 'flex', width: '90%', height: 4, borderRadius: 2, background: blue }),
    ),
  ),
);

async function render() {
  const vector = await satori(card, { width: 393, height: 177, fonts });
  const png = new Resvg(vector, { fitTo: { mode: 'zoom', value: 3 }, font: { loadSystemFonts: false } }).render().asPng();
  return png;
}

const cpuMs = (since) => {
  const u = process.cpuUsage(since);
  return (u.user + u.system) / 1000;
};

let start = process.cpuUsage();
const first = await render();
const firstCardMs = cpuMs(start);
if (out) writeFileSync(out, first);

start = process.cpuUsage();
for (let i = 0; i < iterations; ++i) await render();
const perCardMs = iterations > 0 ? cpuMs(start) / iterations : null;

console.log(JSON.stringify({ firstCardCpuMs: firstCardMs, perCardCpuMs: perCardMs, iterations, pngBytes: first.length }));
