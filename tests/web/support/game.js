'use strict';
// The page in a phone-sized browser: Debian's chromium, headless, driven by playwright-core, emulating a
// phone (touch, a 390 x 844 viewport, device scale 3), with helpers that touch the game at design
// points (320 x 480, origin bottom left) and wait for what the game reports.
const { chromium } = require('playwright-core');
const { execFileSync } = require('node:child_process');

// Without these the browser reaches out to services of its own, which this closed network refuses.
const CHROMIUM_ARGS = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync'];

function chromiumPath() {
  return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
}

async function launch() {
  return chromium.launch({ executablePath: chromiumPath(), args: CHROMIUM_ARGS });
}

const PHONE = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true };

class Game {
  constructor(page) {
    this.page = page;
    this.lines = [];
    page.on('console', (m) => this.lines.push(m.text()));
    page.on('pageerror', (e) => this.lines.push('pageerror: ' + e.message));
  }

  static async open(context, url) {
    const page = await context.newPage();
    const game = new Game(page);
    await page.goto(url);
    return game;
  }

  state() {
    return this.page.evaluate(() => Module.boxvaultPage.state());
  }

  // Waits until the game shows the scene (its first layer's type), up to ms.
  async waitForScene(name, ms = 20000) {
    await this.page.waitForFunction((n) => typeof Module !== 'undefined' && Module.boxvaultPage &&
      Module.boxvaultPage.scene === n, name, { timeout: ms, polling: 50 });
  }

  async waitForFrame(frame, ms = 30000) {
    await this.page.waitForFunction((f) => Module.boxvaultPage.frames >= f, frame, { timeout: ms, polling: 20 });
  }

  // A console line matching re (a RegExp), waited for up to ms.
  async waitForLine(re, ms = 20000) {
    const until = Date.now() + ms;
    for (;;) {
      const hit = this.lines.find((l) => re.test(l));
      if (hit) return hit;
      if (Date.now() > until) throw new Error('no console line ' + re + '; the last ones:\n' + this.lines.slice(-30).join('\n'));
      await this.page.waitForTimeout(50);
    }
  }

  // The CSS pixel of a design point.
  async at(x, y) {
    const r = await this.page.evaluate(() => {
      const b = Module.canvas.getBoundingClientRect();
      return { left: b.left, top: b.top, width: b.width, height: b.height };
    });
    return { x: r.left + (x * r.width) / 320, y: r.top + ((480 - y) * r.height) / 480 };
  }

  async tap(x, y) {
    const p = await this.at(x, y);
    await this.page.touchscreen.tap(p.x, p.y);
  }

  // The game's files in the page's storage: { name: base64 bytes }.
  savedFiles() {
    return this.page.evaluate(() => {
      const out = {};
      for (const name of FS.readdir('/boxvault')) {
        if (name === '.' || name === '..') continue;
        const bytes = FS.readFile('/boxvault/' + name);
        let s = '';
        for (const b of bytes) s += String.fromCharCode(b);
        out[name] = btoa(s);
      }
      return out;
    });
  }
}

module.exports = { launch, PHONE, Game, CHROMIUM_ARGS, chromiumPath };
