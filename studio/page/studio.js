// The studio's page: the settings live in the address, "Compose" posts them,
// the styles and keys offered are the program's own (/styles.json), and the
// piece that comes back is drawn by verovio, played from its Ogg
// Vorbis file with the notes lit as they sound, and offered for download.
'use strict';

const $ = (id) => document.getElementById(id);
const textFields = ['bars', 'seed', 'style', 'key', 'tempo', 'form'];
const flagFields = ['opening', 'ending'];
const likedKey = 'palimora-liked';

// What the browser test reads: the engraver and the piece on show.
const studio = { toolkit: null, piece: null, timemap: [], styles: [], keys: { major: [], minor: [] } };
window.studio = studio;

const engraver = new Promise((resolve, reject) => {
  if (typeof verovio === 'undefined') {
    reject(new Error('this build of the studio has no score engraver'));
    return;
  }
  verovio.module.onRuntimeInitialized = () => {
    verovio.enableLog(verovio.LOG_ERROR); // its warnings are about the marks mended below
    resolve(new verovio.toolkit());
  };
});

function tell(text, isError = false) {
  $('message').textContent = text;
  $('message').className = isError ? 'error' : '';
}

function drawSeed() {
  const draw = new Uint32Array(1);
  crypto.getRandomValues(draw);
  $('seed').value = String(draw[0] >>> 1); // 0 to 2147483647: every seed tells a different piece
}

function formQuery() {
  const query = new URLSearchParams();
  for (const name of textFields) {
    const value = $(name).value.trim();
    if (value !== '') query.set(name, value);
  }
  for (const name of flagFields) if ($(name).checked) query.set(name, '1');
  return query;
}

// The styles as the program lists them, the default first; each one's keys
// are those of its mode, so that the menu never offers a key it refuses.
async function loadStyles() {
  const response = await fetch('/styles.json');
  if (!response.ok) throw new Error((await response.text()).trim());
  const menu = await response.json();
  studio.styles = menu.styles;
  studio.keys = menu.keys;
  $('style').replaceChildren(...menu.styles.map((style) => new Option(style.name, style.name)));
  offerKeys();
}

function offerKeys() {
  const style = studio.styles.find((each) => each.name === $('style').value) ?? studio.styles[0];
  const chosen = $('key').value;
  const keys = style ? studio.keys[style.mode] : studio.keys.major;
  $('key').replaceChildren(new Option('drawn', ''), ...keys.map((key) => new Option(key, key)));
  $('key').value = keys.includes(chosen) ? chosen : '';
  $('about-style').textContent = style ? `${style.name}, in ${style.mode}: ${style.sentence}` : '';
}

function fillForm(query) {
  if (studio.styles.length) $('style').value = query.get('style') || studio.styles[0].name;
  offerKeys();
  for (const name of textFields) if (query.has(name)) $(name).value = query.get(name);
  for (const name of flagFields) $(name).checked = query.get(name) === '1';
}

function describe(query) {
  const parts = [`${query.get('bars') || 16} bars`, `seed ${query.get('seed')}`];
  if (query.get('style')) parts.push(query.get('style'));
  const key = query.get('key');
  if (key) parts.push(key.endsWith('m') ? `${key.slice(0, -1)} minor` : `${key} major`);
  if (query.get('tempo')) parts.push(query.get('tempo') + ' bpm');
  if (query.get('form')) parts.push('form ' + query.get('form'));
  if (query.get('opening')) parts.push('opening');
  if (query.get('ending')) parts.push('ending');
  return parts.join(', ');
}

// The engraver pairs the pedal marks it reads from MusicXML by itself and
// leaves most lines of a piece's pedalling undrawn (a change of pedal, a
// release just before a bar line). Each press is given its end here, the
// next mark of its staff, and drawn as a line of its own: a change shows as
// one line's end beside the next one's start.
function pedalLines(mei) {
  const document_ = new DOMParser().parseFromString(mei, 'application/xml');
  const open = new Map(); // by staff: the pressed pedal and its measure's index
  [...document_.getElementsByTagName('measure')].forEach((measure, index) => {
    const beat = (pedal) => Math.max(1, parseFloat(pedal.getAttribute('tstamp')) || 1);
    const pedals = [...measure.getElementsByTagName('pedal')].sort((a, b) => beat(a) - beat(b));
    for (const pedal of pedals) {
      const staff = pedal.getAttribute('staff');
      const pressed = open.get(staff);
      if (pressed) {
        pressed.pedal.setAttribute('tstamp2', `${index - pressed.index}m+${beat(pedal)}`);
        open.delete(staff);
      }
      if (pedal.getAttribute('dir') === 'up') {
        pedal.remove();
      } else {
        pedal.setAttribute('dir', 'down');
        open.set(staff, { pedal, index });
      }
    }
  });
  return new XMLSerializer().serializeToString(document_);
}

async function drawScore(musicXml) {
  const toolkit = await engraver;
  studio.toolkit = toolkit;
  const width = Math.max(600, $('score').clientWidth || 1000);
  toolkit.setOptions({
    scale: 40, pageWidth: Math.round(width * 100 / 40), adjustPageHeight: true, breaks: 'auto',
    footer: 'none', pageMarginLeft: 40, pageMarginRight: 40,
  });
  if (!toolkit.loadData(musicXml) || !toolkit.loadData(pedalLines(toolkit.getMEI()))) {
    throw new Error('the engraver cannot read the score');
  }
  const pages = [];
  for (let page = 1; page <= toolkit.getPageCount(); ++page) pages.push(toolkit.renderToSVG(page));
  $('score').innerHTML = pages.join('');
  studio.timemap = toolkit.renderToTimemap({ includeMeasures: true });
}

async function loadAudio(query) {
  const response = await fetch('/piece.ogg?' + query);
  if (!response.ok) throw new Error(await response.text());
  const audio = $('audio');
  if (audio.src) URL.revokeObjectURL(audio.src);
  audio.src = URL.createObjectURL(await response.blob());
  await new Promise((resolve, reject) => {
    audio.onloadedmetadata = resolve;
    audio.onerror = () => reject(new Error('the sound cannot be played'));
  });
}

function offerDownloads(piece) {
  for (const kind of ['mid', 'mxl', 'ogg']) {
    const link = $(kind === 'mid' ? 'midi' : kind);
    link.href = `/piece.${kind}?${piece.query}`;
    link.download = `${piece.name}.${kind}`;
  }
}

// Composes the form's settings, or those of an address as they stand (a key
// the menu does not offer is then refused with the server's message).
let composing = false;
async function compose(settings = null) {
  if (composing) return;
  composing = true;
  $('compose').disabled = true;
  stop();
  if ($('seed').value.trim() === '') drawSeed();
  const body = new URLSearchParams(settings ?? formQuery());
  if (!body.has('seed')) body.set('seed', $('seed').value.trim());
  tell('Composing…');
  try {
    const response = await fetch('/compose', {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: body.toString(),
    });
    if (!response.ok) throw new Error((await response.text()).trim());
    const piece = await response.json();
    studio.piece = piece;
    history.replaceState(null, '', '/?' + piece.query);
    $('command').textContent = piece.command;
    offerDownloads(piece);
    $('piece').hidden = false;
    await drawScore(piece.musicxml);
    await loadAudio(piece.query);
    tell(`${describe(new URLSearchParams(piece.query))}: ${formatTime($('audio').duration)}`);
  } catch (error) {
    tell(error.message, true);
  } finally {
    composing = false;
    $('compose').disabled = false;
  }
}

function formatTime(seconds) {
  const whole = Math.floor(seconds || 0);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

// The notes struck last before the audio's time are lit.
let lit = [];
function followScore() {
  const audio = $('audio');
  $('clock').textContent = formatTime(audio.currentTime);
  const now = audio.currentTime * 1000;
  const map = studio.timemap;
  let low = 0;
  let high = map.length - 1;
  let found = -1;
  while (low <= high) {
    const middle = (low + high) >> 1;
    if (map[middle].tstamp <= now) { found = middle; low = middle + 1; } else high = middle - 1;
  }
  while (found >= 0 && !(map[found].on && map[found].on.length)) --found;
  const ids = found >= 0 ? map[found].on : [];
  if (ids.join() !== lit.join()) {
    for (const id of lit) document.getElementById(id)?.classList.remove('playing');
    for (const id of ids) document.getElementById(id)?.classList.add('playing');
    const first = ids.length ? document.getElementById(ids[0]) : null;
    if (first && !audio.paused) {
      const box = first.getBoundingClientRect();
      if (box.top < 0 || box.bottom > window.innerHeight) first.scrollIntoView({ block: 'center' });
    }
    lit = ids;
  }
  if (!audio.paused) requestAnimationFrame(followScore);
}

function play() {
  const audio = $('audio');
  if (!audio.src) return;
  audio.play().then(() => requestAnimationFrame(followScore)).catch((error) => tell(error.message, true));
}

function stop() {
  const audio = $('audio');
  if (!audio.paused) audio.pause();
}

function likedPieces() {
  try {
    const liked = JSON.parse(localStorage.getItem(likedKey) || '[]');
    return Array.isArray(liked) ? liked.filter((piece) => typeof piece.query === 'string') : [];
  } catch {
    return [];
  }
}

function showLiked() {
  const list = $('liked');
  list.replaceChildren();
  const liked = likedPieces();
  $('none-liked').hidden = liked.length > 0;
  liked.forEach((piece, index) => {
    const item = document.createElement('li');
    const link = document.createElement('a');
    link.href = '/?' + new URLSearchParams(piece.query).toString();
    link.textContent = describe(new URLSearchParams(piece.query));
    const remove = document.createElement('button');
    remove.type = 'button';
    remove.textContent = 'Remove';
    remove.addEventListener('click', () => {
      const kept = likedPieces();
      kept.splice(index, 1);
      localStorage.setItem(likedKey, JSON.stringify(kept));
      showLiked();
    });
    item.append(link, remove);
    list.append(item);
  });
}

function like() {
  if (!studio.piece) return;
  const liked = likedPieces().filter((piece) => piece.query !== studio.piece.query);
  liked.unshift({ query: studio.piece.query, command: studio.piece.command });
  localStorage.setItem(likedKey, JSON.stringify(liked));
  showLiked();
}

async function start() {
  $('settings').addEventListener('submit', (event) => { event.preventDefault(); compose(); });
  $('style').addEventListener('change', offerKeys);
  $('draw').addEventListener('click', drawSeed);
  $('play').addEventListener('click', () => ($('audio').paused ? play() : stop()));
  $('like').addEventListener('click', like);
  const audio = $('audio');
  audio.addEventListener('play', () => { $('play').textContent = 'Stop'; });
  audio.addEventListener('pause', () => { $('play').textContent = 'Play'; followScore(); });
  audio.addEventListener('ended', () => { $('play').textContent = 'Play'; });
  document.addEventListener('keydown', (event) => {
    const typing = event.target.closest('input, select, textarea');
    if (event.code !== 'Space' || typing || event.repeat) return;
    event.preventDefault(); // neither a scroll nor a click of the focused button
    if (audio.paused) play(); else stop();
  });
  showLiked();
  try {
    await loadStyles();
  } catch (error) {
    tell(`The styles cannot be read: ${error.message}`, true);
  }
  const asked = new URLSearchParams(location.search);
  if ([...asked.keys()].length > 0) {
    fillForm(asked);
    compose(asked);
  } else {
    drawSeed();
  }
}

start();
