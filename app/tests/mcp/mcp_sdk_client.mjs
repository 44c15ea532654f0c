// One MCP session through the SDK's own client: initialize, tools/list (the
// SDK validates every reply against its schemas, the tool list's input
// schemas included), and look with format png giving a text item and a PNG
// image item (the status tool is tried against a real viewer,
// mcp_sdk_viewer.mjs). Ends the fake viewer it started.
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [tool, driver] = process.argv.slice(2);
const sdk = (p) => import(pathToFileURL(path.join(tool, 'node_modules/@modelcontextprotocol/sdk/dist/esm', p)).href);
const { Client } = await sdk('client/index.js');
const { StdioClientTransport } = await sdk('client/stdio.js');

const fail = (what) => {
  console.error(`FAILED: ${what}`);
  process.exit(1);
};
const endpoint = `sdk-${process.pid}`;
const transport = new StdioClientTransport({
  command: 'wine',
  args: [driver, '--serve-name', endpoint, '--mcp'],
  env: process.env,
  stderr: 'inherit',
});
const client = new Client({ name: 'tarnwick-test', version: '1' });
await client.connect(transport, { timeout: 120000 });
const info = client.getServerVersion();
if (info?.name !== 'tarnwick') fail(`server name ${JSON.stringify(info)}`);

const { tools } = await client.listTools();
const names = tools.map((t) => t.name).join(',');
if (names !== 'status,get,list,apply,look,pick,job') fail(`tools ${names}`);
for (const t of tools) if (t.inputSchema?.type !== 'object') fail(`schema of ${t.name}`);

const look = await client.callTool({ name: 'look', arguments: { format: 'png', width: 64, height: 48 } }, undefined,
  { timeout: 120000 });
const [text, image] = look.content;
if (look.isError || look.content.length !== 2) fail(`look ${JSON.stringify(look).slice(0, 300)}`);
if (text.type !== 'text' || !/^ok, revision 7, look \d+, 64x48$/.test(text.text)) fail(`look text ${text.text}`);
if (image.type !== 'image' || image.mimeType !== 'image/png') fail(`look image ${image.type} ${image.mimeType}`);
const png = Buffer.from(image.data, 'base64');
if (png.subarray(1, 4).toString() !== 'PNG' || png.readUInt32BE(16) !== 64 || png.readUInt32BE(20) !== 48)
  fail('the image is not a 64 x 48 PNG');

await client.callTool({ name: 'apply', arguments: { lines: 'quit\n' } });
await client.close();
console.log('1 passed, 0 failed');
