// Firefox ESR for web.browsers, through puppeteer-core over WebDriver BiDi
// (Debian 12 has no geckodriver): launches it headless and carries out the
// test's commands, one JSON line each on standard input, answering each
// with one JSON line: {ok: value} or {error: text}. The first line out
// gives the browser's process id, so that the test can end it by its own.
// Usage: node firefox_bridge.js FIREFOX PROFILE_DIR DOWNLOAD_DIR
// SPDX-License-Identifier: MIT
'use strict';
const readline = require('readline');

async function main([executablePath, userDataDir, downloads]) {
  const puppeteer = require('puppeteer-core');
  const browser = await puppeteer.launch({
    product: 'firefox', protocol: 'webDriverBiDi', executablePath, userDataDir, headless: true, timeout: 60000,
    // Downloads go into the directory without a question; nothing is fetched.
    extraPrefsFirefox: {
      'browser.download.dir': downloads, 'browser.download.folderList': 2, 'browser.download.useDownloadDir': true,
      'browser.download.always_ask_before_handling_new_types': false, 'browser.download.manager.showWhenStarting': false,
      'browser.safebrowsing.downloads.enabled': false, 'app.update.enabled': false,
    },
  });
  const page = await browser.newPage();
  const say = (answer) => process.stdout.write(JSON.stringify(answer) + '\n');
  say({pid: browser.process().pid});
  const ops = {
    open: ({url}) => page.goto(url).then(() => null),
    js: ({script, args}) => page.evaluate((body, a) => new Function(body).apply(null, a), script, args),
    upload: ({id, path}) => page.$('#' + id).then((e) => e.uploadFile(path)).then(() => null),
    click: ({id}) => page.click('#' + id).then(() => null),
    // The window first gets the focus back (a file upload takes it away, and
    // a window without it gives the page no focus events).
    tabFrom: ({id}) => page.bringToFront().then(() => page.focus('#' + id)).then(() => page.keyboard.press('Tab')).then(() => null),
    close: () => browser.close().then(() => null),
  };
  for await (const line of readline.createInterface({input: process.stdin})) {
    const command = JSON.parse(line);
    try {
      say({ok: (await ops[command.op](command)) ?? null});
    } catch (e) {
      say({error: String(e && e.message ? e.message : e)});
    }
    if (command.op === 'close') break;
  }
}

main(process.argv.slice(2)).catch((e) => {
  process.stdout.write(JSON.stringify({error: String(e && e.message ? e.message : e)}) + '\n');
  process.exit(1);
});
