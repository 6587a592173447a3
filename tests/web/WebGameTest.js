'use strict';
// The game in a phone's browser: the built page (scripts/web) served by a boxvault-rankd of the
// test's own, played in Debian's chromium emulating a phone (touch, 390 x 844, device scale 3).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const env = require('./support/env');
const { launch, PHONE, Game } = require('./support/game');
const { startGameServer } = require('./support/servers');

// Design points of the buttons the tests touch (320 x 480, origin bottom left).
const EDIT_BOX = [160, 272];
const ENTRY = [160, 127];
const GAME_START = [160, 244];
const FIRST_GROUP = [87, 292];
const RUN = [108, 48];
const JUMP = [263, 50];
const RESULT_TITLE = [86, 53];
const RANKING = [160, 181];
const CONTINUE_NO = [231, 193];
const PRIVACY = [231, 171];

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { if (browser) await browser.close(); });

function levelLines(game) {
  return game.lines.filter((l) => l.startsWith('{"level"')).map((l) => JSON.parse(l));
}

// Waits for the registration, types the name through the page's text field (the phone keyboard's
// input): its Japanese part composed through the input method, then typed keys, and registers it.
async function register(game, cdp, composed, typed) {
  await game.waitForScene('RegisterScene');
  await game.page.waitForTimeout(1200); // the scene's fade-in takes no touches
  await game.tap(...EDIT_BOX);
  await game.page.waitForFunction(() => document.activeElement && document.activeElement.id === 'textfield',
    null, { timeout: 5000 });
  const mode = await game.page.evaluate(() => document.activeElement.getAttribute('inputmode'));
  assert.equal(mode, 'text', 'the phone shows its text keyboard');
  if (composed) {
    for (let i = 1; i <= composed.reading.length; ++i) {
      const part = composed.reading.slice(0, i);
      await cdp.send('Input.imeSetComposition', { text: part, selectionStart: i, selectionEnd: i });
      await game.page.waitForTimeout(80);
    }
    await cdp.send('Input.insertText', { text: composed.text });
  }
  await game.page.keyboard.type(typed + 'q');
  await game.page.keyboard.press('Backspace');
  await game.page.waitForTimeout(300);
  await game.tap(...ENTRY);
}

test('a first start: registration typed on the phone keyboard, the title, a play by touches, the result; a reload keeps it all',
  { timeout: 360000 }, async () => {
    const dir = env.tempDir('bv-web-first-');
    const server = await startGameServer({ rankd: env.rankd(), webRoot: env.webRoot(), db: path.join(dir, 'rankd.sqlite') });
    const context = await browser.newContext(PHONE);
    try {
      const game = await Game.open(context, server.url + '/?seed=11');
      const cdp = await context.newCDPSession(game.page);
      const audioBefore = await game.page.evaluate(() => (Module.SDL2 && Module.SDL2.audioContext ? Module.SDL2.audioContext.state : 'none'));
      await register(game, cdp, { reading: 'たろう', text: '太郎' }, 'b7');
      await game.waitForScene('TitleScene');
      await game.waitForLine(/WEB API : REGISTER : SUCCESS/);
      assert.equal((await game.state()).name, '太郎b7', 'the composed and the typed text reached the entry');
      // Audio may only start with a touch; the registration's touches started it.
      const audioAfter = await game.page.evaluate(() => Module.SDL2.audioContext.state);
      assert.notEqual(audioBefore, 'running', 'no sound before the first touch');
      assert.equal(audioAfter, 'running', 'sound after the first touch');

      await game.page.waitForTimeout(1200);
      await game.tap(...GAME_START);
      await game.page.waitForTimeout(1200);
      await game.tap(...FIRST_GROUP);
      // Before the very first game the tutorial plays itself (about a minute), then the first game opens.
      await game.waitForScene('HowtoScene');
      await game.waitForScene('GameScene', 120000);
      // RUN builds speed; JUMP, pressed on a fixed beat, takes off wherever the runner then is. Once a
      // level is lost, a continue may be offered (after a cleared level): no.
      const hasResult = () => game.lines.some((l) => l.startsWith('{"result"'));
      const lost = () => levelLines(game).some((l) => !/clear/.test(l.outcome));
      for (let i = 0; i < 1500 && !hasResult(); ++i) {
        if (lost()) {
          await game.page.waitForTimeout(500);
          if (!hasResult()) await game.tap(...CONTINUE_NO);
        } else {
          await game.tap(...(i % 12 === 11 ? JUMP : RUN));
          await game.page.waitForTimeout(40);
        }
      }
      const levels = levelLines(game);
      assert.ok(levels.length >= 1, 'a level line on the page console');
      assert.equal(levels[0].level, 0);
      for (const l of levels) {
        assert.match(l.outcome, /^(clear|over-clear|fail|crash|no-jump)$/);
      }
      assert.ok(hasResult(), 'the result after the game over');
      const result = JSON.parse(game.lines.find((l) => l.startsWith('{"result"'))).result;
      assert.equal(result.level, levels.filter((l) => /clear/.test(l.outcome)).length, 'the score is the levels cleared');
      const saved = await game.savedFiles();
      for (const name of ['System', 'Zembrio', 'PlayLayer_0', 'RankingData_0']) {
        assert.ok(saved[name], name + ' is saved in the page storage');
      }
      const best = (await game.state()).best;
      assert.equal(best, result.best);

      // Back to the title from the result, then the page is loaded again: the records are read back
      // from IndexedDB and the ranking shows the name the server holds.
      for (let i = 0; i < 60 && (await game.state()).scene !== 'TitleScene'; ++i) {
        await game.tap(...RESULT_TITLE);
        await game.page.waitForTimeout(250);
      }
      await game.page.reload();
      game.lines.length = 0;
      await game.waitForScene('TitleScene');
      const again = await game.state();
      assert.equal(again.name, '太郎b7');
      assert.equal(again.best, best);
      // The same files, but for the ranking record: the start-up's login sent the best and marked it sent.
      const reloaded = await game.savedFiles();
      assert.ok(reloaded.RankingData_0);
      delete reloaded.RankingData_0;
      delete saved.RankingData_0;
      assert.deepEqual(reloaded, saved, 'the same bytes after the reload');
      await game.waitForLine(/WEB API : LOGIN : SUCCESS/);
      // The ranking button: the list the server sends shows the registered name.
      await game.page.waitForTimeout(1200);
      let shown = null;
      for (let i = 0; i < 20 && !shown; ++i) {
        await game.tap(...RANKING);
        await game.page.waitForTimeout(500);
        const s = await game.state();
        if (s.scene === 'RankingScene' || s.scene === 'InformationScene') shown = s.scene;
      }
      assert.ok(shown, 'the ranking opens');
      await game.waitForLine(/WEB API : (MY )?RANKING : SUCCESS/);
      await game.page.waitForFunction(() => Module.boxvaultPage.state().texts.includes('太郎b7'), null,
        { timeout: 10000 });
    } finally {
      await context.close();
      await server.stop();
    }
  });

// The page's own files, served from the build folder by the browser's request routing, so the page loads
// while the ranking server is down; the ranking paths still go to the (stopped) server.
async function servePageFromDisk(context, origin) {
  await context.route((url) => url.origin === origin && !url.pathname.startsWith('/zembrio/'), (route) => {
    const name = new URL(route.request().url()).pathname.replace(/^\/$/, '/index.html').slice(1);
    const file = path.join(env.webRoot(), path.basename(name));
    if (!fs.existsSync(file)) return route.fulfill({ status: 404 });
    const types = { html: 'text/html', js: 'text/javascript', wasm: 'application/wasm', data: 'application/octet-stream' };
    return route.fulfill({ status: 200, body: fs.readFileSync(file),
      contentType: types[path.extname(file).slice(1)] || 'application/octet-stream' });
  });
}

test('with the server stopped the start opens the title the failed login leads to, and nothing saved is lost',
  { timeout: 90000 }, async () => {
    const dir = env.tempDir('bv-web-offline-');
    const server = await startGameServer({ rankd: env.rankd(), webRoot: env.webRoot(), db: path.join(dir, 'rankd.sqlite') });
    const context = await browser.newContext(PHONE);
    try {
      const game = await Game.open(context, server.url + '/');
      await register(game, null, null, 'offline');
      await game.waitForScene('TitleScene');
      await game.waitForLine(/WEB API : REGISTER : SUCCESS/);
      const before = await game.savedFiles();
      await servePageFromDisk(context, server.url);
      await server.stop();
      game.lines.length = 0;
      await game.page.reload();
      await game.waitForScene('TitleScene');
      // No connection: the login's code 1 (not a rejected account), and the title as with any failure.
      await game.waitForLine(/http_status_code = 0/);
      await game.waitForLine(/WEB API : LOGIN : FAIL/);
      assert.ok(!game.lines.some((l) => l.includes('"scene":"RegisterScene"')), 'the account is kept');
      const s = await game.state();
      assert.equal(s.name, 'offline');
      assert.deepEqual(await game.savedFiles(), before, 'the saves are as they were');

      // A server that does not know the account answers 401: the login's code 2 opens the registration.
      const other = await startGameServer({ rankd: env.rankd(), webRoot: env.webRoot(), db: path.join(dir, 'other.sqlite') });
      try {
        await context.route((url) => url.pathname.startsWith('/zembrio/'), async (route) => {
          const u = new URL(route.request().url());
          route.fulfill({ response: await route.fetch({ url: other.url + u.pathname }) });
        });
        game.lines.length = 0;
        await game.page.reload();
        await game.waitForScene('RegisterScene');
        await game.waitForLine(/http_status_code = 401/);
        assert.deepEqual(await game.savedFiles(), before, 'a rejected login deletes nothing');
      } finally {
        await other.stop();
      }
    } finally {
      await context.close();
      await server.stop();
    }
  });

// The page hidden (another tab, the phone's home screen) and shown again, as the browser reports it.
async function setPageHidden(page, hidden) {
  await page.evaluate((h) => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
}

test('the page hidden pauses the game and shown again resumes it', { timeout: 60000 }, async () => {
  const dir = env.tempDir('bv-web-hidden-');
  const server = await startGameServer({ rankd: env.rankd(), webRoot: env.webRoot(), db: path.join(dir, 'rankd.sqlite') });
  const context = await browser.newContext(PHONE);
  try {
    const game = await Game.open(context, server.url + '/?start-level=0&seed=5');
    await game.waitForScene('GameScene');
    await game.waitForFrame(60);
    await setPageHidden(game.page, true);
    await game.waitForLine(/window: background at frame \d+/);
    const paused = await game.state();
    assert.equal(paused.animating, false);
    await game.page.waitForTimeout(700);
    assert.equal((await game.state()).frame, paused.frame, 'no step runs while hidden');
    await setPageHidden(game.page, false);
    await game.waitForLine(/window: foreground at frame \d+/);
    await game.waitForFrame(paused.frame + 20, 10000);
    assert.equal((await game.state()).animating, true);
  } finally {
    await context.close();
    await server.stop();
  }
});

// Reads a PNG file (or data) into the page and compares two pictures there, both scaled to w x h.
async function comparePictures(page, a, b, w, h) {
  return page.evaluate(async ({ a, b, w, h }) => {
    async function pixels(src) {
      const img = new Image();
      img.src = src;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = w;
      c.height = h;
      const g = c.getContext('2d');
      g.imageSmoothingQuality = 'high';
      g.drawImage(img, 0, 0, w, h);
      return g.getImageData(0, 0, w, h).data;
    }
    const pa = await pixels(a);
    const pb = await pixels(b);
    let sum = 0;
    let far = 0;
    for (let i = 0; i < pa.length; i += 4) {
      let worst = 0;
      for (let k = 0; k < 3; ++k) {
        const d = Math.abs(pa[i + k] - pb[i + k]);
        sum += d;
        worst = Math.max(worst, d);
      }
      if (worst > 48) ++far;
    }
    return { meanDiff: sum / ((pa.length / 4) * 3), farShare: far / (pa.length / 4) };
  }, { a, b, w, h });
}

test('a frame of a level looks as on the desktop', { timeout: 90000 }, async (t) => {
  const dir = env.tempDir('bv-web-picture-');
  const frames = 150;
  const desktopPng = path.join(dir, 'desktop.png');
  // The desktop game drawn without a display (SDL's offscreen driver, the software renderer).
  execFileSync(env.desktop(), ['--data-dir', path.join(dir, 'desktop-data'), '--start-level', '9', '--seed', '3',
    '--window', '320x480', '--screenshot', desktopPng, '--after-frames', String(frames)],
  { env: { ...process.env, SDL_VIDEODRIVER: 'offscreen', SDL_RENDER_DRIVER: 'software', SDL_AUDIODRIVER: 'dummy' },
    stdio: 'ignore', timeout: 60000 });
  const server = await startGameServer({ rankd: env.rankd(), webRoot: env.webRoot(), db: path.join(dir, 'rankd.sqlite') });
  const context = await browser.newContext(PHONE);
  try {
    const game = await Game.open(context, server.url + `/?start-level=9&seed=3&stop-after=${frames}`);
    await game.waitForFrame(frames);
    await game.page.waitForTimeout(300); // the loop has stopped: the canvas keeps that frame
    assert.equal((await game.state()).frame, frames);
    const web = await game.page.locator('#canvas').screenshot();
    fs.writeFileSync(path.join(dir, 'web.png'), web);
    const d = await comparePictures(game.page, 'data:image/png;base64,' + fs.readFileSync(desktopPng).toString('base64'),
      'data:image/png;base64,' + web.toString('base64'), 320, 480);
    t.diagnostic('mean difference ' + d.meanDiff.toFixed(3) + ', far ' + (d.farShare * 100).toFixed(3) + '%');
    // Both scaled to the design size: the same picture up to the edges' smoothing (the page draws at
    // three pixels a point, the desktop picture has one).
    assert.ok(d.meanDiff <= 4, 'mean difference ' + d.meanDiff.toFixed(2) + ' of 255 (pictures in ' + dir + ')');
    assert.ok(d.farShare <= 0.015, (d.farShare * 100).toFixed(2) + '% of the pixels differ by more than 48');
  } finally {
    await context.close();
    await server.stop();
  }
});

// Writes files into the page's storage (IndexedDB) as a device's saves: { name: Buffer }.
async function putSavedFiles(page, files) {
  const encoded = Object.fromEntries(Object.entries(files).map(([n, b]) => [n, b.toString('base64')]));
  await page.evaluate(async (fs64) => {
    for (const [name, b64] of Object.entries(fs64)) {
      const s = atob(b64);
      const bytes = new Uint8Array(s.length);
      for (let i = 0; i < s.length; ++i) bytes[i] = s.charCodeAt(i);
      FS.writeFile('/boxvault/' + name, bytes);
    }
    await new Promise((resolve, reject) => FS.syncfs(false, (e) => (e ? reject(e) : resolve())));
  }, encoded);
}

test('a save moves from the desktop to the page and back: the same encrypted files', { timeout: 120000 }, async () => {
  const dir = env.tempDir('bv-web-saves-');
  const desktopData = path.join(dir, 'desktop');
  fs.mkdirSync(desktopData);
  // The desktop's bot plays until it fails: ten levels cleared with this plan and seed.
  const bot = (data) => execFileSync(env.sim(), ['--data-dir', data, '--start-level', '0', '--seed', '1',
    '--bot', 'taps=9,jump=good,hop=auto', '--levels', '101', '--server', 'http://127.0.0.1:9'],
  { encoding: 'utf8', timeout: 60000 }).split('\n').filter((l) => l.startsWith('{')).map((l) => JSON.parse(l));
  const firstRun = bot(desktopData);
  const first = firstRun.find((l) => l.result).result;
  const powers = firstRun.find((l) => l.summary);
  assert.ok(first.best > 0 && first.newRecord && powers.runLevel > 0);
  const records = ['PlayLayer_0', 'RankingData_0'];

  const server = await startGameServer({ rankd: env.rankd(), webRoot: env.webRoot(), db: path.join(dir, 'rankd.sqlite') });
  const context = await browser.newContext(PHONE);
  try {
    const game = await Game.open(context, server.url + '/?start-level=0&seed=2');
    await game.waitForScene('GameScene');
    await putSavedFiles(game.page, Object.fromEntries(records.map((n) => [n, fs.readFileSync(path.join(desktopData, n))])));
    await game.page.reload();
    await game.waitForScene('GameScene');
    assert.equal((await game.state()).best, first.best, 'the page reads the desktop\'s records');
    // A short play on the page files its result: RUN only, the box is never jumped (a minute of game
    // time at most, however slowly the page runs).
    const hasResult = () => game.lines.some((l) => l.startsWith('{"result"'));
    const from = (await game.state()).frame;
    for (let i = 0; i < 3000 && !hasResult() && (await game.state()).frame < from + 3600; ++i) {
      await game.tap(...RUN);
      await game.page.waitForTimeout(50);
    }
    const webResult = JSON.parse(game.lines.find((l) => l.startsWith('{"result"'))).result;
    assert.equal(webResult.best, first.best);
    assert.equal(webResult.newRecord, false);
    const saved = await game.savedFiles();
    const back = path.join(dir, 'back');
    fs.mkdirSync(back);
    for (const n of records) fs.writeFileSync(path.join(back, n), Buffer.from(saved[n], 'base64'));
    assert.notDeepEqual(Buffer.from(saved.PlayLayer_0, 'base64'), fs.readFileSync(path.join(desktopData, 'PlayLayer_0')),
      'the page wrote its result into the record');
    // The desktop reads what the page wrote: the same play again is no new record there.
    // The desktop reads what the page wrote: its next play starts from the powers the records hold
    // and files its result beside the best of both.
    const againRun = bot(back);
    const startLevels = againRun.find((l) => l.level === 0);
    assert.ok(startLevels.runLevel >= powers.runLevel && startLevels.bodyLevel >= powers.bodyLevel,
      'powers ' + JSON.stringify(startLevels) + ' after ' + JSON.stringify(powers));
    const again = againRun.find((l) => l.result).result;
    assert.equal(again.best, Math.max(first.best, again.level));
  } finally {
    await context.close();
    await server.stop();
  }
});

test('the registration\'s privacy button opens the page in a new tab', { timeout: 60000 }, async () => {
  const dir = env.tempDir('bv-web-link-');
  const server = await startGameServer({ rankd: env.rankd(), webRoot: env.webRoot(), db: path.join(dir, 'rankd.sqlite') });
  const context = await browser.newContext(PHONE);
  // The privacy page is on the internet: the tab's request is noted and refused.
  const outside = [];
  await context.route((url) => url.origin !== server.url, (route) => {
    outside.push(route.request().url());
    return route.abort();
  });
  try {
    const game = await Game.open(context, server.url + '/');
    await game.waitForScene('RegisterScene');
    await game.page.waitForTimeout(1200);
    const opened = context.waitForEvent('page', { timeout: 10000 });
    await game.tap(...PRIVACY);
    const tab = await opened;
    await tab.waitForTimeout(500);
    assert.ok(outside.some((u) => /^https?:\/\/[^/]+\/privacy/.test(u)), 'asked for ' + JSON.stringify(outside));
    assert.equal((await game.state()).scene, 'RegisterScene', 'the game stays where it was');
  } finally {
    await context.close();
    await server.stop();
  }
});

test('a login that gets no answer gives up after its 10 s: the page shows its last frame meanwhile, then the title',
  { timeout: 90000 }, async () => {
    const dir = env.tempDir('bv-web-hang-');
    const server = await startGameServer({ rankd: env.rankd(), webRoot: env.webRoot(), db: path.join(dir, 'rankd.sqlite') });
    const context = await browser.newContext(PHONE);
    try {
      const game = await Game.open(context, server.url + '/');
      await register(game, null, null, 'patient');
      await game.waitForScene('TitleScene');
      // The server takes the login in and never answers.
      const held = [];
      await context.route((url) => url.pathname === '/zembrio/login.php', (route) => { held.push(route); });
      game.lines.length = 0;
      await game.page.reload();
      await game.page.waitForFunction(() => Module.boxvaultPage && Module.boxvaultPage.scene === 'LogoScene', null,
        { timeout: 20000, polling: 20 });
      for (let i = 0; i < 200 && held.length === 0; ++i) await game.page.waitForTimeout(20);
      const asked = Date.now();
      await game.page.waitForTimeout(1000);
      // The game is held in the request: no step runs, the page itself still answers.
      const a = await game.state();
      await game.page.waitForTimeout(1500);
      const b = await game.state();
      assert.equal(b.frame, a.frame, 'no step while the request blocks');
      await game.waitForLine(/timed out.*http_status_code = 0/, 20000);
      const waited = Date.now() - asked;
      assert.ok(waited >= 9000 && waited < 16000, 'gave up after ' + waited + ' ms');
      await game.waitForLine(/WEB API : LOGIN : FAIL/);
      await game.waitForScene('TitleScene');
      assert.equal((await game.state()).name, 'patient');
    } finally {
      await context.close();
      await server.stop();
    }
  });
