'use strict';
// The servers the page's tests talk to: a boxvault-rankd of their own on a free loopback port, serving
// the built page from its web root (--web-root) as well as the ranking. A rankd built without a web
// root gets a small front of ours that serves the folder and passes the ranking paths on to it.
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

function rankdHasWebRoot(rankd) {
  try {
    return execFileSync(rankd, ['--help'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] })
      .includes('--web-root');
  } catch (e) {
    return String(e.stdout || '').includes('--web-root') || String(e.stderr || '').includes('--web-root');
  }
}

// Starts rankd; resolves with { address, process } once it says "listening on HOST:PORT".
function startRankd(rankd, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(rankd, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error('rankd did not start: ' + err)); }, 20000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = /listening on (\S+)/.exec(out);
      if (m) { clearTimeout(timer); resolve({ address: m[1], process: child }); }
    });
    child.stderr.on('data', (d) => { err += d; });
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error('rankd ended with ' + code + ': ' + err)); });
  });
}

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.data': 'application/octet-stream' };

// Serves root's files (brotli or gzip when asked for and present) and passes /zembrio/ on to api.
function startFront(root, api, host, port) {
  const [apiHost, apiPort] = [api.slice(0, api.lastIndexOf(':')), +api.slice(api.lastIndexOf(':') + 1)];
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    if (url.pathname.startsWith('/zembrio/')) {
      const pass = http.request({ host: apiHost, port: apiPort, method: req.method, path: req.url, headers: req.headers },
        (up) => { res.writeHead(up.statusCode, up.headers); up.pipe(res); });
      pass.on('error', () => { res.writeHead(502); res.end(); });
      req.pipe(pass);
      return;
    }
    const name = url.pathname === '/' ? 'index.html' : path.basename(url.pathname);
    const file = path.join(root, name);
    if (!fs.existsSync(file) || !TYPES[path.extname(name)]) { res.writeHead(404); res.end(); return; }
    const accept = String(req.headers['accept-encoding'] || '');
    const headers = { 'Content-Type': TYPES[path.extname(name)], 'Cache-Control': 'no-cache', 'Vary': 'Accept-Encoding' };
    let body = file;
    if (/\bbr\b/.test(accept) && fs.existsSync(file + '.br')) { body = file + '.br'; headers['Content-Encoding'] = 'br'; }
    else if (/\bgzip\b/.test(accept) && fs.existsSync(file + '.gz')) { body = file + '.gz'; headers['Content-Encoding'] = 'gzip'; }
    headers['Content-Length'] = fs.statSync(body).size;
    res.writeHead(200, headers);
    if (req.method === 'HEAD') { res.end(); return; }
    fs.createReadStream(body).pipe(res);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => resolve(server));
  });
}

// The game's server: { url, stop() }; stop may be called more than once. db: the SQLite file; host and
// port: where the page is served (port 0: a free one).
async function startGameServer({ rankd, webRoot, db, host = '127.0.0.1', port = 0 }) {
  if (rankdHasWebRoot(rankd)) {
    const r = await startRankd(rankd, ['--db', db, '--bind', host, '--port', String(port), '--web-root', webRoot]);
    const stopRankd = () => new Promise((resolve) => {
      if (r.process.exitCode !== null) { resolve(); return; }
      r.process.once('exit', resolve);
      r.process.kill('SIGTERM');
    });
    return { url: 'http://' + r.address, stop: stopRankd };
  }
  const r = await startRankd(rankd, ['--db', db, '--bind', '127.0.0.1', '--port', '0']);
  const front = await startFront(webRoot, r.address, host, port);
  const stopRankd = () => new Promise((resolve) => {
    if (r.process.exitCode !== null) { resolve(); return; }
    r.process.once('exit', resolve);
    r.process.kill('SIGTERM');
  });
  let frontOpen = true;
  return {
    url: 'http://' + (host.includes(':') ? '[' + host + ']' : host) + ':' + front.address().port,
    stop: async () => {
      await stopRankd();
      if (frontOpen) {
        frontOpen = false;
        front.closeAllConnections();
        await new Promise((resolve) => front.close(resolve));
      }
    },
  };
}

module.exports = { startGameServer };
