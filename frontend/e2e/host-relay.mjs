// Bridges a loopback WebSocket to the headless launcher host, so the page can
// run against the real back end in end-to-end tests.
//
// The host (qhv-launcher-host) speaks JSON lines over stdin/stdout:
//   requests  {"id", "cmd", "args"}
//   answers   {"id", "ok": true, "value"} or {"id", "ok": false, "error"}
//   events    {"event", "payload"}
// The page sends requests as WebSocket frames with its own ids; the relay gives
// each request an id of its own towards the host (so several page connections
// cannot collide), maps the answer back, and sends every event to every page.
//
// The host runs with XDG_CONFIG_HOME and XDG_DATA_HOME in a fresh temporary
// folder, so a test never touches the user's own settings.

import { spawn } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { WebSocketServer } from 'ws';

export async function startHostRelay({ hostBin, env = {} }) {
  const home = await mkdtemp(path.join(os.tmpdir(), 'qhv-host-'));
  const child = spawn(hostBin, [], {
    stdio: ['pipe', 'pipe', 'pipe'],
    env: {
      ...process.env,
      XDG_CONFIG_HOME: path.join(home, 'config'),
      XDG_DATA_HOME: path.join(home, 'data'),
      XDG_CACHE_HOME: path.join(home, 'cache'),
      HOME: home,
      ...env,
    },
  });
  let stderr = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (text) => {
    stderr = (stderr + text).slice(-20_000);
  });
  let exited = null;
  const exitedPromise = new Promise((resolve) => {
    child.once('exit', (code, signal) => {
      exited = { code, signal };
      for (const socket of wss.clients) socket.close(1011, 'host exited');
      resolve(exited);
    });
  });

  const wss = new WebSocketServer({ host: '127.0.0.1', port: 0 });
  await new Promise((resolve, reject) => {
    wss.once('listening', resolve);
    wss.once('error', reject);
  });

  let nextId = 1;
  const waiting = new Map(); // relay id -> { socket, pageId }

  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    if (line.trim() === '') return;
    let msg;
    try {
      msg = JSON.parse(line);
    } catch {
      stderr += `\n[relay] host wrote a line that is not JSON: ${line.slice(0, 200)}`;
      return;
    }
    if (typeof msg.event === 'string') {
      const frame = JSON.stringify({ event: msg.event, payload: msg.payload ?? null });
      for (const socket of wss.clients) socket.send(frame);
      return;
    }
    const pending = waiting.get(msg.id);
    if (!pending) return;
    waiting.delete(msg.id);
    pending.socket.send(JSON.stringify({ ...msg, id: pending.pageId }));
  });

  wss.on('connection', (socket) => {
    socket.on('message', (data) => {
      let req;
      try {
        req = JSON.parse(String(data));
      } catch {
        return;
      }
      if (exited) {
        socket.send(JSON.stringify({ id: req.id, ok: false, error: 'host exited' }));
        return;
      }
      const id = nextId++;
      waiting.set(id, { socket, pageId: req.id });
      child.stdin.write(`${JSON.stringify({ id, cmd: req.cmd, args: req.args ?? {} })}\n`);
    });
    socket.on('close', () => {
      for (const [id, pending] of waiting) if (pending.socket === socket) waiting.delete(id);
    });
  });

  return {
    port: wss.address().port,
    home,
    stderr: () => stderr,
    async close() {
      for (const socket of wss.clients) socket.terminate();
      await new Promise((resolve) => wss.close(() => resolve()));
      if (!exited) {
        child.stdin.end();
        const timer = setTimeout(() => child.kill('SIGKILL'), 3000);
        child.kill('SIGTERM');
        await exitedPromise;
        clearTimeout(timer);
      }
      await rm(home, { recursive: true, force: true });
    },
  };
}
