'use strict';
// The browser build's figures, measured in one run in Debian's headless chromium (software GL),
// emulating a phone (390 x 844, device scale 3):
//   - the bytes a first visit transfers (compressed as served), fonts included;
//   - page load to the first title frame, with nothing cached (a returning player: the logo, the login,
//     the title);
//   - the time of each frame's work (steps and drawing) in a play of level index 99, P50 and P99, and the
//     gaps between the page's animation frames;
//   - the page's memory in that play (script heap and the program's memory).
//
//   BOXVAULT_WEB_ROOT=build/web BOXVAULT_RANKD=build/release/server/boxvault-rankd \
//     NODE_PATH=build/web-node/node_modules node bench/web/WebBench.js
const path = require('node:path');
const env = require('../../tests/web/support/env');
const { launch, PHONE, Game } = require('../../tests/web/support/game');
const { startGameServer } = require('../../tests/web/support/servers');

function percentile(values, p) {
  const v = [...values].sort((a, b) => a - b);
  return v[Math.min(v.length - 1, Math.round(p * (v.length - 1)))];
}

(async () => {
  const dir = env.tempDir('bv-web-bench-');
  const server = await startGameServer({ rankd: env.rankd(), webRoot: env.webRoot(), db: path.join(dir, 'rankd.sqlite') });
  const browser = await launch();
  const context = await browser.newContext(PHONE);
  try {
    // A first visit: everything is fetched, compressed as the server sends it.
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    await cdp.send('Network.enable');
    let bytes = 0;
    cdp.on('Network.loadingFinished', (e) => { bytes += e.encodedDataLength; });
    const game = new Game(page);
    await page.goto(server.url + '/');
    await game.waitForScene('RegisterScene');
    const firstVisitBytes = bytes;
    await page.waitForTimeout(1200);
    await game.tap(160, 272);
    await page.waitForTimeout(300);
    await page.keyboard.type('bench');
    await game.tap(160, 127);
    await game.waitForScene('TitleScene');

    // Load to the first title frame, nothing cached.
    const loads = [];
    await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
    for (let i = 0; i < 3; ++i) {
      await page.reload();
      await page.waitForFunction(() => Module.boxvaultPage && Module.boxvaultPage.firstTitleAt >= 0, null,
        { timeout: 30000 });
      loads.push(await page.evaluate(() => Module.boxvaultPage.firstTitleAt));
    }

    // A play of level index 99: RUN tapped all along, the frames' work recorded for 15 s.
    await page.goto(server.url + '/?start-level=99&seed=1');
    await game.waitForScene('GameScene');
    await game.waitForFrame(30);
    await page.evaluate(() => { Module.boxvaultPage.recordFrames = true; });
    let peak = { jsHeap: 0, wasm: 0 };
    const until = Date.now() + 15000;
    while (Date.now() < until) {
      await game.tap(108, 48);
      await page.waitForTimeout(100);
      const m = await page.evaluate(() => Module.boxvaultPage.memory());
      if (m.jsHeap + m.wasm > peak.jsHeap + peak.wasm) peak = m;
    }
    const frames = await page.evaluate(() => ({ work: Module.boxvaultPage.frameWork, gaps: Module.boxvaultPage.frameGaps }));

    const mib = (b) => (b / 1048576).toFixed(2) + ' MiB';
    console.log('WebBench: headless chromium, software GL, 390 x 844 at device scale 3');
    console.log('  first visit transferred       ' + mib(firstVisitBytes) + ' (goal 8 MiB)');
    console.log('  load to first title frame     ' + loads.map((l) => (l / 1000).toFixed(2) + ' s').join(', ') + ' (goal 3 s)');
    console.log('  level 99 frame work P50 / P99 ' + percentile(frames.work, 0.5).toFixed(2) + ' / ' +
      percentile(frames.work, 0.99).toFixed(2) + ' ms over ' + frames.work.length + ' frames (goal P99 16.7 ms)');
    console.log('  animation frame gaps P50 / P99 ' + percentile(frames.gaps, 0.5).toFixed(2) + ' / ' +
      percentile(frames.gaps, 0.99).toFixed(2) + ' ms');
    console.log('  page memory in the play       ' + mib(peak.jsHeap + peak.wasm) + ' (script heap ' + mib(peak.jsHeap) +
      ', program ' + mib(peak.wasm) + '; goal 128 MiB)');
  } finally {
    await browser.close();
    await server.stop();
  }
})().catch((e) => { console.error(e); process.exit(1); });
