// The page's figures for docs/performance.md, in Debian's headless Chromium on 127.0.0.1:
// load to the title, what the page downloads (as served and compressed), the renderer
// process's CPU while the title waits and in play against a bare page that draws a 320 x 200
// canvas at the same frame rate (with an AudioContext where the game's page has one), the first
// frame with anything in it against the bare page's first canvas in the same browsers (on a first
// visit and on a return visit), and key-to-frame latency in the story menu.
//
//   scripts/web build && scripts/web-test-deps && node tests/web/measure.mjs [--dist build-web/dist] [--seconds 10] [--loads-only] [--runs 6] [--trace]
//
// --seconds: how long each CPU share is taken over; --loads-only: the loads' figures and no more;
// --runs: how many new browsers load the two pages (each a first and a return visit); --trace:
// besides, where the game's page's main thread spends its time before the first frame (below).
//
// Not a test: the figures depend on the machine and how busy it is.
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const argv = process.argv.slice(2);
const dist = argv.includes("--dist") ? argv[argv.indexOf("--dist") + 1]
                                      : path.join(here, "../../build-web/dist");
const puppeteer = (await import(path.join(here, "node_modules/puppeteer-core/lib/esm/puppeteer/puppeteer-core.js"))).default;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (a) => { const s = [...a].sort((x, y) => x - y), h = Math.floor(s.length / 2); return s.length % 2 ? s[h] : (s[h - 1] + s[h]) / 2; };
const pct = (a, p) => { const s = [...a].sort((x, y) => x - y); return s[Math.min(s.length - 1, Math.floor(s.length * p))]; };

const work = fs.mkdtempSync(path.join(os.tmpdir(), "kv-measure-"));
const site = path.join(work, "site");
fs.cpSync(dist, site, { recursive: true });
// The yardstick: a page that draws a changing 320 x 200 picture on a canvas scaled as the
// game's is, `fps` times a second, and does nothing else; with `audio=1` it also plays sound as
// the game's page does, from the first key on: an AudioContext with the game's speaker worklet,
// given a thirtieth of a second of (silent) samples every thirtieth of a second. `firstCanvas`
// is when its first picture was drawn (since the page began to load).
fs.writeFileSync(path.join(site, "bare.html"), `<!doctype html><html><body style="margin:0;background:#000">
<canvas id="c" tabindex="0" width="320" height="200" style="position:absolute;left:0;top:0;width:960px;height:720px;image-rendering:pixelated"></canvas>
<script>
const q = new URLSearchParams(location.search);
const fps = Number(q.get("fps")) || 60;
const ctx = document.getElementById("c").getContext("2d", { alpha: false });
const img = new ImageData(320, 200); let n = 0, last = 0, lastSound = 0;
let audio = null, node = null;
window.firstCanvas = 0;
if (q.get("audio") === "1") addEventListener("keydown", () => {
  if (audio) return;
  audio = new AudioContext();
  audio.audioWorklet.addModule("speaker-worklet.js").then(() => {
    node = new AudioWorkletNode(audio, "speaker", { numberOfInputs: 0, outputChannelCount: [1] });
    node.connect(audio.destination);
  });
  if (audio.state === "suspended") audio.resume();
});
function draw(t) {
  if (t - last >= 1000 / fps - 2) {
    last = t; ++n;
    for (let i = 0; i < img.data.length; i += 4) { img.data[i] = (i + n) & 255; img.data[i + 3] = 255; }
    ctx.putImageData(img, 0, 0);
    if (!window.firstCanvas) window.firstCanvas = performance.now();
  }
  if (node && t - lastSound >= 1000 / 30) {
    lastSound = t;
    const samples = new Float32Array(Math.round(audio.sampleRate / 30));
    node.port.postMessage(samples, [samples.buffer]);
  }
  requestAnimationFrame(draw);
}
requestAnimationFrame(draw);
</script></body></html>`);

const server = spawn("python3", ["-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", site], { stdio: ["ignore", "pipe", "pipe"] });
const port = await new Promise((resolve) => {
  let said = "";
  const look = (c) => { said += c; const m = said.match(/port (\d+)/); if (m) resolve(Number(m[1])); };
  server.stdout.on("data", look);
  server.stderr.on("data", look);
});
const url = `http://127.0.0.1:${port}/`;

// The browser's own pages are kept out of the way as puppeteer's newer releases keep them: a new
// headless browser would otherwise build its address bar's popup (a page of its own, some 50 ms of
// a core) while the first page loads, on the same cores.
const flags = ["--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run", "--disable-gpu"];
if (!process.env.KV_OMNIBOX) flags.push("--disable-features=WebUIOmniboxPopup,WebUIOmniboxAimPopup");
if (process.getuid() === 0) flags.push("--no-sandbox");
let profiles = 0;
// A new browser with a new profile, or with `profile` (one a browser used before, closed).
async function launch(profile) {
  const dir = profile || path.join(work, "profile" + ++profiles);
  const browser = await puppeteer.launch({ executablePath: "/usr/bin/chromium", headless: true, args: flags, userDataDir: dir });
  browser.profile = dir;
  return browser;
}

// The CPU time (user + system, in seconds) of each of the browser's renderer processes, by pid.
function rendererSeconds(browserPid) {
  const tck = 100;
  const times = new Map();
  for (const d of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const cmd = fs.readFileSync(`/proc/${d}/cmdline`, "utf8");
      if (!cmd.includes("--type=renderer")) continue;
      const stat = fs.readFileSync(`/proc/${d}/stat`, "utf8").split(") ")[1].split(" ");
      // A renderer of this browser: its parent chain leads to the browser (zygotes between).
      let p = Number(stat[1]), mine = false;
      for (let i = 0; i < 5 && p > 1; ++i) {
        if (p === browserPid) { mine = true; break; }
        p = Number(fs.readFileSync(`/proc/${p}/stat`, "utf8").split(") ")[1].split(" ")[1]);
      }
      if (mine) times.set(d, (Number(stat[11]) + Number(stat[12])) / tck);
    } catch (e) { /* gone meanwhile */ }
  }
  return times;
}
// What the renderers spent over `seconds`, per cent of one core: each process's own time since
// the start (all of it for one begun meanwhile). A renderer that ends meanwhile (a page closed
// just before) takes its time along and counts for nothing.
async function cpuOver(browser, seconds) {
  const a = rendererSeconds(browser.process().pid);
  await sleep(seconds * 1000);
  let spent = 0;
  for (const [pid, t] of rendererSeconds(browser.process().pid)) spent += t - (a.get(pid) || 0);
  return (100 * spent) / seconds;
}

async function newPage(browser) {
  const pages = await browser.pages();
  const page = await browser.newPage();
  for (const p of pages) await p.close();
  await page.setViewport({ width: 960, height: 800 });
  return page;
}

// ---- size -------------------------------------------------------------------------------------
const sizes = [];
for (const f of fs.readdirSync(dist).sort()) {
  const b = fs.readFileSync(path.join(dist, f));
  sizes.push({ f, raw: b.length, gzip: zlib.gzipSync(b, { level: 9 }).length,
               br: zlib.brotliCompressSync(b, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11 } }).length });
}
const sum = (k) => sizes.reduce((t, s) => t + s[k], 0);
console.log("file sizes (bytes: as served, gzip -9, brotli 11):");
for (const s of sizes) console.log(`  ${s.f.padEnd(20)} ${String(s.raw).padStart(8)} ${String(s.gzip).padStart(8)} ${String(s.br).padStart(8)}`);
console.log(`  ${"all".padEnd(20)} ${String(sum("raw")).padStart(8)} ${String(sum("gzip")).padStart(8)} ${String(sum("br")).padStart(8)}`);

// ---- load to the title ------------------------------------------------------------------
// Each run is a new browser with a new profile (nothing cached), which loads the game's page and
// the bare page, one after the other: the first page a new browser loads pays for what the
// browser sets up on its first load, so the two take turns at going first. Then the return
// visit: once the game's page has its service worker and has stored the game directory, the
// browser is closed and opened again on the same profile (its HTTP cache, storage and service
// worker as a returning player finds them), and both pages are loaded a second time, in the
// same turns.
const visits = { first: { loads: [], firsts: [], bareFirsts: [], marks: [] }, again: { loads: [], firsts: [], bareFirsts: [], marks: [] } };
const runs = argv.includes("--runs") ? Number(argv[argv.indexOf("--runs") + 1]) : 6;
let transferred = 0, transferredAgain = 0;
async function gameFirst(browser, v, again) {
  const page = await newPage(browser);
  await page.goto(url);
  await page.waitForFunction(() => window.Module && Module.kv && Module.kv.timing.titleShown > 0, { timeout: 30000, polling: 20 });
  const t = await page.evaluate(() => ({
    title: Module.kv.timing.titleShown,
    first: Module.kv.timing.firstContent,
    bytes: performance.getEntriesByType("resource").reduce((s, r) => s + r.transferSize, 0) +
           performance.getEntriesByType("navigation")[0].transferSize,
    // The page's own marks on the way (index.html and page.js), and when the files it needs
    // were all in (as the network reports them).
    marks: Object.fromEntries([
      ...performance.getEntriesByType("mark").filter((m) => m.name.startsWith("kv:")).map((m) => [m.name.slice(3), m.startTime]),
      ...performance.getEntriesByType("resource").filter((r) => /\/(keldoravinth\.(js|wasm)|page\.(js|css)|boards|castle\.CGA)$/.test(r.name))
        .map((r) => [r.name.split("/").pop() + " in", r.responseEnd]),
    ]),
  }));
  v.loads.push(t.title);
  v.firsts.push(t.first);
  v.marks.push(t.marks);
  if (again) transferredAgain = t.bytes;
  else transferred = t.bytes;
  if (!again) {
    // What a returning player's browser holds: this build's files in the worker's cache, and
    // the game directory written once.
    await page.waitForFunction(() => navigator.serviceWorker && navigator.serviceWorker.controller &&
                                     Module.kv.storedFrom() > 0, { timeout: 30000, polling: 50 });
  }
}
async function bareFirst(browser, v) {
  const bp = await newPage(browser);
  await bp.goto(url + "bare.html?fps=60");
  await bp.waitForFunction(() => window.firstCanvas > 0, { timeout: 30000, polling: 20 });
  v.bareFirsts.push(await bp.evaluate(() => window.firstCanvas));
}
async function bothPages(browser, i, v, again) {
  if (i % 2 === 0) {
    await gameFirst(browser, v, again);
    await bareFirst(browser, v);
  } else {
    await bareFirst(browser, v);
    await gameFirst(browser, v, again);
  }
}
for (let i = 0; i < runs; ++i) {
  let browser = await launch();
  await bothPages(browser, i, visits.first, false);
  const profile = browser.profile;
  await browser.close();
  browser = await launch(profile);
  await bothPages(browser, i, visits.again, true);
  await browser.close();
}
const ms = (a) => a.map((x) => x.toFixed(0)).join(", ");
const turns = (a, first) => a.filter((_, i) => i % 2 === (first ? 0 : 1));
for (const [name, v] of [["first visit (a new profile)", visits.first], ["return visit (the same profile again)", visits.again]]) {
  console.log(`${name}:`);
  console.log(`  load to the first frame with anything but black in it: median ${median(v.firsts).toFixed(0)} ms (runs: ${ms(v.firsts)}; loaded first ${median(turns(v.firsts, true)).toFixed(0)}, second ${median(turns(v.firsts, false)).toFixed(0)})`);
  console.log(`  load to a bare page's first canvas, in the same runs: median ${median(v.bareFirsts).toFixed(0)} ms (runs: ${ms(v.bareFirsts)}; loaded first ${median(turns(v.bareFirsts, false)).toFixed(0)}, second ${median(turns(v.bareFirsts, true)).toFixed(0)}); the game's first frame ${(median(v.firsts) / median(v.bareFirsts)).toFixed(2)} times that`);
  console.log(`  load to the title shown whole: median ${median(v.loads).toFixed(0)} ms (runs: ${ms(v.loads)})`);
  // Each step's median time since the load began, in the order of those medians.
  const names = [...new Set(v.marks.flatMap((m) => Object.keys(m)))];
  const steps = names.map((n) => [n, median(v.marks.map((m) => m[n]).filter((x) => x !== undefined))]).sort((a, b) => a[1] - b[1]);
  console.log(`  on the way (median ms since the load began): ${steps.map(([n, t]) => `${n} ${t.toFixed(0)}`).join(", ")}`);
}
console.log(`bytes transferred: first visit ${transferred}, return visit ${transferredAgain}`);
// ---- the game's page's main thread on its way to the first frame, in a trace ----------------
// --trace: first visits of the game's page alone, each traced (Chromium's trace of the page's
// timeline, its user timing and its WebAssembly compiles; the trace slows the page down by about a
// third): the time the page's main thread spent on each kind of work before the first frame with
// anything in it, and of the game's run from its start to that frame the time spent compiling its
// code (the browser compiles each function when it is first called), medians.
if (argv.includes("--trace")) {
  const kinds = [];
  for (let i = 0; i < runs; ++i) {
    const browser = await launch();
    const page = await newPage(browser);
    const file = path.join(work, "trace.json");
    await page.tracing.start({ path: file, categories: ["toplevel", "devtools.timeline", "blink.user_timing", "v8.wasm"] });
    await page.goto(url);
    await page.waitForFunction(() => window.Module && Module.kv && Module.kv.timing.firstContent > 0, { timeout: 30000, polling: 20 });
    await page.tracing.stop();
    await browser.close();
    const events = JSON.parse(fs.readFileSync(file, "utf8")).traceEvents;
    const mark = (name) => events.find((e) => e.name === "kv:" + name);
    const head = mark("head"), main = mark("main"), first = mark("first-content");
    const thread = (e) => e.pid === head.pid && e.tid === head.tid;
    const start = Math.max(...events.filter((e) => e.name === "navigationStart" && thread(e) && e.ts <= head.ts).map((e) => e.ts));
    const k = { "load to the first frame": (first.ts - start) / 1000, "the game's start to its first frame": (first.ts - main.ts) / 1000 };
    const add = (name, us) => { k[name] = (k[name] || 0) + us / 1000; };
    // Each piece of work counted once, as the innermost of these kinds that holds it: a script
    // run by the parser is the script's, not the parser's, and a layout a script forces is the
    // script's.
    const style = ["UpdateLayoutTree", "Layout", "PrePaint", "Paint", "Layerize", "Commit"];
    const tasks = events.filter((e) => thread(e) && e.ph === "X" && e.ts >= start && e.ts < first.ts).sort((a, b) => a.ts - b.ts || b.dur - a.dur);
    const open = [];  // the kinds' events holding the one looked at
    let taskEnd = 0;  // the end of the last of the thread's tasks counted
    for (const e of tasks) {
      while (open.length && open[open.length - 1].ts + open[open.length - 1].dur <= e.ts) open.pop();
      if (e.name === "wasm.CompileLazy" && e.ts >= main.ts) add("compiling the game's code in its run", e.dur);
      if (e.name === "ThreadControllerImpl::RunTask" && e.ts >= taskEnd && e.ts + e.dur <= main.ts) {
        add("busy before the game's start", e.dur);
        taskEnd = e.ts + e.dur;
      }
      const kind = e.name === "EvaluateScript" ? "evaluating " + ((((e.args || {}).data || {}).url || "").split("/").pop() || "index.html's own scripts")
        : e.name === "ParseHTML" ? "reading the page" : style.includes(e.name) ? "style, layout and paint"
        : ["wasm.OnBytesReceived", "wasm.FinishStreaming"].includes(e.name) ? "taking in the game's code as it comes" : "";
      if (!kind || open.some((o) => o.kind !== "reading the page")) continue;
      const holder = open[open.length - 1];
      if (holder) add(holder.kind, -e.dur);  // the parser's time less the scripts and styles it ran
      add(kind, e.dur);
      open.push({ ts: e.ts, dur: e.dur, kind });
    }
    kinds.push(k);
  }
  for (const k of kinds) {
    k["the rest of it (the browser's messages: files, storage, timers)"] = k["busy before the game's start"] -
      Object.entries(k).filter(([n]) => /^(evaluating|reading|style|taking)/.test(n)).reduce((t, [, v]) => t + v, 0);
  }
  const names = [...new Set(kinds.flatMap((k) => Object.keys(k)))];
  console.log(`the game's page's main thread on its way to its first frame, traced (${runs} first visits, medians):`);
  for (const n of names) console.log(`  ${n}: ${median(kinds.map((k) => k[n] || 0)).toFixed(1)} ms`);
}
if (argv.includes("--loads-only")) {
  server.kill();
  fs.rmSync(work, { recursive: true, force: true });
  process.exit(0);
}

// ---- CPU ------------------------------------------------------------------------------------
const browser = await launch();
async function gamePage(keys, silent) {
  const page = await newPage(browser);
  if (silent) await page.evaluateOnNewDocument(() => { window.AudioContext = undefined; window.webkitAudioContext = undefined; });
  await page.goto(url);
  await page.waitForFunction(() => window.Module && Module.kv && Module.kv.timing.titleShown > 0, { timeout: 30000 });
  await page.focus("#canvas");
  for (const [k, ms] of keys) { await page.keyboard.press(k); await sleep(ms); }
  return page;
}
// The frames a second, and the rows of the 200 each frame gave the canvas.
async function framesPerSecond(page, seconds) {
  const shown = () => page.evaluate(() => [Module.kv.timing.frames, Module.kv.timing.rows]);
  const a = await shown();
  const cpu = await cpuOver(browser, seconds);
  const b = await shown();
  return { cpu, fps: (b[0] - a[0]) / seconds, rows: typeof b[1] === "number" ? (b[1] - a[1]) / (b[0] - a[0]) : NaN };
}
const seconds = argv.includes("--seconds") ? Number(argv[argv.indexOf("--seconds") + 1]) : 10;
let page = await gamePage([]);
await sleep(2000);
const title = await framesPerSecond(page, seconds);
await page.close();
page = await gamePage([["Enter", 700], ["ArrowDown", 300], ["Enter", 1200], ["Space", 900], ["Space", 2000]]);
const play = await framesPerSecond(page, seconds);
await page.close();
page = await gamePage([["Enter", 700], ["ArrowDown", 300], ["Enter", 1200], ["Space", 900], ["Space", 2000]], true);
const playSilent = await framesPerSecond(page, seconds);

// ---- key to frame, in the story menu (a still screen: the frame after a key is the key's) ---
await page.close();
page = await gamePage([["Enter", 700], ["ArrowDown", 300], ["Enter", 1500]]);
await page.evaluate(() => { Module.kv.timing.keyToFrame.length = 0; });
for (let i = 0; i < 30; ++i) { await page.keyboard.press(i % 2 ? "ArrowUp" : "ArrowDown"); await sleep(300); }
const lat = await page.evaluate(() => Module.kv.timing.keyToFrame.slice());
await page.close();

async function bare(fps, audio) {
  const p = await newPage(browser);
  await p.goto(url + "bare.html?fps=" + fps + (audio ? "&audio=1" : ""));
  if (audio) {
    await p.focus("#c");
    await p.keyboard.press("Space");
  }
  await sleep(2000);
  const cpu = await cpuOver(browser, seconds);
  await p.close();
  return cpu;
}
// The title is measured before any key, so without sound, as the game's page has none yet.
const bareTitle = await bare(Math.max(1, Math.round(title.fps)), false);
const barePlay = await bare(Math.max(1, Math.round(play.fps)), true);
const barePlaySilent = await bare(Math.max(1, Math.round(playSilent.fps)), false);
const bare60 = await bare(60, false);
const blank = await (async () => { const p = await newPage(browser); await p.goto("about:blank"); await sleep(1000); const c = await cpuOver(browser, seconds); await p.close(); return c; })();
await browser.close();
server.kill();
fs.rmSync(work, { recursive: true, force: true });

console.log(`renderer CPU, per cent of one core over ${seconds} s:`);
const rows = (r) => (Number.isFinite(r.rows) ? `, ${r.rows.toFixed(0)} of the 200 rows a frame` : "");
console.log(`  title:  game ${title.cpu.toFixed(1)} (${title.fps.toFixed(1)} frames a second${rows(title)}), bare page at that rate ${bareTitle.toFixed(1)}`);
console.log(`  play:   game ${play.cpu.toFixed(1)} (${play.fps.toFixed(1)} frames a second${rows(play)}), bare page at that rate with its AudioContext ${barePlay.toFixed(1)}`);
console.log(`  play without sound (no AudioContext): game ${playSilent.cpu.toFixed(1)} (${playSilent.fps.toFixed(1)} frames a second${rows(playSilent)}), bare page at that rate without one ${barePlaySilent.toFixed(1)}`);
console.log(`  bare page at 60 frames a second ${bare60.toFixed(1)}; about:blank ${blank.toFixed(1)}`);
console.log(`key to frame in the story menu (keydown to the frame drawn, ${lat.length} keys): median ${median(lat).toFixed(1)} ms, 90th per cent ${pct(lat, 0.9).toFixed(1)} ms, most ${Math.max(...lat).toFixed(1)} ms`);
