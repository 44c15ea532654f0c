// The MCP server of the real program against a real serving viewer of a
// model, through the SDK's own stdio client: the status, get and list tools
// give byte for byte what `tarnwick_view --call` prints for the same
// request (less the newline --call ends its output with); a PNG look gives
// the picture `--call look` writes, within what sampling changes, and a pick
// in it names the model at its centre and nothing in a corner; and an edit
// applied through MCP leaves the scene text that the same edit applied
// through --call leaves.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { execFileSync, spawn } from 'node:child_process';
import { pathToFileURL } from 'node:url';

const [tool, view, driver, model] = process.argv.slice(2);
const sdk = (p) => import(pathToFileURL(path.join(tool, 'node_modules/@modelcontextprotocol/sdk/dist/esm', p)).href);
const { Client } = await sdk('client/index.js');
const { StdioClientTransport } = await sdk('client/stdio.js');

const fail = (what) => {
  console.error(`FAILED: ${what}`);
  process.exit(1);
};
const endpoint = `sdk-view-${process.pid}`;
const winepath = (p) => execFileSync('winepath', ['-w', p]).toString().trim();
const viewer = spawn('wine', [view, '--serve', '--hidden', '--size', '640x480', '--serve-name', endpoint, winepath(model)],
  { stdio: 'ignore' });
// No --call before the viewer serves: a call would start a viewer of its own.
try {
  execFileSync('wine', [driver, '--serve-name', endpoint, '--wait-served'], { timeout: 150000 });
} catch {
  fail('the viewer never served its endpoint');
}
const call = (...words) =>
  execFileSync('wine', [view, '--serve-name', endpoint, '--call', ...words], { timeout: 120000 }).toString();

let status = '';
for (let i = 0; i < 300 && !/\nobjects [1-9]/.test(status); ++i) {
  try {
    status = call('status');
  } catch {
    status = '';
  }
  if (!/\nobjects [1-9]/.test(status)) await new Promise((r) => setTimeout(r, 200));
}
if (!status.includes('Spider_binary.stl')) fail(`the viewer never showed the model: ${status}`);

const transport = new StdioClientTransport({
  command: 'wine',
  args: [view, '--serve-name', endpoint, '--mcp'],
  env: process.env,
  stderr: 'inherit',
});
const client = new Client({ name: 'tarnwick-test', version: '1' });
await client.connect(transport, { timeout: 120000 });
const text = async (name, args) => {
  const r = await client.callTool({ name, arguments: args }, undefined, { timeout: 120000 });
  if (r.content.length !== 1 || r.content[0].type !== 'text') fail(`${name} ${JSON.stringify(r)}`);
  return r.content[0].text;
};
const cases = [
  [['status'], 'status', {}],
  [['get', '*'], 'get', { what: '*' }],
  [['get', 'obj.#1.*', 'floor.*'], 'get', { what: 'obj.#1.* floor.*' }],
  [['get', 'no.such.key'], 'get', { what: 'no.such.key' }],
  [['list', 'objects'], 'list', { what: 'objects' }],
  [['list', 'boxes'], 'list', { what: 'boxes' }],
  [['list', 'lights'], 'list', { what: 'lights' }],
  [['list', 'digests'], 'list', { what: 'digests' }],
  [['list', 'modes'], 'list', { what: 'modes' }],
];
let passed = 0;
for (const [words, name, args] of cases) {
  // Twice through MCP: the second get carries the revision it last saw and
  // asks to be told of no change, so a read answered as before ends with
  // "unchanged" (the --call client asks for nothing of the kind).
  const trimmed = (t) => t.replace(/\n+$/, '');
  for (let round = 0; round < 2; ++round) {
    const printed = call(...words);
    const got = await text(name, args);
    const marked = round === 1 && name !== 'status';
    const want = marked ? `${trimmed(printed)}\nunchanged` : trimmed(printed);
    if (trimmed(got) !== want) fail(`${words.join(' ')}: ${JSON.stringify(got)} vs ${JSON.stringify(want)}`);
  }
  ++passed;
}
// An 8-bit RGB or RGBA PNG (as the viewer writes them) to its size and
// bytes, four a pixel.
const decodePng = (bytes) => {
  if (bytes.readUInt32BE(0) !== 0x89504e47) fail('not a PNG');
  let at = 8, width = 0, height = 0, depth = 0, type = 0;
  const data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at), kind = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (kind === 'IHDR') [width, height, depth, type] = [body.readUInt32BE(0), body.readUInt32BE(4), body[8], body[9]];
    if (kind === 'IDAT') data.push(body);
    at += 12 + length;
  }
  if (depth !== 8 || (type !== 6 && type !== 2)) fail(`PNG of depth ${depth} type ${type}`);
  const channels = type === 6 ? 4 : 3, stride = width * channels;
  const raw = zlib.inflateSync(Buffer.concat(data));
  const out = Buffer.alloc(width * height * 4, 255);
  let previous = Buffer.alloc(stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const row = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; ++i) {
      const a = i >= channels ? row[i - channels] : 0, b = previous[i], c = i >= channels ? previous[i - channels] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const predicted = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      row[i] = (row[i] + predicted) & 255;
    }
    for (let x = 0; x < width; ++x)
      for (let k = 0; k < channels; ++k) out[(y * width + x) * 4 + k] = row[x * channels + k];
    previous = row;
  }
  return { width, height, pixels: out };
};
const meanDifference = (a, b) => {
  let sum = 0;
  for (let i = 0; i < a.pixels.length; ++i) if (i % 4 !== 3) sum += Math.abs(a.pixels[i] - b.pixels[i]);
  return sum / (a.width * a.height * 3);
};

const look = await client.callTool({ name: 'look', arguments: { format: 'png', width: 320, height: 240 } }, undefined,
  { timeout: 120000 });
if (look.isError || look.content.length !== 2) fail(`look ${JSON.stringify(look).slice(0, 300)}`);
const [lookText, image] = look.content;
const lookId = /^ok, revision \d+, job \d+, look (\d+), 320x240$/.exec(lookText.text);
if (!lookId) fail(`look text ${lookText.text}`);
if (image.type !== 'image' || image.mimeType !== 'image/png') fail(`look image ${image.type} ${image.mimeType}`);
const mcpPicture = decodePng(Buffer.from(image.data, 'base64'));
const file = path.join(os.tmpdir(), `tw-sdk-look-${process.pid}.png`);
const printedLook = call('look', '--png', '--size', '320x240', '--out', winepath(file));
if (!/ 320x240 \d+ bytes/.test(printedLook)) fail(`--call look: ${printedLook}`);
const callPicture = decodePng(fs.readFileSync(file));
fs.rmSync(file, { force: true });
if (mcpPicture.width !== 320 || mcpPicture.height !== 240 || callPicture.width !== 320) fail('look sizes');
const difference = meanDifference(mcpPicture, callPicture);
if (!(difference < 4)) fail(`the MCP look and --call look differ by ${difference} a channel`);
// The look is kept for picks.
const centre = await text('pick', { look: Number(lookId[1]), x: 160, y: 120 });
if (!centre.includes('\nnode #1 Spider_binary.stl\n')) fail(`pick at the centre: ${centre}`);
const corner = await text('pick', { look: Number(lookId[1]), x: 0, y: 0 });
if (!corner.endsWith(`look ${lookId[1]}\nnone\n`) && !corner.endsWith(`look ${lookId[1]}\nnone`)) fail(`pick in a corner: ${corner}`);
// The viewer closes a connection left idle for 5 s; the look outlives it,
// and the MCP server, on a new connection, picks in it again.
await new Promise((resolve) => setTimeout(resolve, 6500));
const later = await text('pick', { look: Number(lookId[1]), x: 160, y: 120 });
if (!later.includes('\nnode #1 Spider_binary.stl\n')) fail(`pick past the idle bound: ${later}`);
passed += 3;

// The same edit through each road, undone between: the same scene text
// after it; a refused batch answers the same refusal.
const callWithInput = (input, ...words) =>
  execFileSync('wine', [view, '--serve-name', endpoint, '--call', ...words], { timeout: 120000, input }).toString();
const stripRevision = (s) => s.replace(/revision [0-9]+/g, 'revision N');
const edit = 'obj.#1.t = 0 1.5 0\nobj.#1.s = 2 2 2\n';
const applied = await text('apply', { lines: edit });
if (!/^ok, revision [0-9]+, applied 2/.test(applied)) fail(`apply through MCP: ${JSON.stringify(applied)}`);
const afterMcp = await text('get', { what: '*' });
if (!afterMcp.includes('obj.#1.t = 0 1.5 0')) fail(`the MCP edit is not in the scene: ${afterMcp}`);
const undone = await text('apply', { lines: 'undo' });
if (!/^ok, /.test(undone)) fail(`undo through MCP: ${undone}`);
const printedApply = callWithInput(edit, 'apply', '-');
if (!/^ok, revision [0-9]+, applied 2/.test(printedApply)) fail(`apply through --call: ${printedApply}`);
const afterCall = call('get', '*');
if (stripRevision(`${afterMcp}\n`) !== stripRevision(afterCall) && stripRevision(afterMcp) !== stripRevision(afterCall))
  fail(`the scene after the edit differs: ${JSON.stringify(afterMcp)} vs ${JSON.stringify(afterCall)}`);
const refusedMcp = await text('apply', { lines: 'obj.#1.s = 0 1 1\nfrob' });
let refusedCall = '';
try {
  callWithInput('obj.#1.s = 0 1 1\nfrob', 'apply', '-');
} catch (e) {
  refusedCall = e.stdout.toString();
}
if (`${refusedMcp}\n` !== refusedCall && refusedMcp !== refusedCall)
  fail(`the refusals differ: ${JSON.stringify(refusedMcp)} vs ${JSON.stringify(refusedCall)}`);
if (!refusedCall.includes('line 2: no verb is called frob')) fail(`the refusal: ${refusedCall}`);
++passed;

// A light added through MCP stands in the scene as --call reads it; a file
// line's refusal reads the same through both roads.
const lit = await text('apply', { lines: 'add light spot as Lamp at 0 5 0 aim #1' });
if (!/^ok, revision [0-9]+, applied 1\n\+ #[0-9]+ Lamp/.test(lit)) fail(`add light through MCP: ${JSON.stringify(lit)}`);
if (!/obj\.#[0-9]+\.light = spot /.test(call('get', '*'))) fail('the MCP light is not in the scene');
const badStill = 'still front 20000x10';
const stillMcp = await text('apply', { lines: badStill });
let stillCall = '';
try {
  callWithInput(badStill, 'apply', '-');
} catch (e) {
  stillCall = e.stdout.toString();
}
if (`${stillMcp}\n` !== stillCall && stillMcp !== stillCall)
  fail(`the file refusals differ: ${JSON.stringify(stillMcp)} vs ${JSON.stringify(stillCall)}`);
if (!stillCall.includes('line 1: a still is 1 to 16384 pixels each way')) fail(`the still refusal: ${stillCall}`);
++passed;

// A terrain and copies of the model standing on it through MCP, listed
// through --call with their kinds.
const ground = await text('apply', { lines: 'add terrain as Ground size 30 30 height 0.5 cells 16' });
const groundMade = /^ok, revision [0-9]+, applied 1\n\+ #([0-9]+) Ground/.exec(ground);
if (!groundMade) fail(`add terrain through MCP: ${JSON.stringify(ground)}`);
const spread = await text('apply', { lines: `scatter #1 count 5 over #${groundMade[1]} scale 0.1 0.2 as Copies` });
if (!/^ok, revision [0-9]+, applied 1\n\+ #[0-9]+ Copies/.test(spread)) fail(`scatter through MCP: ${JSON.stringify(spread)}`);
const objects = call('list', 'objects');
if (!objects.includes(`#${groundMade[1]} Ground terrain `) || !/#[0-9]+ Copies scatter /.test(objects))
  fail(`the MCP terrain and scatter: ${objects}`);
++passed;

// A key, a camera and a range through MCP, read back through --call.
const animated = await text('apply', { lines: 'key #1 ty 0 0; 1 2\ncamera add Hero eye 3 2 3 aim #1\nrange 0 48 rate 24' });
if (!/^ok, revision [0-9]+, applied 3\n\+ camera 0 Hero/.test(animated)) fail(`keys and cameras through MCP: ${JSON.stringify(animated)}`);
const timeline = call('list', 'animation');
if (!timeline.includes('\nrange 0 48 24 ') || !/\ntrack object [0-9]+ ty\n/.test(timeline)) fail(`the MCP keys: ${timeline}`);
if (!call('list', 'cameras').includes('\n0 "Hero" eye 3 2 3 ')) fail('the MCP camera is not in the scene');
++passed;

// A rig light switched off through MCP, and the keys above read back by
// their node through --call.
const switched = await text('apply', { lines: 'light Key off' });
if (!/^ok, revision [0-9]+, applied 1/.test(switched)) fail(`a rig light through MCP: ${JSON.stringify(switched)}`);
if (!call('list', 'lights').includes('\nrig "Key" point off\n')) fail(`the MCP light switch: ${call('list', 'lights')}`);
const nodeKeys = call('get', 'keys', '#1');
if (!/\nlayer 1 1 Object\ntrack object [0-9]+ ty\nkey 0 0 /.test(nodeKeys)) fail(`get keys: ${nodeKeys}`);
if (!/\n[0-9]+ "Object" on weight 1 [0-9]+ tracks [0-9]+ keys\n/.test(call('list', 'layers'))) fail(`list layers: ${call('list', 'layers')}`);
++passed;

// Paint lines through MCP: the spider has no skin, and a refused batch
// names each of its lines the same way through both roads.
const badPaint = 'paint begin\npaint brush weight 2';
const paintMcp = await text('apply', { lines: badPaint });
let paintCall = '';
try {
  callWithInput(badPaint, 'apply', '-');
} catch (e) {
  paintCall = e.stdout.toString();
}
if (`${paintMcp}\n` !== paintCall && paintMcp !== paintCall)
  fail(`the paint refusals differ: ${JSON.stringify(paintMcp)} vs ${JSON.stringify(paintCall)}`);
if (!paintCall.includes('line 1: the model has no skin to paint\n') || !paintCall.includes('line 2: paint brush ['))
  fail(`the paint refusals: ${paintCall}`);
if (!call('list', 'paint').includes('\npainting off\n')) fail(`painting after a refused batch: ${call('list', 'paint')}`);
++passed;

await client.close();
viewer.kill();  // the viewer's own process, as wine runs it
console.log(`${passed} passed, 0 failed`);
