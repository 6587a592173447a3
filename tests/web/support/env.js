'use strict';
// What scripts/test hands the page's tests: the built page and the host build's programs.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

function need(name) {
  const v = process.env[name];
  if (!v) throw new Error(name + ' is not set (scripts/test sets it)');
  return v;
}

const env = {
  webRoot: () => need('BOXVAULT_WEB_ROOT'),
  rankd: () => need('BOXVAULT_RANKD'),
  desktop: () => need('BOXVAULT_DESKTOP'),
  sim: () => need('BOXVAULT_SIM'),
  tempDir: (prefix) => fs.mkdtempSync(path.join(os.tmpdir(), prefix)),
};

module.exports = env;
