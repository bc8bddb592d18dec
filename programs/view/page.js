"use strict";
const H = {{header}};
const DATA = "{{record}}";
const $ = (id) => document.getElementById(id);
const size = H.coresize, nw = H.warriors, nsl = H.slot_warrior.length;
const cols = H.columns, rows = Math.ceil(size / cols), px = H.cell_pixels;

function rgb(hex) { return [parseInt(hex.slice(1, 3), 16), parseInt(hex.slice(3, 5), 16), parseInt(hex.slice(5, 7), 16)]; }
const empty = rgb(H.empty_colour);
const owned = H.colours.map(rgb), busy = H.process_colours.map(rgb);
function hex(c) { return "#" + c.map((v) => v.toString(16).padStart(2, "0")).join(""); }

// The model: the core, who wrote each cell last, and every slot's queue.
const core = new Uint16Array(3 * size), owner = new Uint8Array(size);
const qcap = H.maxprocs + 1;
const queues = [];
for (let k = 0; k < nsl; ++k) queues.push({ a: new Uint16Array(qcap), head: 0, len: 0 });
let cycle = 0, wi = 0, si = 0;
let steps = 0, kinds, pcs, nexts, spawns, wcount, wstart, writes, initial, initialOwner;

function reset() {
  core.set(initial);
  owner.set(initialOwner);
  for (let k = 0; k < nsl; ++k) { const q = queues[k]; q.head = 0; q.len = 1; q.a[0] = H.starts[k]; }
  cycle = 0; wi = 0; si = 0;
}
function push(q, v) { q.a[(q.head + q.len) % qcap] = v; ++q.len; }
function apply() {
  const sk = kinds[cycle], slot = sk >> 2, kind = sk & 3, q = queues[slot];
  const pc = q.a[q.head]; q.head = (q.head + 1) % qcap; --q.len;
  if (kind !== 3) push(q, nexts[cycle]);
  if (kind === 1) push(q, spawns[si]);
  if (kind === 1 || kind === 2) ++si;
  const w = H.slot_warrior[slot] + 1;
  for (let e = wstart[cycle + 1]; wi < e; ++wi) {
    const o = 4 * wi, addr = (pc + writes[o]) % size;
    core[3 * addr] = writes[o + 1]; core[3 * addr + 1] = writes[o + 2]; core[3 * addr + 2] = writes[o + 3];
    owner[addr] = w;
  }
  ++cycle;
}
function seek(c) {
  c = Math.max(0, Math.min(steps, c | 0));
  if (c < cycle) reset();
  while (cycle < c) apply();
}
function counts() {
  const n = new Array(nw).fill(0);
  for (let k = 0; k < nsl; ++k) n[H.slot_warrior[k]] += queues[k].len;
  return n;
}

// The load-file notation of a cell.
function field(v) { return v > size / 2 ? String(v - size) : String(v); }
function text(addr) {
  const p = core[3 * addr], op = (p >> 9) & 31, mod = (p >> 6) & 7;
  return H.opcodes[op < H.opcodes.length ? op : {{nop_opcode}}] + "." + H.modifiers[mod < 7 ? mod : 0] + " " +
    H.modes[p & 7] + field(core[3 * addr + 1]) + ", " + H.modes[(p >> 3) & 7] + field(core[3 * addr + 2]);
}

const canvas = $("core"), ctx = canvas.getContext("2d");
canvas.width = cols * px; canvas.height = rows * px;
const small = document.createElement("canvas");
small.width = cols; small.height = rows;
const sctx = small.getContext("2d"), image = sctx.createImageData(cols, rows);
function colourOf(addr) { return owner[addr] ? owned[owner[addr] - 1] : empty; }
function draw() {
  const d = image.data;
  for (let a = 0; a < size; ++a) { const c = colourOf(a), o = 4 * a; d[o] = c[0]; d[o + 1] = c[1]; d[o + 2] = c[2]; d[o + 3] = 255; }
  for (let k = 0; k < nsl; ++k) {
    const q = queues[k], c = busy[H.slot_warrior[k]];
    for (let i = 0; i < q.len; ++i) { const o = 4 * q.a[(q.head + i) % qcap]; d[o] = c[0]; d[o + 1] = c[1]; d[o + 2] = c[2]; }
  }
  sctx.putImageData(image, 0, 0);
  ctx.imageSmoothingEnabled = false;
  ctx.drawImage(small, 0, 0, cols * px, rows * px);
  const n = counts();
  $("cycle").textContent = "cycle " + cycle + " / " + steps + "   processes " + n.join(" : ");
  $("slider").value = cycle;
  for (let w = 0; w < nw; ++w) $("procs" + w).textContent = n[w] + (n[w] === 1 ? " process" : " processes");
  drawPlot();
  if (hoverAt >= 0) showHover(hoverAt);
}

// The process counts over the round, sampled once the record is read.
const plot = $("plot"), pctx = plot.getContext("2d");
plot.width = cols * px;
let samples = null;
function sampleCounts() {
  const m = Math.min(steps + 1, plot.width), at = cycle;
  samples = [];
  reset();
  let max = 1;
  for (let i = 0; i < m; ++i) {
    seek(Math.round(i * steps / Math.max(m - 1, 1)));
    const n = counts(); samples.push(n); max = Math.max(max, ...n);
  }
  samples.max = max;
  seek(at);
}
function drawPlot() {
  pctx.fillStyle = "#181818"; pctx.fillRect(0, 0, plot.width, plot.height);
  if (!samples) return;
  const h = plot.height - 4, m = samples.length;
  for (let w = 0; w < nw; ++w) {
    pctx.strokeStyle = H.colours[w]; pctx.beginPath();
    for (let i = 0; i < m; ++i) {
      const x = i * (plot.width - 1) / Math.max(m - 1, 1), y = 2 + h - h * samples[i][w] / samples.max;
      if (i) pctx.lineTo(x, y); else pctx.moveTo(x, y);
    }
    pctx.stroke();
  }
  const x = steps ? cycle * (plot.width - 1) / steps : 0;
  pctx.strokeStyle = "#ddd"; pctx.beginPath(); pctx.moveTo(x, 0); pctx.lineTo(x, plot.height); pctx.stroke();
  pctx.fillStyle = "#aaa"; pctx.fillText("max " + samples.max, 4, 11);
}

let hoverAt = -1;
function showHover(a) {
  const w = owner[a];
  $("hover").textContent = "cell " + a + ": " + text(a) + (w ? "   written by " + H.names[w - 1] : "");
}
canvas.addEventListener("mousemove", (e) => {
  const r = canvas.getBoundingClientRect();
  const x = Math.floor((e.clientX - r.left) / px), y = Math.floor((e.clientY - r.top) / px), a = y * cols + x;
  hoverAt = x >= 0 && x < cols && a >= 0 && a < size ? a : -1;
  if (hoverAt >= 0) showHover(hoverAt);
});
canvas.addEventListener("mouseleave", () => { hoverAt = -1; $("hover").innerHTML = "&nbsp;"; });

let playing = false, speed = 100;
function setPlaying(p) { playing = p; $("play").textContent = p ? "pause" : "play"; if (p) requestAnimationFrame(tick); }
function tick() {
  if (!playing) return;
  seek(cycle + speed); draw();
  if (cycle >= steps) setPlaying(false); else requestAnimationFrame(tick);
}
function go(c) { seek(c); draw(); }
$("play").onclick = () => setPlaying(!playing && cycle < steps);
$("step").onclick = () => go(cycle + 1);
$("back").onclick = () => go(cycle - 1);
$("speed").onchange = (e) => { speed = +e.target.value; };
$("slider").oninput = (e) => go(+e.target.value);
document.addEventListener("keydown", (e) => {
  if (e.target.tagName === "SELECT") return;
  const by = e.shiftKey ? 100 : 1;
  if (e.key === " ") { e.preventDefault(); $("play").click(); }
  else if (e.key === "ArrowRight") { e.preventDefault(); go(cycle + by); }
  else if (e.key === "ArrowLeft") { e.preventDefault(); go(cycle - by); }
  else if (e.key === "Home") go(0);
  else if (e.key === "End") go(steps);
});

function esc(s) { const d = document.createElement("span"); d.textContent = s; return d.innerHTML; }
$("title").textContent = "Round " + H.round + ": " + H.names.join(" vs ");
$("warriors").innerHTML = H.names.map((n, w) =>
  '<span class="w"><span class="sw" style="background:' + H.colours[w] + '"></span><b>' + esc(n) + "</b> by " +
  esc(H.authors[w]) + ' &mdash; <span id="procs' + w + '">1 process</span></span>').join("");
$("outcome").textContent = H.outcome;
if (H.capped) $("note").textContent = "Only the first " + H.recorded + " cycles were recorded; the round went on to its end.";

// The record: base64 of the deflated columns, each a run of 16-bit numbers.
async function load() {
  const bin = atob(DATA), bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; ++i) bytes[i] = bin.charCodeAt(i);
  const raw = await new Response(new Blob([bytes]).stream().pipeThrough(new DecompressionStream("deflate"))).arrayBuffer();
  const all = new Uint16Array(raw);
  let at = 0;
  const take = (n) => { const v = all.subarray(at, at + n); at += n; return v; };
  initial = take(3 * size);
  initialOwner = Uint8Array.from(take(size));
  steps = H.recorded;
  kinds = take(steps);
  const dpc = take(steps), dnext = take(steps), nspawn = H.spawns;
  const dspawn = take(nspawn);
  wcount = take(steps);
  writes = take(4 * H.writes);
  pcs = new Uint16Array(steps); nexts = new Uint16Array(steps); spawns = new Uint16Array(nspawn);
  wstart = new Uint32Array(steps + 1);
  const last = H.starts.slice();
  for (let i = 0, s = 0; i < steps; ++i) {
    const slot = kinds[i] >> 2, kind = kinds[i] & 3;
    const pc = (last[slot] + dpc[i]) % size;
    pcs[i] = pc; last[slot] = pc;
    nexts[i] = (pc + dnext[i]) % size;
    if (kind === 1 || kind === 2) { spawns[s] = (pc + dspawn[s]) % size; ++s; }
    wstart[i + 1] = wstart[i] + wcount[i];
  }
  $("slider").max = steps;
  reset();
}

function holds(cell) {
  for (const q of queues) for (let i = 0; i < q.len; ++i) if (q.a[(q.head + i) % qcap] === cell) return true;
  return false;
}
function report() {
  const q = new URLSearchParams(location.hash.slice(1));
  if (!q.has("cycle")) return;
  const cell = +(q.get("cell") || 0);
  const x = (cell % cols) * px + (px >> 1), y = Math.floor(cell / cols) * px + (px >> 1);
  const p = ctx.getImageData(x, y, 1, 1).data;
  $("state").textContent = JSON.stringify({
    cycle: cycle, processes: counts(),
    cell: { address: cell, owner: owner[cell] - 1, colour: hex(colourOf(cell)), process: holds(cell),
            pixel: hex([p[0], p[1], p[2]]), text: text(cell) },
    first_picture_ms: Math.round(firstPicture), ready_ms: Math.round(performance.now())
  });
  document.title = "ready";
}

let firstPicture = 0;
load().then(() => {
  const q = new URLSearchParams(location.hash.slice(1));
  seek(q.has("cycle") ? +q.get("cycle") : 0);
  draw();
  firstPicture = performance.now();
  setTimeout(() => { sampleCounts(); drawPlot(); report(); }, 0);
});
