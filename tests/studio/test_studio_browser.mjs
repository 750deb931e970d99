// The studio as a person uses it, in Debian's Chromium driven headless: a
// piece composed from its address shows its measures, key signature, title
// and every pedal press, plays for its length with the notes lit, and its
// downloads are the command line's files; bad settings show their message;
// a liked piece comes back after a reload. Saves a screenshot of the page
// (STUDIO_SCREENSHOT, else studio.png in the working folder).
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
async function composed() {
  await page.waitForFunction(() => !document.getElementById('compose').disabled &&
                                   document.getElementById('message').textContent !== 'Composing…',
                             { timeout: 120000 });
  return page.$eval('#message', (message) => ({ text: message.textContent, error: message.className === 'error' }));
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
  await page.screenshot({ path: screenshot });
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
  await page.click('#liked a');
  await page.waitForNavigation({ waitUntil: 'load' }).catch(() => {});
  const message = await composed();
  assert.match(message.text, /^4 bars, seed 1234567/);
  assert.equal(await page.$$eval('#score g.measure', (measures) => measures.length), 4);
  assert.equal(new URL(page.url()).search, '?bars=4&seed=1234567');
});
