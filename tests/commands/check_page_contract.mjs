// Compares the command table with the page's contract, both ways: every command of the
// page's CommandMap (frontend/src/bridge/contract.ts) is in the table with the same argument
// keys, and every table command is in the CommandMap. The page's wrappers (commands.ts) are
// typed against the CommandMap, so the TypeScript build holds them to it.
//
// usage: node check_page_contract.mjs <qhv-launcher-host> <contract.ts>
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';

// Argument keys the page never sends by design, each an optional key of the table:
// the dashboard command fetches the configured address unless given another one.
const PAGE_OMITS = { fetch_dashboard_config_cmd: ['url'] };

const [hostBin, contractPath] = process.argv.slice(2);
if (!hostBin || !contractPath) {
  console.error('usage: node check_page_contract.mjs <qhv-launcher-host> <contract.ts>');
  process.exit(2);
}

function stripComments(text) {
  return text.replace(/\/\*[\s\S]*?\*\//g, '').replace(/\/\/[^\n]*/g, '');
}

// The text between the braces that open at `open`.
function braced(text, open) {
  let depth = 0;
  for (let i = open; i < text.length; i++) {
    if (text[i] === '{') depth++;
    if (text[i] === '}' && --depth === 0) return text.slice(open + 1, i);
  }
  throw new Error('unbalanced braces');
}

// The members of an object type's body: [{ name, optional, type }], split at the top
// level by ';', ',' or a line end.
function members(body) {
  const out = [];
  let depth = 0;
  let current = '';
  const flush = () => {
    const text = current.trim();
    current = '';
    if (text === '') return;
    const m = /^([A-Za-z_$][\w$]*)(\?)?\s*:\s*([\s\S]+)$/.exec(text);
    if (!m) throw new Error(`cannot read member: ${text}`);
    out.push({ name: m[1], optional: m[2] === '?', type: m[3].trim() });
  };
  for (let i = 0; i < body.length; i++) {
    const c = body[i];
    if ('{[(<'.includes(c)) depth++;
    if ('}])'.includes(c) || (c === '>' && body[i - 1] !== '=')) depth--;
    // A line end inside a member's type (a "|" continuation) does not end it.
    const continues = /^\s*\|/.test(body.slice(i + 1)) || /\|\s*$/.test(current);
    if (depth === 0 && (c === ';' || c === ',' || (c === '\n' && !continues))) {
      flush();
    } else {
      current += c;
    }
  }
  flush();
  return out;
}

function topLevelUnion(type) {
  const parts = [];
  let depth = 0;
  let current = '';
  for (const c of type) {
    if ('{[(<'.includes(c)) depth++;
    if ('}])>'.includes(c)) depth--;
    if (depth === 0 && c === '|') {
      parts.push(current.trim());
      current = '';
    } else {
      current += c;
    }
  }
  parts.push(current.trim());
  return parts.filter((p) => p !== '');
}

function pageCommands(path) {
  const text = stripComments(readFileSync(path, 'utf8'));
  const start = /interface\s+CommandMap\s*\{/.exec(text);
  if (!start) throw new Error(`no CommandMap in ${path}`);
  const commands = new Map();
  for (const command of members(braced(text, start.index + start[0].length - 1))) {
    if (!command.type.startsWith('{')) throw new Error(`${command.name}: not an object type`);
    const args = members(braced(command.type, 0)).find((m) => m.name === 'args');
    if (!args) throw new Error(`${command.name}: no args`);
    let keys = [];
    if (args.type.startsWith('{')) {
      keys = members(braced(args.type, 0)).map((m) => ({
        key: m.name,
        // Absent or null: the table must read the key as optional.
        mayBeMissing: m.optional || topLevelUnion(m.type).includes('null'),
      }));
    } else if (args.type !== 'NoArgs') {
      throw new Error(`${command.name}: cannot read args type ${args.type}`);
    }
    commands.set(command.name, keys);
  }
  return commands;
}

const table = new Map(
  JSON.parse(execFileSync(hostBin, ['--list-commands'], { encoding: 'utf8' })).map((row) => [
    row.name,
    row.args,
  ]),
);
const page = pageCommands(contractPath);
const problems = [];

for (const name of page.keys()) {
  if (!table.has(name)) problems.push(`${name}: in the page's contract, not in the command table`);
}
for (const name of table.keys()) {
  if (!page.has(name)) problems.push(`${name}: in the command table, not in the page's contract`);
}
for (const [name, pageKeys] of page) {
  const rowKeys = table.get(name);
  if (!rowKeys) continue;
  const omitted = PAGE_OMITS[name] ?? [];
  for (const { key, mayBeMissing } of pageKeys) {
    const row = rowKeys.find((k) => k.key === key);
    if (!row) problems.push(`${name}: the page sends "${key}", the table does not read it`);
    else if (mayBeMissing && row.required)
      problems.push(`${name}: the page may leave "${key}" out or null, the table requires it`);
    if (omitted.includes(key)) problems.push(`${name}: the page now sends "${key}"; drop it from PAGE_OMITS`);
  }
  for (const row of rowKeys) {
    if (pageKeys.some((k) => k.key === row.key)) continue;
    if (!omitted.includes(row.key)) {
      problems.push(`${name}: the table reads "${row.key}", the page does not send it`);
    } else if (row.required) {
      problems.push(`${name}: the page never sends "${row.key}", the table requires it`);
    }
  }
}
for (const [name, keys] of Object.entries(PAGE_OMITS)) {
  for (const key of keys) {
    if (!table.get(name)?.some((k) => k.key === key)) problems.push(`${name}: PAGE_OMITS names "${key}", which the table does not read`);
  }
}

if (page.size === 0) problems.push(`no commands read from ${contractPath}`);
if (problems.length > 0) {
  for (const p of problems) console.error(p);
  console.error(`${problems.length} difference(s) between the command table and the page's contract`);
  process.exit(1);
}
console.log(`${page.size} commands: the command table and the page's contract agree`);
