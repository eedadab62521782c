// The web module in node, for web.node: runs each case of a plan (JSON) as
// the page runs it, with the page's own script, and writes what came out.
// Usage: node run_cases.js MODULE PAGE_SCRIPT PLAN OUT_DIR
// A case: {id, machine: {name, path} or null, program (vextool or vexmap),
// command, inputs: {NAME: path}}
// gives OUT_DIR/id/ code, stdout, files/NAME, memory and read (the bytes of
// the machine's file that were read); {id, machine, source: {name, path}}
// runs the page's whole chain for a source (read as the page reads a picked
// table) and gives OUT_DIR/id/ code (0 when it went through), downloads/FORMAT,
// steps (the commands, one a line) and source-read (the bytes of the source
// file that were read).
// {id, pair: [old, new]}, each side {machine, table: {name, path} or null}
// (a table read against the machine; a machine named twice is dropped once),
// compares the two as the page does and gives OUT_DIR/id/ code, diff, command
// and undo (when written), undo-code. A case whose script throws gives
// OUT_DIR/id/error, the message, and the next case runs.
// SPDX-License-Identifier: MIT
'use strict';
const fs = require('fs');
const path = require('path');

async function main([modulePath, pagePath, planPath, outDir]) {
  const factory = require(path.resolve(modulePath));
  const page = require(path.resolve(pagePath));
  const plan = JSON.parse(fs.readFileSync(planPath, 'utf8'));
  const dropped = new Map();
  const drop = async (m) => {
    if (!dropped.has(m.path))
      dropped.set(m.path, await page.readMachine(factory, m.name, await fs.openAsBlob(m.path)));
    return dropped.get(m.path);
  };
  const table = async (t) => page.readTable(t.name, await fs.openAsBlob(t.path));
  for (const c of plan) {
    const dir = path.join(outDir, c.id);
    fs.mkdirSync(dir, {recursive: true});
    try {
      await runCase(c, dir, factory, page, drop, table);
    } catch (e) {
      fs.writeFileSync(path.join(dir, 'error'), e && e.stack ? e.stack : String(e));
    }
  }
}

async function runCase(c, dir, factory, page, drop, table) {
  if (c.pair) {
    const sides = [];
    for (const side of c.pair) {
      const machine = side.machine ? await drop(side.machine) : null;
      const source = side.table && await table(side.table);
      sides.push(page.shownSource(machine, source, await page.convert(factory, machine, source)));
    }
    const r = await page.compare(factory, ...sides);
    for (const [name, value] of [['code', String(r.code)], ['diff', r.diff], ['command', r.command],
                                 ['undo-code', String(r.undoCode)], ['undo', r.undo]])
      if (value) fs.writeFileSync(path.join(dir, name), value);
    return;
  }
  let machine = null;
  if (c.machine) {
    machine = await page.readMachine(factory, c.machine.name, await fs.openAsBlob(c.machine.path));
    fs.writeFileSync(path.join(dir, 'read'), String(machine.pieces.reduce((n, p) => n + p.bytes.length, 0)));
  }
  if (c.source) {
    const source = c.source.name ? await table(c.source) : null;
    if (source)
      fs.writeFileSync(path.join(dir, 'source-read'), String(source.bytes.length));
    const r = await page.convert(factory, machine, source);
    fs.writeFileSync(path.join(dir, 'code'), r.failed ? '1' : '0');
    fs.writeFileSync(path.join(dir, 'steps'), r.steps.map((s) => s.command).join('\n'));
    fs.mkdirSync(path.join(dir, 'downloads'));
    for (const [format, bytes] of Object.entries(r.downloads))
      fs.writeFileSync(path.join(dir, 'downloads', format), bytes);
    if (r.owners)
      fs.writeFileSync(path.join(dir, 'downloads', 'OWNERS'), r.owners);
    if (!r.failed)
      fs.writeFileSync(path.join(dir, 'listing'), r.listing);
    return;
  }
  const inputs = {};
  for (const [name, file] of Object.entries(c.inputs || {}))
    inputs[name] = fs.readFileSync(file);
  const r = await page.runVextool(factory, machine, c.command, inputs, c.program);
  fs.writeFileSync(path.join(dir, 'code'), String(r.code));
  fs.writeFileSync(path.join(dir, 'stdout'), r.stdout);
  fs.writeFileSync(path.join(dir, 'memory'), r.memory);
  fs.mkdirSync(path.join(dir, 'files'));
  for (const [name, bytes] of Object.entries(r.files))
    fs.writeFileSync(path.join(dir, 'files', name), bytes);
}

main(process.argv.slice(2)).catch((e) => {
  console.error(e && e.stack ? e.stack : String(e));
  process.exit(1);
});
