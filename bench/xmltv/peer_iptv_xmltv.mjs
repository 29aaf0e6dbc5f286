// Parses one plain XMLTV file with @iptv/xmltv the way its users do: read the whole
// text, then parseXmltv. Prints the programme count and the time of the parse alone.
import { readFileSync } from 'node:fs';
import { parseXmltv } from '@iptv/xmltv';

const text = readFileSync(process.argv[2], 'utf8');
const t0 = performance.now();
const guide = parseXmltv(text);
const ms = performance.now() - t0;
console.log(JSON.stringify({ programmes: (guide.programmes || []).length, ms: Math.round(ms) }));
