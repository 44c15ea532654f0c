// The MCP server of the real program against a real serving viewer of a
// model, through the SDK's own stdio client: the status, get and list tools
// give byte for byte what `tarnwick_view --call` prints for the same
// request (less the newline --call ends its output with), and an edit
// applied through MCP leaves the scene text that the same edit applied
// through --call leaves.
import path from 'node:path';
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
  // Twice through MCP: the second get carries the revision it last saw.
  for (let round = 0; round < 2; ++round) {
    const printed = call(...words);
    const got = await text(name, args);
    if (`${got}\n` !== printed && got !== printed) fail(`${words.join(' ')}: ${JSON.stringify(got)} vs ${JSON.stringify(printed)}`);
  }
  ++passed;
}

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

await client.close();
viewer.kill();  // the viewer's own process, as wine runs it
console.log(`${passed} passed, 0 failed`);
