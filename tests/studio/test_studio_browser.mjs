// The studio as a person uses it, in Debian's Chromium driven headless: a
// piece composed from its address shows its measures, key signature, title
// and every pedal press, plays for its length with the notes lit, and its
// downloads are the command line's files; bad settings show their message;
// the style menu offers the program's styles and, for each, the keys of its
// mode; a liked piece comes back after a reload, style and all. Saves a
// screenshot of the page with a style chosen (STUDIO_SCREENSHOT, else
// studio.png in the working folder).
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import puppeteer from 'puppeteer-core';

const program = path.resolve(process.env.PALIMORA ?? 'build/palimora');
const screenshot = path.resolve(process.env.STUDIO_SCREENSHOT ?? 'studio.png');
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'studio-browser-'));
let server;
let origin;
let browser;
let page;

async function startStudio() {
  server = spawn(program, ['--serve', '127.0.0.1:0', '-q'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const line = await new Promise((resolve, reject) => {
    server.stdout.once('data', (data) => resolve(String(data)));
    server.once('exit', (status) => reject(new Error(`the studio ended with ${status}`)));
  });
  return line.match(/http:\/\/127\.0\.0\.1:\d+/)[0];
}

// Waits until the page has finished composing, and returns its message.
// Polled on a timer: polling on animation frames stalls when the headless
// page draws none, as under load it may not.
async function composed() {
  await page.waitForFunction(() => !document.getElementById('compose').disabled &&
                                   document.getElementById('message').textContent !== 'Composing…',
                             { timeout: 120000, polling: 100 });
  return page.$eval('#message', (message) => ({ text: message.textContent, error: message.className === 'error' }));
}

// Clicks a link and waits for the page it leads to: the wait begins before
// the click, or a navigation done first would be waited for in vain while
// the next wait watched the page left behind.
async function followLink(selector) {
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.click(selector)]);
}

before(async () => {
  origin = await startStudio();
  browser = await puppeteer.launch({
    executablePath: '/usr/bin/chromium',
    userDataDir: path.join(scratch, 'profile'),
    args: ['--no-sandbox', '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync',
           '--autoplay-policy=no-user-gesture-required'],
  });
  page = await browser.newPage();
  await page.setViewport({ width: 1200, height: 1000 });
  // Nothing but the studio is reached.
  await page.setRequestInterception(true);
  page.on('request', (request) => (request.url().startsWith(origin) || request.url().startsWith('blob:') ||
                                   request.url().startsWith('data:')
                                     ? request.continue() : request.abort()));
});

after(async () => {
  await browser?.close();
  server?.kill('SIGTERM');
  fs.rmSync(scratch, { recursive: true, force: true });
});

test('a piece from its address: score, sound and downloads', async () => {
  const settings = 'bars=8&seed=42&key=Eb&form=AB&opening=1&ending=1';
  await page.goto(`${origin}/?${settings}`);
  const message = await composed();
  assert.equal(message.error, false, message.text);
  assert.match(message.text, /^8 bars, seed 42, Eb major/);

  // The command line shown makes the same files.
  const command = await page.$eval('#command', (code) => code.textContent);
  const words = command.split(' ');
  assert.equal(words[0], 'palimora');
  const made = path.join(scratch, 'command');
  fs.mkdirSync(made);
  execFileSync(program, words.slice(1), { cwd: made, stdio: 'ignore' });

  // The score: its measures, the key signature of three flats on both
  // staves, the title, and a drawn line for every press of the pedal.
  assert.equal(await page.$$eval('#score g.measure', (measures) => measures.length), 8);
  const flats = await page.$$eval('#score g.keySig', (signatures) =>
    signatures.slice(0, 2).map((signature) => signature.querySelectorAll('use').length));
  assert.deepEqual(flats, [3, 3]);
  assert.match(await page.$eval('#score', (score) => score.textContent), /Piece in E♭ major/);
  const musicXml = execFileSync('unzip', ['-p', path.join(made, 'piece.mxl'), '*.musicxml'], { encoding: 'utf8' });
  const presses = (musicXml.match(/<pedal type="(start|change)"/g) ?? []).length;
  assert.ok(presses > 5, `only ${presses} pedal presses in the score`);
  const pedals = await page.evaluate(() => {
    const ids = [...window.studio.toolkit.getMEI().matchAll(/<pedal xml:id="([^"]+)"/g)].map((m) => m[1]);
    return ids.map((id) => document.getElementById(id)?.childElementCount ?? 0);
  });
  assert.equal(pedals.length, presses);
  assert.ok(pedals.every((drawn) => drawn > 0), `undrawn pedal lines: ${pedals}`);

  // The sound lasts as long as the file, which space plays to its end.
  const length = Number(execFileSync('ogginfo', [path.join(made, 'piece.ogg')], { encoding: 'utf8' })
    .match(/Playback length: (\d+)m:([\d.]+)s/).slice(1).reduce((m, s) => m * 60 + Number(s), 0));
  const duration = await page.$eval('#audio', (audio) => audio.duration);
  assert.ok(Math.abs(duration - length) < 0.1, `audio of ${duration} s, the file ${length} s`);
  await page.$eval('#audio', (audio) => { audio.currentTime = audio.duration - 2; });
  await page.keyboard.press('Space');
  await page.waitForFunction(() => !document.getElementById('audio').paused, { timeout: 10000 });
  await page.waitForFunction(() => document.getElementById('audio').ended, { timeout: 20000 });
  // Played from the start again, the notes being played are lit; space stops it.
  await page.keyboard.press('Space');
  await page.waitForFunction(() => document.getElementById('audio').currentTime > 0.5, { timeout: 10000 });
  assert.ok(await page.$$eval('#score g.note.playing', (notes) => notes.length) > 0, 'no note lit');
  await page.keyboard.press('Space');
  await page.waitForFunction(() => document.getElementById('audio').paused, { timeout: 10000 });

  // Each download is the command line's file.
  const downloads = path.join(scratch, 'downloads');
  fs.mkdirSync(downloads);
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  for (const [link, kind] of [['#midi', 'mid'], ['#mxl', 'mxl'], ['#ogg', 'ogg']]) {
    await page.click(link);
    const name = `palimora-8-bars-42.${kind}`;
    const saved = path.join(downloads, name);
    for (let wait = 0; wait < 200 && !fs.existsSync(saved); ++wait) await new Promise((r) => setTimeout(r, 100));
    assert.ok(fs.existsSync(saved), `${name} not downloaded: ${fs.readdirSync(downloads)}`);
    assert.ok(fs.readFileSync(saved).equals(fs.readFileSync(path.join(made, `piece.${kind}`))), `${name} differs`);
  }
});

test('bad settings show their message', async () => {
  await page.goto(`${origin}/`);
  const cases = [
    { bars: '0', seed: '7', message: /length must be a whole number of bars from 1 to 1000/ },
    { bars: '5000', seed: '7', message: /length must be a whole number of bars from 1 to 1000/ },
    { bars: '8', seed: 'abc', message: /seed must be a whole number/ },
    { bars: '8', seed: '7', tempo: 'fast', message: /tempo must be a whole number from 40 to 240/ },
  ];
  for (const { bars, seed, tempo = '', message } of cases) {
    for (const [field, value] of [['#bars', bars], ['#seed', seed], ['#tempo', tempo]]) {
      await page.$eval(field, (input, text) => { input.value = text; }, value);
    }
    await page.click('#compose');
    const shown = await composed();
    assert.equal(shown.error, true, `${bars}/${seed}: ${shown.text}`);
    assert.match(shown.text, message);
  }
});

test('a liked piece comes back after a reload', async () => {
  await page.goto(`${origin}/?bars=4&seed=1234567`);
  assert.equal((await composed()).error, false);
  await page.click('#like');
  await page.goto(`${origin}/`);
  const liked = await page.$$eval('#liked a', (links) => links.map((link) => [link.textContent, link.href]));
  assert.equal(liked.length, 1);
  assert.match(liked[0][0], /4 bars, seed 1234567/);
  await followLink('#liked a');
  const message = await composed();
  assert.match(message.text, /^4 bars, seed 1234567/);
  assert.equal(await page.$$eval('#score g.measure', (measures) => measures.length), 4);
  assert.equal(new URL(page.url()).search, '?bars=4&seed=1234567');
});

// The options of a menu: [value, text] each.
const optionsOf = (selector) => page.$$eval(`${selector} option`, (options) => options.map((o) => [o.value, o.text]));

test('the style menu: the program\'s styles, the keys of their mode, kept in a liked piece', async () => {
  await page.goto(`${origin}/`);
  await page.waitForFunction(() => document.getElementById('style').options.length > 0, { timeout: 10000 });
  const listed = execFileSync(program, ['--list-styles'], { encoding: 'utf8' }).trim().split('\n')
    .map((line) => line.split('\t')[0]);
  assert.deepEqual((await optionsOf('#style')).map(([value]) => value), listed);
  assert.equal(await page.$eval('#style', (menu) => menu.value), listed[0]);

  // Each style's key menu holds "drawn" and the keys of its mode alone: a
  // key the menu offers is one the program composes that style in.
  const majors = ['C', 'Db', 'D', 'Eb', 'E', 'F', 'F#', 'Gb', 'G', 'Ab', 'A', 'Bb', 'B'];
  let minor = null;
  for (const style of listed) {
    await page.select('#style', style);
    const keys = (await optionsOf('#key')).map(([value]) => value);
    assert.equal(keys[0], '');
    const isMinor = keys.slice(1).every((key) => key.endsWith('m'));
    assert.ok(isMinor || keys.slice(1).join() === majors.join(), `${style}: ${keys}`);
    if (isMinor) minor ??= style;
    execFileSync(program, ['-q', '--style', style, '--key', keys[keys.length - 1], '-', '1', '1'],
                 { stdio: ['ignore', 'ignore', 'inherit'] });
  }
  assert.ok(minor, 'no style in minor');

  // A key left from another style's menu goes back to drawn.
  await page.select('#style', listed[0]);
  await page.select('#key', 'Eb');
  await page.select('#style', minor);
  assert.equal(await page.$eval('#key', (menu) => menu.value), '');
  assert.match(await page.$eval('#about-style', (about) => about.textContent), new RegExp(`^${minor}, in minor: `));

  // A piece in the minor style: its title, key signature, command line and address.
  await page.select('#key', 'C#m');
  await page.$eval('#bars', (input) => { input.value = '8'; });
  await page.$eval('#seed', (input) => { input.value = '7'; });
  await page.$eval('#tempo', (input) => { input.value = ''; });
  await page.click('#compose');
  const message = await composed();
  assert.equal(message.error, false, message.text);
  assert.match(message.text, new RegExp(`^8 bars, seed 7, ${minor}, C# minor`));
  assert.match(await page.$eval('#command', (code) => code.textContent), new RegExp(` --style ${minor} --key C#m `));
  assert.equal(new URL(page.url()).search, `?bars=8&seed=7&style=${minor}&key=C%23m`);
  assert.match(await page.$eval('#score', (score) => score.textContent), /in C♯ minor/);
  const sharps = await page.$$eval('#score g.keySig', (signatures) =>
    signatures.slice(0, 2).map((signature) => signature.querySelectorAll('use').length));
  assert.deepEqual(sharps, [4, 4]);
  assert.equal(await page.$$eval('#score g.measure', (measures) => measures.length), 8);
  await page.screenshot({ path: screenshot });

  // Liked, it comes back after a reload in its style and key.
  await page.click('#like');
  await page.goto(`${origin}/`);
  const liked = await page.$$eval('#liked a', (links) => links.map((link) => link.textContent));
  assert.match(liked[0], new RegExp(`^8 bars, seed 7, ${minor}, C# minor`));
  await followLink('#liked a');
  assert.match((await composed()).text, new RegExp(`^8 bars, seed 7, ${minor}, C# minor`));
  assert.deepEqual(await page.$eval('#settings', (form) => [form.style.value, form.key.value]), [minor, 'C#m']);

  // An address with a key of the other mode shows why it is refused.
  await page.goto(`${origin}/?bars=4&seed=7&style=${minor}&key=Eb`);
  const refused = await composed();
  assert.equal(refused.error, true);
  assert.match(refused.text, new RegExp(`The ${minor} style is in minor: the key must be one of Cm, C#m`));
});
