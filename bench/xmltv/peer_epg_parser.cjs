// Parses one plain XMLTV file with epg-parser: read the whole text, then parse;
// prints the programme count and the time of the parse alone.
const { readFileSync } = require('node:fs');
const parser = require('epg-parser');

const text = readFileSync(process.argv[2], 'utf8');
const t0 = performance.now();
const guide = parser.parse(text);
const ms = performance.now() - t0;
console.log(JSON.stringify({ programmes: (guide.programs || []).length, ms: Math.round(ms) }));
