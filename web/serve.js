'use strict';
// Serves the built page and the ranking for scripts/play --web:
//   node web/serve.js RANKD WEB_ROOT DB HOST PORT
// prints "serving on HOST:PORT" and runs until stopped (SIGINT, SIGTERM).
const { startGameServer } = require('../tests/web/support/servers');

(async () => {
  const [rankd, webRoot, db, host, port] = process.argv.slice(2);
  const server = await startGameServer({ rankd, webRoot, db, host, port: Number(port) });
  console.log('serving on ' + server.url.replace(/^http:\/\//, ''));
  const stop = async () => { await server.stop(); process.exit(0); };
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
})().catch((e) => { console.error('web/serve.js: ' + e.message); process.exit(1); });
