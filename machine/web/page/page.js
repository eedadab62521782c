// The page's script: runs VEXTOOL in a fresh module for each conversion and
// shows what it wrote. Its first part (the runs) serves node as well, where
// the tests drive the same module; the rest is the page: picking and
// dropping, the listing, the downloads and the map of memory.
// SPDX-License-Identifier: MIT
'use strict';

// --- Runs ------------------------------------------------------------------

// How much of a dump one read takes at least: headers and their neighbours
// come in one piece.
const ReadAhead = 64 * 1024;
const MaxReads = 64;  // as many pieces as the module keeps

// Copies bytes into the room that put (a call of the module) makes for
// them. The call comes first: a module whose memory grows for the room has a
// new HEAPU8, and the one taken before would be gone (detached).
function putBytes(m, bytes, put, what) {
  const p = put(bytes.length);
  if (!p)
    throw new Error(`the page has no room left for ${what} (${bytes.length} bytes)`);
  m.HEAPU8.set(bytes, p);
}

function cString(m, text) {
  const bytes = new TextEncoder().encode(text + '\0');
  let p = 0;
  putBytes(m, bytes, (n) => (p = m._malloc(n)), 'a name');
  return p;
}

function bytesAt(m, pointer, count) {
  return m.HEAPU8.slice(pointer, pointer + count);
}

// Reads the parts of a dropped dump (a Blob) that a run needs, as the module
// asks for them: a raw image up to where real mode reaches, an ELF core's
// headers and low segments. A large dump is never read whole.
async function readMachine(factory, name, blob) {
  const machine = {name, size: blob.size, pieces: []};
  const m = await factory();
  m._web_set_machine(cString(m, name), blob.size);
  for (;;) {
    if (!m._web_plan())
      return machine;
    if (machine.pieces.length === MaxReads)
      throw new Error(name + ': the dump asks for more pieces than the page keeps');
    const offset = m._web_missing_offset();
    const count = Math.min(Math.max(m._web_missing_count(), ReadAhead), blob.size - offset);
    const bytes = new Uint8Array(await blob.slice(offset, offset + count).arrayBuffer());
    machine.pieces.push({offset, bytes});
    putBytes(m, bytes, (n) => m._web_put_piece(offset, n), `${name} at ${offset}`);
  }
}

// One run of `vextool COMMAND` (or, with program 'vexmap', of `vexmap
// COMMAND`) on the machine (null: the built-in simulated PC) with the input
// files (name -> Uint8Array) in its directory, and the memory images
// (name -> the memory of a dump read before) that VEXMAP may name. The exit
// code, standard output, every file after the run, the table and memory.
async function runVextool(factory, machine, command, inputs, program = 'vextool', images = {}) {
  const m = await factory();
  if (machine) {
    m._web_set_machine(cString(m, machine.name), machine.size);
    for (const piece of machine.pieces)
      putBytes(m, piece.bytes, (n) => m._web_put_piece(piece.offset, n), `${machine.name} at ${piece.offset}`);
  }
  for (const [name, bytes] of Object.entries(images))
    putBytes(m, bytes, (n) => m._web_put_image(cString(m, name), n), `the memory of ${name}`);
  for (const [name, bytes] of Object.entries(inputs || {}))
    putBytes(m, bytes, (n) => m._web_put_file(cString(m, name), n), name);
  m._web_set_command(cString(m, command));
  let code;
  try {
    if (program === 'vexmap') m._web_run_vexmap(); else m._web_run();
    throw new Error(`the run of ${program} ${command} did not end`);
  } catch (e) {
    if (!e || typeof e.vextoolExit !== 'number')
      throw e;
    code = e.vextoolExit;
  }
  const files = {};
  for (let i = 1; i < m._web_file_count(); ++i)
    files[m.UTF8ToString(m._web_file_name(i))] = bytesAt(m, m._web_file_data(i), m._web_file_size(i));
  const table = [];
  const t = new DataView(bytesAt(m, m._web_table(), 1024).buffer);
  for (let n = 0; n < 256; ++n)
    table.push({offset: t.getUint16(4 * n, true), segment: t.getUint16(4 * n + 2, true)});
  const memory = m._web_memory() ? bytesAt(m, m._web_memory(), m._web_memory_size()) : new Uint8Array(0);
  return {code, stdout: bytesAt(m, m._web_file_data(0), m._web_file_size(0)), files, table, memory};
}

// The formats a table is offered in, and the file the page keeps for it.
const Formats = ['DAT', 'IVT', 'TXT', 'CSV', 'REG'];

// VEXTOOL reads a DAT file's first 1024 bytes and nothing after them.
const DatBytes = 1024;
// The largest IVT file the page takes: the whole file goes into the module,
// and the run cannot be interrupted. Real ones are a few kilobytes.
const MaxIvtBytes = 64 * 1024 * 1024;

// A picked table file (a Blob) as convert takes it ({name, bytes}): of a DAT
// file only what VEXTOOL reads of it, so that a large one is never read
// whole; an IVT file whole, up to MaxIvtBytes.
async function readTable(name, blob) {
  if (name.endsWith('.DAT'))
    return {name, bytes: new Uint8Array(await blob.slice(0, DatBytes).arrayBuffer())};
  if (blob.size > MaxIvtBytes)
    throw new Error(`it is ${blob.size} bytes, and the page takes IVT files of up to ${MaxIvtBytes} bytes ` +
                    '(the command-line programs read any)');
  return {name, bytes: new Uint8Array(await blob.arrayBuffer())};
}

// A DOS name for a picked file: its own where it is one, else a stand-in.
function dosName(fileName, fallback) {
  const base = fileName.replace(/^.*[\\/]/, '').toUpperCase();
  return /^[A-Z0-9_-]{1,8}\.[A-Z0-9]{1,3}$/.test(base) ? base : fallback;
}

// Everything the page shows for a source: a machine (mem), or a table file
// (DAT or IVT) read against the machine. Each step is the run a user of the
// command-line program would make, in the same order; the first that fails
// ends the chain with its output shown.
async function convert(factory, machine, source) {
  const steps = [];
  // A run, with the file it is to write (none for the listing): a run that
  // ends without it (a quit line stops an IVT file's reading with exit code 0)
  // ends the chain as a failed one does.
  const run = async (command, inputs, output) => {
    const r = await runVextool(factory, machine, command, inputs);
    const step = {command, code: r.code, stdout: r.stdout};
    if (output && !r.files[output]) step.missing = output;
    steps.push(step);
    r.ended = r.code !== 0 || !!step.missing;
    return r;
  };
  let table, stem, downloads = {};
  if (!source) {
    stem = 'MEMORY';
    table = {word: 'mem', inputs: {}};
  } else {
    stem = source.name.replace(/\..*$/, '');
    if (source.name.endsWith('.IVT')) {
      const dat = stem + '.DAT';
      const r = await run(source.name + ' ' + dat, {[source.name]: source.bytes}, dat);
      if (r.ended)
        return {steps, downloads: {}, failed: true};
      downloads.DAT = r.files[dat];
      table = {word: dat, inputs: {[dat]: r.files[dat]}};
    } else {
      table = {word: source.name, inputs: {[source.name]: source.bytes}};
    }
  }
  const listing = await run(table.word + ' con', table.inputs);
  if (listing.ended)
    return {steps, downloads: {}, failed: true};
  for (const format of Formats) {
    if (downloads[format] || (format === 'DAT' && source && source.name.endsWith('.DAT')))
      continue;
    const name = stem + '.' + format;
    const r = await run(table.word + ' ' + name, table.inputs, name);
    if (r.ended)
      return {steps, downloads: {}, failed: true};
    downloads[format] = r.files[name];
  }
  // A DAT source is its own DAT file: the 1024 bytes VEXTOOL read of it.
  if (source && source.name.endsWith('.DAT'))
    downloads.DAT = source.bytes;
  // VEXMAP's owner listing of the same table: a failure of it is shown, and
  // VEXTOOL's results stay.
  const vexmapCommand = table.word === 'mem' ? '' : table.word;
  const owners = await runVextool(factory, machine, vexmapCommand, table.inputs, 'vexmap');
  steps.push({command: vexmapCommand, program: 'vexmap', code: owners.code, stdout: owners.stdout});
  return {steps, downloads, stem, listing: listing.stdout, table: listing.table, memory: listing.memory,
          owners: owners.code === 0 ? owners.stdout : null, failed: false};
}

// --- Comparisons -------------------------------------------------------------

// A source the page has shown, as a comparison takes it: a machine (null:
// the simulated PC) with the memory its listing read, or a table, by the DAT
// file it was read as, with the machine it was read against.
function shownSource(machine, source, result) {
  const dat = source && {name: source.name.endsWith('.IVT') ? result.stem + '.DAT' : source.name,
                         bytes: result.downloads.DAT};
  return {machine, dat, memory: result.memory, result};
}

const UndoName = 'UNDO.IVT';

// The words of `vexmap OLD NEW` for two shown sources, the machine it runs
// on and its files, as a user of the command-line program would have them:
// a table is its DAT file, read against the live machine (so both tables of
// a pair must have been read against the same one); a dump is a memory image
// by its name; the simulated PC is the live table, mem, where it is the live
// machine. A name that both sides share is changed on the new side, as it
// would have to be in one directory.
function comparisonPlan(older, newer) {
  const tables = [older, newer].filter((s) => s.dat);
  const live = tables.length ? tables[0].machine : null;
  if (tables.some((s) => s.machine !== live))
    return {refused: 'the two tables were read against different machines'};
  if (live && [older, newer].some((s) => !s.dat && !s.machine))
    return {refused: 'the simulated PC cannot be compared with a table read against a dump'};
  const inputs = {}, images = {};
  const words = [];
  for (const s of [older, newer]) {
    let word = s.dat ? s.dat.name : s.machine ? s.machine.name.replace(/[\x00-\x20]/g, '_') : 'mem';
    if (words.length && word !== 'mem' && word.toUpperCase() === words[0].toUpperCase())
      word = s.dat ? (word.toUpperCase() === 'NEW.DAT' ? 'NEWER.DAT' : 'NEW.DAT') : 'new-' + word;
    if (s.dat) inputs[word] = s.dat.bytes;
    else if (s.machine) images[word] = s.memory;
    words.push(word);
  }
  return {live, inputs, images, command: words.join(' ')};
}

// VEXMAP's comparison of two shown sources: `vexmap OLD NEW` (exit code 0:
// none differ, 1: some do) and the undo file of `vexmap OLD NEW UNDO.IVT`.
async function compare(factory, older, newer) {
  const plan = comparisonPlan(older, newer);
  if (plan.refused)
    return plan;
  const run = (command) => runVextool(factory, plan.live, command, plan.inputs, 'vexmap', plan.images);
  const diff = await run(plan.command);
  const undo = await run(plan.command + ' ' + UndoName);
  return {command: plan.command, code: diff.code, diff: diff.stdout, undoCode: undo.code, undoOutput: undo.stdout,
          undo: undo.files[UndoName] || null, failed: diff.code > 1};
}

// --- The map ---------------------------------------------------------------

// What the map takes from VEXMAP's owner listing (its fixed columns): the
// owner of each vector and its handler's chain, and the memory blocks with
// the names of their owners.
function parseOwners(bytes) {
  const vectors = new Map(), blocks = [];
  let inBlocks = false;
  for (const line of Array.from(bytes, (b) => String.fromCharCode(b)).join('').split('\r\n')) {
    if (line.startsWith('MEMORY BLOCKS:')) inBlocks = true;
    if (!inBlocks && /^\$[0-9A-F]{2}  [0-9A-F]{4}:[0-9A-F]{4}  /.test(line))
      vectors.set(parseInt(line.substring(1, 3), 16), {owner: line.substring(16, 24).trim(), chain: line.substring(26)});
    if (inBlocks && /^[0-9A-F]{4}  [MZ]  [0-9A-F]{4}   [0-9A-F]{4}  /.test(line)) {
      const start = (parseInt(line.substring(0, 4), 16) + 1) * 16;
      blocks.push({start, end: start + parseInt(line.substring(16, 20), 16) * 16,
                   owner: line.substring(32, 40).trim() || line.substring(22, 30).trim()});
    }
  }
  return {vectors, blocks};
}

// Where a vector points: the regions of a PC's first megabyte and the HMA.
const Regions = {
  low: {name: 'low memory', shape: 'circle'},
  upper: {name: 'upper memory', shape: 'square'},
  option: {name: 'option ROM', shape: 'diamond'},
  bios: {name: 'BIOS ROM', shape: 'triangle'},
  hma: {name: 'high memory area', shape: 'cross'},
};

// The option ROMs: blocks in C0000-EFFFF, on 2 KiB boundaries, that begin
// 55h AAh with their length in 512-byte units in the third byte.
function optionRoms(memory) {
  const roms = [];
  for (let at = 0xC0000; at + 2 < Math.min(memory.length, 0xF0000); at += 2048) {
    if (memory[at] === 0x55 && memory[at + 1] === 0xAA && memory[at + 2] !== 0) {
      const end = at + memory[at + 2] * 512;
      roms.push({start: at, end});
      at = Math.ceil(end / 2048) * 2048 - 2048;
    }
  }
  return roms;
}

function regionOf(linear, roms) {
  if (linear >= 0x100000) return 'hma';
  if (linear >= 0xF0000) return 'bios';
  if (roms.some((r) => linear >= r.start && linear < r.end)) return 'option';
  return linear >= 0xA0000 ? 'upper' : 'low';
}

// The map's geometry: one row of 64 KiB per segment 0000, 1000, ... F000,
// and one for the HMA; 64 bytes a unit across.
const MapGeometry = {left: 48, top: 8, rowHeight: 26, bytesPerUnit: 64, rows: 17};

function markPlace(linear) {
  const g = MapGeometry;
  return {x: g.left + (linear % 65536) / g.bytesPerUnit, y: g.top + Math.floor(linear / 65536) * g.rowHeight};
}

if (typeof module !== 'undefined')
  module.exports = {readMachine, readTable, runVextool, convert, shownSource, compare, UndoName, dosName, optionRoms, regionOf, markPlace, parseOwners, MapGeometry,
                    Formats};

// --- The page --------------------------------------------------------------

const hex = (value, digits) => value.toString(16).toUpperCase().padStart(digits, '0');
const latin1 = (bytes) => Array.from(bytes, (b) => String.fromCharCode(b)).join('');

let lastMachine = null;  // the last machine dropped: {name, size, pieces}
const urls = [];         // the download links' object URLs, freed on the next source

function element(tag, attributes, text) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attributes || {}))
    e.setAttribute(k, v);
  if (text !== undefined)
    e.textContent = text;
  return e;
}

function svg(tag, attributes) {
  const e = document.createElementNS('http://www.w3.org/2000/svg', tag);
  for (const [k, v] of Object.entries(attributes || {}))
    e.setAttribute(k, v);
  return e;
}

function shapePath(shape, x, y) {
  const r = 4;
  switch (shape) {
    case 'square': return `M${x - r} ${y - r}h${2 * r}v${2 * r}h${-2 * r}z`;
    case 'diamond': return `M${x} ${y - r - 1}l${r + 1} ${r + 1}l${-r - 1} ${r + 1}l${-r - 1} ${-r - 1}z`;
    case 'triangle': return `M${x} ${y - r - 1}l${r + 1} ${2 * r + 1}h${-2 * r - 2}z`;
    case 'cross': return `M${x - r} ${y - 1}h${2 * r}v2h${-2 * r}zM${x - 1} ${y - r}h2v${2 * r}h-2z`;
    default: return `M${x - r} ${y}a${r} ${r} 0 1 0 ${2 * r} 0a${r} ${r} 0 1 0 ${-2 * r} 0z`;
  }
}

// Marks vector n's line in the listings whose lines have these id prefixes.
function showLine(prefixes, n, on) {
  for (const id of prefixes) {
    const line = document.getElementById(id + hex(n, 2));
    if (line) line.classList.toggle('pointed', on);
  }
}

// Colours for owners, in the order they are first met; the names are always
// written beside them (legend, bands, each mark's label).
const OwnerColours = ['#e41a1c', '#377eb8', '#4daf4a', '#984ea3', '#ff7f00', '#a6761d', '#f781bf', '#17becf',
                      '#666666', '#bcbd22'];

// Draws a source's map into view.map: pointing at a mark marks the lines of
// view.lines (id prefixes) and tells view.info; owners get their colours from
// view.colours (owner -> colour), which two maps side by side share.
function drawMap(view, table, memory, owners) {
  const g = MapGeometry;
  const map = view.map;
  map.replaceChildren();
  const roms = optionRoms(memory);
  const width = g.left + 65536 / g.bytesPerUnit + 8;
  const height = g.top + g.rows * g.rowHeight;
  // The picture itself takes no focus (Chromium would give it one): its marks do.
  const picture = svg('svg', {viewBox: `0 0 ${width} ${height}`, width, height, role: 'group', tabindex: -1,
                              'aria-label': 'Map of the first megabyte and the HMA, one mark per non-null vector'});
  // The region bands behind the marks, then the row labels.
  const band = (start, end, region) => {
    for (let row = Math.floor(start / 65536); row * 65536 < end; ++row) {
      const a = Math.max(start, row * 65536), b = Math.min(end, (row + 1) * 65536);
      picture.append(svg('rect', {class: 'band ' + region, x: markPlace(a).x, y: g.top + row * g.rowHeight,
                                  width: (b - a) / g.bytesPerUnit, height: g.rowHeight - 4}));
    }
  };
  band(0, 0xA0000, 'low');
  band(0xA0000, 0xF0000, 'upper');
  for (const r of roms) band(r.start, r.end, 'option');
  band(0xF0000, 0x100000, 'bios');
  band(0x100000, 0x10FFF0, 'hma');
  const colours = view.colours;
  const colourOf = (owner) => {
    if (!colours.has(owner)) colours.set(owner, OwnerColours[colours.size % OwnerColours.length]);
    return colours.get(owner);
  };
  // The memory blocks as bands named by their owners, over the regions.
  for (const b of owners ? owners.blocks : []) {
    const colour = colourOf(b.owner);
    for (let row = Math.floor(b.start / 65536); row * 65536 < b.end; ++row) {
      const a = Math.max(b.start, row * 65536), e = Math.min(b.end, (row + 1) * 65536);
      const x = markPlace(a).x, y = g.top + row * g.rowHeight + g.rowHeight - 8;
      const rect = svg('rect', {class: 'block', x, y, width: Math.max((e - a) / g.bytesPerUnit, 1), height: 4,
                                fill: colour, 'data-owner': b.owner, 'data-start': a, 'data-end': e});
      const title = svg('title');
      title.textContent = `memory block of ${b.owner}, ${hex(a, 5)}-${hex(e - 1, 5)}`;
      rect.append(title);
      picture.append(rect);
      if ((e - a) / g.bytesPerUnit >= 40) {
        const label = svg('text', {x: x + 2, y: y - 1, class: 'owner'});
        label.textContent = b.owner;
        picture.append(label);
      }
    }
  }
  for (let row = 0; row < g.rows; ++row) {
    const label = svg('text', {x: 4, y: g.top + row * g.rowHeight + 15, class: 'row'});
    label.textContent = row < 16 ? hex(row * 0x1000, 4) : 'HMA';
    picture.append(label);
  }
  const info = view.info;
  const stack = new Map();  // marks already at a place: the next goes a little lower
  table.forEach((v, n) => {
    if (v.segment === 0 && v.offset === 0) return;
    const linear = v.segment * 16 + v.offset;
    const region = regionOf(linear, roms);
    const place = markPlace(linear);
    const k = stack.get(linear) || 0;
    stack.set(linear, k + 1);
    const y = place.y + 6 + (k % 3) * 5;
    const known = owners && owners.vectors.get(n);
    const owner = known && known.owner;
    const text = `INT ${hex(n, 2)}h points to ${hex(v.segment, 4)}:${hex(v.offset, 4)}, ${Regions[region].name}` +
                 (owner ? `, owner ${owner}` : '') + (known && known.chain ? `: ${known.chain}` : '');
    const mark = svg('path', {d: shapePath(Regions[region].shape, place.x, y), class: 'mark ' + region,
                              tabindex: 0, role: 'img', 'aria-label': text, 'data-vector': hex(n, 2),
                              'data-linear': linear, 'data-region': region, 'data-x': place.x});
    if (owner) {
      mark.setAttribute('data-owner', owner);
      mark.style.fill = colourOf(owner);
    }
    const title = svg('title');
    title.textContent = text;
    mark.append(title);
    picture.append(mark);
  });
  // Pointing at a mark, or giving it the focus, marks its listing line; the
  // line stays marked while the mark has the focus or the pointer.
  const point = (mark, on) => {
    if (!mark) return;
    showLine(view.lines, parseInt(mark.dataset.vector, 16), on);
    if (on) info.textContent = mark.getAttribute('aria-label');
  };
  const markOf = (e) => e.target.closest && e.target.closest('.mark[data-vector]');
  picture.addEventListener('mouseover', (e) => point(markOf(e), true));
  picture.addEventListener('mouseout', (e) => point(markOf(e), document.activeElement === markOf(e)));
  picture.addEventListener('focusin', (e) => point(markOf(e), true));
  picture.addEventListener('focusout', (e) => point(markOf(e), markOf(e) && markOf(e).matches(':hover')));
  map.append(picture);
}

// The regions' shapes and the owners' colours, named.
function drawLegends(colours) {
  const legend = document.getElementById('legend');
  legend.replaceChildren();
  for (const [key, r] of Object.entries(Regions)) {
    const item = element('li');
    const icon = svg('svg', {width: 14, height: 14, 'aria-hidden': 'true'});
    icon.append(svg('path', {d: shapePath(r.shape, 7, 7), class: 'mark ' + key}));
    item.append(icon, ' ' + r.name);
    legend.append(item);
  }
  drawOwnerLegend(document.getElementById('owner-legend'), colours);
  document.getElementById('owner-key').hidden = colours.size === 0;
}

function drawOwnerLegend(ownerLegend, colours) {
  ownerLegend.replaceChildren();
  for (const [owner, colour] of colours) {
    const item = element('li', {'data-owner': owner});
    const icon = svg('svg', {width: 14, height: 14, 'aria-hidden': 'true'});
    icon.append(svg('rect', {x: 1, y: 1, width: 12, height: 12, fill: colour, stroke: '#000', class: 'swatch'}));
    item.append(icon, ' ' + owner);
    ownerLegend.append(item);
  }
}

// A listing, its text exactly, one element per line; a vector's line gets
// an id (prefix and number) for the map to point at.
function showListing(pre, bytes, prefix) {
  pre.replaceChildren();
  for (const line of latin1(bytes).split(/(?<=\n)/)) {
    const m = /^\$([0-9A-F]{2}) /.exec(line);
    pre.append(element('span', m ? {id: prefix + m[1]} : {}, line));
  }
}

// Shows a new source (its name, and the machine a table is read against)
// with nothing of the one before: no listing, download, map or message.
function showSource(sourceName, machineText) {
  for (const u of urls.splice(0)) URL.revokeObjectURL(u);
  document.getElementById('source').textContent = sourceName;
  document.getElementById('machine').textContent = machineText;
  document.getElementById('results').hidden = true;
  for (const id of ['messages', 'downloads', 'listing', 'owners', 'map', 'legend', 'owner-legend', 'pointed'])
    document.getElementById(id).replaceChildren();
}

// The most of one run's messages the page shows: an IVT file of bad lines
// can make hundreds of megabytes of them, more than a page should hold.
const MaxShownMessages = 1 << 20;

function messagesText(bytes) {
  if (bytes.length <= MaxShownMessages)
    return latin1(bytes);
  return latin1(bytes.subarray(0, MaxShownMessages)) +
         `\n… and ${bytes.length - MaxShownMessages} more bytes of messages, not shown here.\n`;
}

// What the status says of the run that ended a failed chain.
function failureStatus(step) {
  const run = `${step.program || 'vextool'} ${step.command}`.trim();
  if (step.code !== 0)
    return `VEXTOOL refused this input: ${run} ended with exit code ${step.code}; its own messages are below.`;
  return `VEXTOOL wrote no ${step.missing}: ${run} ended with exit code 0 before writing it; ` +
         'its own messages, below, say why.';
}

function showResult(result, sourceName, machineText) {
  showSource(sourceName, machineText);
  const messages = document.getElementById('messages');
  // Every run's own words, the listing's aside (it is shown below): the run
  // that ended a failed chain open, the others folded.
  const last = result.steps[result.steps.length - 1];
  for (const s of result.steps) {
    const ending = result.failed && s === last;
    if (!ending && s.code === 0 && (s.command.endsWith(' con') || s.program === 'vexmap')) continue;
    const block = element('details', {class: s.code === 0 && !s.missing ? 'step' : 'step failed'});
    block.open = ending || s.code !== 0;
    const program = s.program || 'vextool';
    block.append(element('summary', {}, `${program} ${s.command}`.trim() + ` (exit code ${s.code}` +
                                        (s.missing ? `, no ${s.missing} written)` : ')')));
    block.append(element('pre', {class: 'output'}, messagesText(s.stdout)));
    messages.append(block);
  }
  document.getElementById('status').textContent = result.failed ? failureStatus(last) : `Listed ${sourceName}.`;
  if (result.failed) return;
  document.getElementById('results').hidden = false;
  showListing(document.getElementById('listing'), result.listing, 'line-');
  const list = document.getElementById('downloads');
  for (const format of Formats)
    if (result.downloads[format])
      list.append(downloadItem(format, result.stem + '.' + format, result.downloads[format], ''));
  showListing(document.getElementById('owners'), result.owners || new Uint8Array(0), 'owner-line-');
  document.getElementById('owners-section').hidden = !result.owners;
  if (result.owners)
    list.append(downloadItem('OWNERS', result.stem + '-OWNERS.TXT', result.owners, "VEXMAP's owner listing, "));
  const colours = new Map();
  drawMap({map: document.getElementById('map'), info: document.getElementById('pointed'),
           lines: ['line-', 'owner-line-'], colours}, result.table, result.memory,
          result.owners ? parseOwners(result.owners) : null);
  drawLegends(colours);
}

// A download link (id download-KEY) for bytes, as a file of that name.
function downloadItem(key, name, bytes, what) {
  const url = URL.createObjectURL(new Blob([bytes], {type: 'application/octet-stream'}));
  urls.push(url);
  const item = element('li');
  item.append(element('a', {href: url, download: name, id: 'download-' + key}, name), ` (${what}${bytes.length} bytes)`);
  return item;
}

// The last two sources shown, old first ({source, label}): the comparison's.
let pair = [];
let comparisons = 0;  // a comparison that a later one overtook shows nothing

async function remember(source, label) {
  pair = [...pair, {source, label}].slice(-2);
  await showComparison();
}

// VEXMAP's comparison of the pair, its undo file and the two maps side by side.
async function showComparison() {
  const section = document.getElementById('compare-section');
  section.hidden = pair.length < 2;
  if (pair.length < 2) return;
  const [older, newer] = pair;
  document.getElementById('old-source').textContent = older.label;
  document.getElementById('new-source').textContent = newer.label;
  const turn = ++comparisons;
  let r;
  try {
    r = await compare(VextoolModule, older.source, newer.source);
  } catch (e) {
    r = {refused: e.message};
  }
  if (turn !== comparisons) return;
  const note = document.getElementById('compare-note');
  const list = document.getElementById('compare-downloads');
  list.replaceChildren();
  showListing(document.getElementById('diff'), r.diff || new Uint8Array(0), 'diff-line-');
  document.getElementById('compare-maps').hidden = !!(r.refused || r.failed);
  if (r.refused) {
    note.textContent = `These two cannot be compared: ${r.refused}.`;
    return;
  }
  note.textContent = `vexmap ${r.command}` + (r.failed ? ` failed (exit code ${r.code}): its message is below.` : '');
  if (r.failed) return;
  if (r.undo)
    list.append(downloadItem('UNDO', UndoName, r.undo, `vexmap ${r.command} ${UndoName}, `));
  else
    list.append(element('li', {}, `No undo file: ${latin1(r.undoOutput)}`));
  const colours = new Map();
  for (const [side, id] of [[older, 'map-old'], [newer, 'map-new']]) {
    const result = side.source.result;
    drawMap({map: document.getElementById(id), info: document.getElementById('compare-pointed'),
             lines: ['diff-line-'], colours}, result.table, result.memory,
            result.owners ? parseOwners(result.owners) : null);
  }
  drawOwnerLegend(document.getElementById('compare-owner-legend'), colours);
}

// Where tables go after a source that failed: to the machine before it.
const stillReadAgainst = () => `Tables are still read against ${lastMachine ? lastMachine.name : 'the built-in simulated PC'}.`;

async function takeFile(file) {
  const status = document.getElementById('status');
  status.textContent = `Reading ${file.name}…`;
  let label = `the file ${file.name}`;
  try {
    const ext = file.name.toUpperCase().replace(/^.*\./, '.');
    if (ext === '.DAT' || ext === '.IVT') {
      const name = dosName(file.name, 'TABLE' + ext);
      label = `the table ${file.name} (as ${name})`;
      const source = await readTable(name, file);
      const machineText = lastMachine ? `read against the machine ${lastMachine.name}`
                                      : 'read against the built-in simulated PC (no machine dropped yet)';
      const result = await convert(VextoolModule, lastMachine, source);
      showResult(result, label, machineText);
      if (!result.failed)
        await remember(shownSource(lastMachine, source, result), `${label}, ${machineText}`);
    } else {
      label = `the machine ${file.name}`;
      const machine = await readMachine(VextoolModule, file.name, file);
      const result = await convert(VextoolModule, machine, null);
      if (!result.failed) lastMachine = machine;
      showResult(result, label, result.failed ? stillReadAgainst() : 'Tables dropped from now on are read against this machine.');
      if (!result.failed)
        await remember(shownSource(machine, null, result), label);
    }
  } catch (e) {
    showSource(label, stillReadAgainst());
    status.textContent = `${file.name} could not be read: ${e.message}`;
  }
}

// Runs work with the page marked busy (data-busy) until it has ended.
async function busy(work) {
  document.body.dataset.busy = 'yes';
  try {
    await work();
  } finally {
    delete document.body.dataset.busy;
  }
}

async function takeFiles(files) {
  await busy(async () => {
    for (const file of files) await takeFile(file);
  });
}

function start() {
  const picker = document.getElementById('picker');
  picker.addEventListener('change', () => takeFiles(Array.from(picker.files)).then(() => { picker.value = ''; }));
  const zone = document.getElementById('drop');
  zone.addEventListener('dragover', (e) => { e.preventDefault(); zone.classList.add('over'); });
  zone.addEventListener('dragleave', () => zone.classList.remove('over'));
  zone.addEventListener('drop', (e) => {
    e.preventDefault();
    zone.classList.remove('over');
    takeFiles(Array.from(e.dataTransfer.files));
  });
  // Dropping beside the zone must not make the browser open the file instead.
  window.addEventListener('dragover', (e) => e.preventDefault());
  window.addEventListener('drop', (e) => e.preventDefault());
  document.getElementById('simulated').addEventListener('click', () => busy(async () => {
    lastMachine = null;
    const result = await convert(VextoolModule, null, null);
    showResult(result, 'the built-in simulated PC', 'Tables dropped from now on are read against the built-in simulated PC.');
    if (!result.failed)
      await remember(shownSource(null, null, result), 'the built-in simulated PC');
  }));
  document.getElementById('swap').addEventListener('click', () => busy(() => {
    pair.reverse();
    return showComparison();
  }));
  document.getElementById('status').textContent = 'Ready: pick or drop a dump or a table.';
  document.body.dataset.ready = 'yes';
}

if (typeof document !== 'undefined')
  start();
