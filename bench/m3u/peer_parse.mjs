// Times one npm peer parser on one list: prints seconds, entries and peak RSS in MB.
//   node peer_parse.mjs <peers folder> <iptv-playlist-parser|@iptv/playlist> <file>
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const [, , peersDir, which, file] = process.argv;
const require = createRequire(path.join(peersDir, 'package.json'));
const count = which === 'iptv-playlist-parser'
  ? ((p) => (text) => p.parse(text).items.length)(require('iptv-playlist-parser'))
  : ((p) => (text) => p.parseM3U(text).channels.length)(require('@iptv/playlist'));

const text = readFileSync(file, 'utf8');
// The best run counts: 50 runs of a small list, else up to 3 within half a minute.
const runs = text.length < (1 << 20) ? 50 : 3;
const begin = process.hrtime.bigint();
let best = Infinity;
let entries = 0;
for (let i = 0; i < runs && (i === 0 || Number(process.hrtime.bigint() - begin) < 30e9); ++i) {
  const start = process.hrtime.bigint();
  entries = count(text);
  best = Math.min(best, Number(process.hrtime.bigint() - start) / 1e9);
}
console.log(`${best.toFixed(6)} ${entries} ${(process.resourceUsage().maxRSS / 1024).toFixed(1)}`);
