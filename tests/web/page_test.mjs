// The game in its web page, in Debian's headless Chromium, against the headless runner.
//
//   node tests/web/page_test.mjs --dist build-web/dist --runner build/keldoravinth --scripts tests/web/scripts
//
// 1. For every key script in --scripts, the page's test run (?seed=N&keys=URL&dump=1) ends with
//    the same screen, pixel for pixel, and the same state dump, name for name, as
//    `keldoravinth --headless --seed N --keys FILE --screenshot --dump`. A script names its seed
//    in a line "# seed N", may name a stage to practise ("# practice N": the page's ?practice=N,
//    the runner's --practice N) and values its dump must hold: "# expect NAME=VALUE".
// 2. The live page: keys typed into the canvas reach the game (the story menu comes up as in
//    the runner), and the speaker's sound starts with the first key; ?practice=N is said on the
//    page (and refused out of range), and F7, F8 and the control set the game speed.
// 3. The game directory in the browser: a bad file of the player's (a stage with no picture or
//    no man, a 3 GB file) is refused with the reason and replaces nothing; a good one replaces
//    the game's, is still there after a reload, and the one it replaced can be put back; the
//    bundled files can be put back; the stage editor's save survives a reload; a full store is
//    said and the file stored once there is room; a second tab waits while the first plays.
// 4. A phone, upright and on its side: the controls beside the largest 4:3 game, a stage won by
//    taps alone. 5. An injected game controller. 6. Save states (F3, F4) and the rewind (F9),
//    with their notices over the picture, and states passed between the page and the runner.
// 7. A stage shared by a link, and the data tool's same text. 8. Offline play, and a new build
//    in a cache of its own.
//
// Exit status: 0 when every check passed, 1 when one failed, 77 (a skip) when Chromium or the
// test's node modules (scripts/web-test-deps) are not there.
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const args = Object.fromEntries(
  process.argv.slice(2).reduce((pairs, a, i, all) => (a.startsWith("--") ? [...pairs, [a.slice(2), all[i + 1]]] : pairs), []));
const chromium = process.env.KV_CHROMIUM || "/usr/bin/chromium";

function skip(why) {
  console.log("SKIPPED: " + why);
  process.exit(77);
}
function fail(why) {
  console.log("FAILED: " + why);
  process.exit(1);
}

if (!fs.existsSync(chromium)) skip(`no Chromium at ${chromium} (scripts/setup chromium installs Debian's)`);
let puppeteer;
try {
  puppeteer = (await import(path.join(here, "node_modules/puppeteer-core/lib/esm/puppeteer/puppeteer-core.js"))).default;
} catch (e) {
  if (spawnSync("npm", ["--version"]).status !== 0) skip("no npm to install puppeteer-core with");
  fail("puppeteer-core is not installed in tests/web/node_modules: run scripts/web-test-deps");
}
if (!args.dist || !fs.existsSync(path.join(args.dist, "keldoravinth.wasm"))) {
  if (spawnSync("em++", ["--version"]).status !== 0) skip("no emscripten (em++) to build the page with");
  fail(`no web build in ${args.dist}: run scripts/web build`);
}

// ---- a PNG as colour values (8-bit RGB, no interlace: what the runner writes) --------------
function decodePng(file) {
  const data = fs.readFileSync(file);
  let pos = 8, width = 0, height = 0;
  const idat = [];
  while (pos < data.length) {
    const len = data.readUInt32BE(pos);
    const type = data.toString("latin1", pos + 4, pos + 8);
    const body = data.subarray(pos + 8, pos + 8 + len);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[9] !== 2 || body[12] !== 0) throw new Error(file + ": not 8-bit RGB");
    } else if (type === "IDAT") idat.push(body);
    pos += 12 + len;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * 3, out = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; ++i) {
      const a = i >= 3 ? out[y * stride + i - 3] : 0;
      const b = y > 0 ? out[(y - 1) * stride + i] : 0;
      const c = i >= 3 && y > 0 ? out[(y - 1) * stride + i - 3] : 0;
      let v = line[i];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[y * stride + i] = v & 255;
    }
  }
  return { width, height, rgb: out };
}

// The page's screen (colour numbers through its palette) against the runner's PNG: "" when
// every pixel is the same, or what differs.
function compareScreens(digits, palette, png) {
  const rows = digits.split("\n").filter((l) => l.length);
  if (png.width !== 320 || png.height !== 200) return `the runner's screenshot is ${png.width} x ${png.height}`;
  if (rows.length !== 200 || rows.some((r) => r.length !== 320 || /[^0-3]/.test(r)))
    return `the page's screen is not 200 lines of 320 colour numbers (${rows.length} lines)`;
  const colours = palette.split(",").map((h) => [0, 2, 4].map((i) => parseInt(h.slice(i, i + 2), 16)));
  let differ = 0, first = "";
  for (let y = 0; y < 200; ++y)
    for (let x = 0; x < 320; ++x) {
      const c = colours[rows[y].charCodeAt(x) - 48];
      const o = (y * 320 + x) * 3;
      if (c[0] !== png.rgb[o] || c[1] !== png.rgb[o + 1] || c[2] !== png.rgb[o + 2]) {
        if (!differ) first = `(${x}, ${y}): page colour ${rows[y][x]} = ${c}, runner ${[...png.rgb.subarray(o, o + 3)]}`;
        ++differ;
      }
    }
  return differ ? `${differ} pixels differ, the first at ${first}` : "";
}

// Two dumps, name for name: "" when they hold the same names with the same values.
function compareDumps(page, runner) {
  const names = new Set([...Object.keys(page), ...Object.keys(runner)]);
  const differ = [];
  for (const n of names) {
    if (!(n in page)) differ.push(`${n} missing from the page's dump`);
    else if (!(n in runner)) differ.push(`${n} only in the page's dump`);
    else if (JSON.stringify(page[n]) !== JSON.stringify(runner[n]))
      differ.push(`${n}: page ${JSON.stringify(page[n])}, runner ${JSON.stringify(runner[n])}`);
  }
  return differ.join("; ");
}

// ---- the served page -----------------------------------------------------------------------
const work = fs.mkdtempSync(path.join(os.tmpdir(), "kv-page-"));
const site = path.join(work, "site");
fs.cpSync(args.dist, site, { recursive: true });
fs.mkdirSync(path.join(site, "keys"));
const scripts = fs.readdirSync(args.scripts).filter((f) => f.endsWith(".keys")).sort();
for (const s of scripts) fs.copyFileSync(path.join(args.scripts, s), path.join(site, "keys", s));

const server = spawn("python3", ["-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", site],
                     { stdio: ["ignore", "pipe", "pipe"] });
const port = await new Promise((resolve, reject) => {
  let said = "";
  const look = (chunk) => {
    said += chunk;
    const m = said.match(/port (\d+)/);
    if (m) resolve(Number(m[1]));
  };
  server.stdout.on("data", look);
  server.stderr.on("data", look);
  server.on("exit", (code) => reject(new Error("the web server ended: " + code + " " + said)));
  setTimeout(() => reject(new Error("the web server did not start: " + said)), 60000);
});
const site_url = `http://127.0.0.1:${port}/`;

const chromeArgs = ["--disable-background-networking", "--disable-component-update", "--disable-sync",
                    "--no-first-run", "--disable-gpu"];
if (process.getuid && process.getuid() === 0) chromeArgs.push("--no-sandbox");
const browser = await puppeteer.launch({
  executablePath: chromium, headless: true, args: chromeArgs,
  userDataDir: path.join(work, "profile"), protocolTimeout: 120000,
});

let passed = 0, failed = 0;
// KV_PAGE_ONLY (a regular expression) runs only the checks it names, while one is worked on.
async function check(name, body) {
  if (process.env.KV_PAGE_ONLY && !new RegExp(process.env.KV_PAGE_ONLY).test(name)) return;
  try {
    const why = await body();
    if (why) {
      ++failed;
      console.log(`FAIL ${name}: ${why}`);
    } else {
      ++passed;
      console.log(`ok   ${name}`);
    }
  } catch (e) {
    ++failed;
    console.log(`FAIL ${name}: ${e && e.stack || e}`);
  }
  // A check that failed half way leaves no tab to hold the game directory for the next.
  for (const p of await browser.pages()) if (!p.isClosed() && p.url() !== "about:blank") await p.close().catch(() => {});
}

async function openPage(query, viewport) {
  const page = await browser.newPage();
  await page.setViewport(viewport || { width: 960, height: 720 });
  page.errors = [];
  page.on("pageerror", (e) => page.errors.push(e.message));
  await page.goto(site_url + query);
  return page;
}

const runnerGame = path.join(work, "runner");
fs.mkdirSync(runnerGame);

// ---- 1. the page's test runs against the runner ------------------------------------------
const screens = {};
for (const s of scripts) {
  await check(`${s}: the page ends with the runner's screen and dump`, async () => {
    const text = fs.readFileSync(path.join(args.scripts, s), "utf8");
    const seed = (text.match(/^# seed (\d+)$/m) || [])[1];
    if (!seed) return "the script names no seed (# seed N)";
    const practice = (text.match(/^# practice (\d+)$/m) || [])[1];
    // The runner plays in a directory of its own with the page's bundled files.
    for (const f of ["boards", "castle.CGA"]) fs.copyFileSync(path.join(args.dist, f), path.join(runnerGame, f));
    fs.rmSync(path.join(runnerGame, "printer.out"), { force: true });
    const png = path.join(work, s + ".png"), dump = path.join(work, s + ".json");
    const run = spawnSync(path.resolve(args.runner), ["--headless", "--seed", seed, "--keys", path.resolve(args.scripts, s),
                                                      "--screenshot", png, "--dump", dump,
                                                      ...(practice ? ["--practice", practice] : [])], { cwd: runnerGame });
    if (run.status !== 0) return `the runner failed (${run.status}): ${run.stderr}`;

    const page = await openPage(`?seed=${seed}&keys=keys/${s}&dump=1${practice ? "&practice=" + practice : ""}`);
    await page.waitForFunction(() => document.body.dataset.done === "1", { timeout: 120000 });
    const got = await page.evaluate(() => ({
      digits: document.getElementById("screen").textContent,
      palette: document.getElementById("screen").dataset.palette || "",
      dump: document.getElementById("dump").textContent,
      fault: document.getElementById("fault").textContent,
    }));
    await page.close();
    if (page.errors.length) return "the page failed: " + page.errors.join("; ");
    if (got.fault) return "the page reports: " + got.fault;
    screens[s] = got;
    const pageDump = JSON.parse(got.dump), runnerDump = JSON.parse(fs.readFileSync(dump, "utf8"));
    const faults = [compareScreens(got.digits, got.palette, decodePng(png)), compareDumps(pageDump, runnerDump)];
    for (const [, name, value] of text.matchAll(/^# expect (\w+)=(\S+)$/gm))
      if (String(pageDump[name]) !== value) faults.push(`${name} is ${pageDump[name]}, not ${value}`);
    return faults.filter(Boolean).join("; ");
  });
}

// The canvas as colour values, compared with a test run's screen.
async function canvasMatches(page, shot) {
  const colours = shot.palette.split(",").map((h) => [0, 2, 4].map((i) => parseInt(h.slice(i, i + 2), 16)));
  const rows = shot.digits.split("\n");
  const rgba = await page.evaluate(() => {
    const c = document.getElementById("canvas");
    return Array.from(c.getContext("2d").getImageData(0, 0, 320, 200).data);
  });
  for (let y = 0; y < 200; ++y)
    for (let x = 0; x < 320; ++x) {
      const c = colours[rows[y].charCodeAt(x) - 48], o = (y * 320 + x) * 4;
      if (c[0] !== rgba[o] || c[1] !== rgba[o + 1] || c[2] !== rgba[o + 2]) return false;
    }
  return true;
}

async function waitFor(page, what, ms, ...values) {
  try {
    await page.waitForFunction(what, { timeout: ms, polling: 100 }, ...values);
    return true;
  } catch (e) {
    return false;
  }
}

// ---- 2. the live page ------------------------------------------------------------------------
await check("live page: typed keys reach the game, and the sound starts with the first key", async () => {
  const menu = screens["story-menu.keys"];
  if (!menu) return "no story menu from the test run to compare with";
  const page = await openPage("?seed=5");
  if (!(await waitFor(page, () => document.getElementById("status").textContent === "", 60000)))
    return "the game did not start: " + (await page.$eval("#status", (e) => e.textContent));
  await page.focus("#canvas");
  const before = await page.evaluate(() => Module.kv.samplesGiven());
  // As in story-menu.keys: the title's questions (Enter, Down and Enter), then Down twice in
  // the story menu. Each key, a moment after the one before, as a player types them.
  for (const [key, ms] of [["Enter", 700], ["ArrowDown", 300], ["Enter", 1500], ["ArrowDown", 400], ["ArrowDown", 0]]) {
    await page.keyboard.press(key);
    await new Promise((r) => setTimeout(r, ms));
  }
  let shown = false;
  for (const until = Date.now() + 60000; !shown && Date.now() < until;) {
    await new Promise((r) => setTimeout(r, 100));
    shown = await canvasMatches(page, menu);
  }
  const rate = await page.evaluate(() => Module.kv.audioRate());
  const after = await page.evaluate(() => Module.kv.samplesGiven());
  // Into the third story's first stage, where the tune plays: the speaker is heard.
  await page.keyboard.press("Space");
  await new Promise((r) => setTimeout(r, 1500));
  await page.keyboard.press("Space");
  const heard = await waitFor(page, () => Module.kv.loudest() > 0.05, 60000);
  const held = await page.evaluate(() => {
    // A key the game takes is kept from the browser: the arrow keys do not scroll the page.
    const e = new KeyboardEvent("keydown", { key: "ArrowDown", code: "ArrowDown", bubbles: true, cancelable: true });
    document.getElementById("canvas").dispatchEvent(e);
    return e.defaultPrevented;
  });
  await page.close();
  const faults = [];
  if (!shown) faults.push("the canvas never showed the story menu with its third story pointed at");
  if (!(rate > 0)) faults.push("no sound output after the first key");
  if (!(after > before)) faults.push("the speaker's samples did not flow");
  if (!heard) faults.push("the tune was not heard in play");
  if (before !== 0) faults.push("sound was made before the first key");
  if (!held) faults.push("the browser was not kept from the arrow key");
  if (page.errors.length) faults.push("the page failed: " + page.errors.join("; "));
  return faults.join("; ");
});

await check("live page: ?practice=N says so beside the game; F7, F8 and the control set the game speed, say so over the picture and keep it", async () => {
  const faults = [];
  const refused = await openPage("?dump=1&practice=51");
  await refused.waitForFunction(() => document.body.dataset.done === "1", { timeout: 120000 });
  const fault = await refused.$eval("#fault", (e) => e.textContent);
  await refused.close();
  if (fault !== "?practice takes a stage from 1 to 50, not '51'") faults.push("a stage out of range was not refused: " + fault);

  // Said where the player sees it, beside the game in every layout: a phone on its side too.
  for (const [viewport, where] of [[{ width: 960, height: 720 }, "desktop"],
                                   [{ width: 844, height: 390, isMobile: true, hasTouch: true }, "a phone on its side"]]) {
    const page = await openPage("?seed=5&practice=8", viewport);
    if (!(await waitFor(page, () => document.getElementById("status").textContent === "", 60000)))
      return "the game did not start: " + (await page.$eval("#status", (e) => e.textContent));
    await page.focus("#canvas");
    // The title's two questions; then the game is the practice's.
    await page.keyboard.press("Enter");
    await new Promise((r) => setTimeout(r, 700));
    await page.keyboard.press("Enter");
    await waitFor(page, () => !document.getElementById("practice").hidden, 30000);
    const said = await page.evaluate(() => [document.getElementById("practice").textContent, document.title]);
    if (!said[0].startsWith("Practice from stage 8") || said[1] !== "KELDORAVINTH (practice from stage 8)")
      faults.push(`${where}: the practice is not said: ` + said.join(" / "));
    const mark = await (await page.$("#practice")).boundingBox();
    if (!mark || mark.x + mark.width > viewport.width + 1 || mark.y + mark.height > viewport.height + 1)
      faults.push(`${where}: the practice's line is off the screen (${JSON.stringify(mark)})`);
    if (where === "desktop") faults.push(...(await steps(page)));
    await page.close();
    if (page.errors.length) faults.push("the page failed: " + page.errors.join("; "));
  }
  return faults.join("; ");
});

// F7 and F8 step the game speed, say it in the status line and over the picture, and keep it;
// the control sets it too.
async function steps(page) {
  const faults = [];
  const speedAfter = async (key) => {
    const before = await page.evaluate(() => Module.kv.notices.length);
    await page.keyboard.press(key);
    await waitFor(page, (n) => Module.kv.notices.length > n, 10000, before);
    return page.evaluate(() => [document.getElementById("game-speed").value, document.getElementById("status").textContent,
                                localStorage.getItem("keldoravinth.gameSpeed"), Module.kv.notices[Module.kv.notices.length - 1]]);
  };
  const table = [["F7", "90", "Game speed 90%"], ["F7", "80", "Game speed 80%"], ["F8", "90", "Game speed 90%"],
                 ["F8", "100", "Game speed 100%"], ["F8", "100", "Game speed 100%, the fastest"]];
  for (const [key, value, text] of table) {
    const [got, status, kept, notice] = await speedAfter(key);
    if (got !== value || status !== text || kept !== value || notice !== text.toLowerCase())
      faults.push(`${key}: ${got}, "${status}", kept ${kept}, notice "${notice}"; not ${value}, "${text}"`);
  }
  const keptFromGame = await page.evaluate(() => {
    const e = new KeyboardEvent("keydown", { key: "F7", code: "F7", bubbles: true, cancelable: true });
    document.getElementById("canvas").dispatchEvent(e);
    return e.defaultPrevented;
  });
  if (!keptFromGame) faults.push("F7 was left to the browser");
  await page.evaluate(() => {
    const c = document.getElementById("game-speed");
    c.value = "100";
    c.dispatchEvent(new Event("change"));
  });
  return faults;
}

// ---- 3. the game directory in the browser's storage --------------------------------------
const bundledBoards = fs.readFileSync(path.join(args.dist, "boards"));
const bundledPictures = fs.readFileSync(path.join(args.dist, "castle.CGA"));
const dataTool = path.join(path.dirname(path.resolve(args.runner)), "keldoravinth-data");
async function gameFile(page, name) {
  return Buffer.from(await page.evaluate((n) => Array.from(Module.FS.readFile(n.startsWith("/") ? n : "/game/" + n)), name));
}
async function started(page) {
  if (!(await waitFor(page, () => !!(window.Module && Module.calledRun && Module.kv.buttonsReady()) && !/Loading|another tab/.test(document.getElementById("status").textContent), 60000)))
    throw new Error("the game did not start: " + (await page.$eval("#status", (e) => e.textContent)));
}
async function livePage(query = "", viewport) {
  const page = await openPage(query, viewport);
  await started(page);
  return page;
}
const said = (page) => page.$eval("#status", (e) => e.textContent);
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
// The live game's state dump, as the page gives it at its next frame.
const dumpOf = (page) => page.evaluate(() => window.keldoravinthDump());
// Waits until the dump satisfies `test` (a function of the dump), looking every 100 ms.
async function dumpUntil(page, test, ms = 30000) {
  for (const until = Date.now() + ms; Date.now() < until; await pause(100)) {
    const d = await dumpOf(page);
    if (test(d)) return d;
  }
  return null;
}
const placeOf = (page) => page.evaluate(() => Number(document.body.dataset.place));
async function pressKeys(page, keys) {
  for (const [key, ms] of keys) {
    if (key.startsWith("Control+")) {
      await page.keyboard.down("Control");
      await page.keyboard.press(key.slice(8));
      await page.keyboard.up("Control");
    } else {
      await page.keyboard.press(key);
    }
    await pause(ms);
  }
}
// Into the first stage of the first story and on to its stage editor (past the timer line).
const toTheEditor = [["Enter", 700], ["ArrowDown", 300], ["Enter", 1200], ["Space", 900], ["Space", 1200],
                     ["Control+F10", 700], ["Enter", 600]];
async function closeClean(page, faults) {
  await page.close();
  if (page.errors.length) faults.push("the page failed: " + page.errors.join("; "));
  return faults.join("; ");
}

await check("files: a bad file is refused with the reason, and nothing is replaced", async () => {
  const page = await livePage();
  const faults = [];
  // Whole records that the game has no pictures for, or no man: refused as the data tool
  // refuses them, naming the first bad stage and cell.
  let r = 12345;
  const noise = Buffer.alloc(960).map(() => (r = (r * 1103515245 + 12345) & 0x7fffffff) >> 16);
  const firstBad = [...noise.subarray(0, 160)].findIndex((c) => c < 32 || c > 122);
  const noMan = Buffer.from(bundledBoards.subarray(0, 192));
  noMan[161] = 16;
  const cases = [
    ["pictures", Buffer.alloc(1000, 97), /^The castle\.CGA file you chose is refused, nothing was replaced: .*Runtime error 100/],
    ["pictures", Buffer.alloc(bundledPictures.length + 110, 97), /refused.*50160 bytes, not the 455 pictures/],
    ["boards", Buffer.alloc(100, 97), /^The boards file you chose is refused.*100 bytes is not a whole number of stages/],
    ["boards", Buffer.alloc(51 * 192, 97), /refused.*51 stages, more than the 50/],
    ["boards", Buffer.alloc(192, 0), /refused.*boards: stage 1, cell \(0, 0\): code 0 has no picture/],
    ["boards", noise, new RegExp(`refused.*boards: stage 1, cell \\(${Math.floor(firstBad / 10)}, ${firstBad % 10}\\): code ${noise[firstBad]} has no picture`)],
    ["boards", Buffer.concat([bundledBoards, noMan]), new RegExp(`refused.*boards: stage ${bundledBoards.length / 192 + 1}: the man starts at \\(16, ${noMan[162]}\\), off the board`)],
  ];
  for (const [which, bytes, reason] of cases) {
    await page.evaluate((w, b) => window.keldoravinthLoad(w, new Uint8Array(b)), which, Array.from(bytes));
    await waitFor(page, () => /refused/.test(document.getElementById("status").textContent), 60000);
    const text = await said(page);
    if (!reason.test(text)) faults.push(`${which} of ${bytes.length} bytes: the page says "${text}"`);
    await page.evaluate(() => { document.getElementById("status").textContent = ""; });
  }
  // A file far too large is refused by its size before it is read: a sparse file of 3 GB
  // through the file chooser.
  const huge = path.join(work, "huge-boards");
  fs.closeSync(fs.openSync(huge, "w"));
  fs.truncateSync(huge, 3 * 1024 ** 3);
  const [chooser] = await Promise.all([page.waitForFileChooser(), page.click("#load-boards")]);
  await chooser.accept([huge]);
  await waitFor(page, () => /refused/.test(document.getElementById("status").textContent), 60000);
  const text = await said(page);
  if (!/^The boards file you chose is refused, nothing was replaced: 3221225472 bytes is too large to be boards/.test(text))
    faults.push(`the 3 GB file: the page says "${text}"`);
  fs.rmSync(huge);
  if (!(await gameFile(page, "boards")).equals(bundledBoards)) faults.push("boards was replaced");
  if (!(await gameFile(page, "castle.CGA")).equals(bundledPictures)) faults.push("castle.CGA was replaced");
  if (await page.$eval("#undo-boards", (e) => !e.hidden)) faults.push("an undo is offered although nothing was replaced");
  return closeClean(page, faults);
});

await check("files: the player's boards replaces the game's, the one it replaced can be put back after a reload, and the bundled files come back", async () => {
  const page = await livePage();
  page.on("dialog", (d) => d.accept());
  // The bundled stages with the first stage's time limit changed: a file the game takes.
  const mine = Buffer.from(bundledBoards);
  mine[190] ^= 1;
  const faults = [];
  await page.evaluate((b) => window.keldoravinthLoad("boards", new Uint8Array(b)), Array.from(mine));
  // The page stores the file and starts the game again by itself, without a reload.
  if (!(await waitFor(page, () => /^The boards file you chose is in the game directory/.test(document.getElementById("status").textContent), 60000)))
    faults.push("the page did not say the file was taken: " + (await said(page)));
  if (!(await gameFile(page, "boards")).equals(mine)) faults.push("the loaded boards is not in the game directory");
  if (!(await dumpUntil(page, (d) => d.stageTime[0] === mine[190] * 256 + mine[191])))
    faults.push("the game did not start again with the loaded boards");
  // A file equal to the game's replaces nothing and keeps the undo as it was.
  await page.evaluate((b) => window.keldoravinthLoad("boards", new Uint8Array(b)), Array.from(mine));
  if (!(await waitFor(page, () => /the same as the game's/.test(document.getElementById("status").textContent), 60000)))
    faults.push("the same file again: " + (await said(page)));
  await waitFor(page, () => Module.kv.storedFrom() >= Module.FS.stat("/game/boards").mtime.getTime(), 60000);
  await page.reload();
  await started(page);
  if (!(await gameFile(page, "boards")).equals(mine)) faults.push("the loaded boards did not survive a reload");
  if (await page.$eval("#undo-boards", (e) => e.hidden)) faults.push("after the reload no undo is offered");
  await page.click("#undo-boards");
  if (!(await waitFor(page, () => /earlier boards is back/.test(document.getElementById("status").textContent), 60000)))
    faults.push("the undo said: " + (await said(page)));
  if (!(await gameFile(page, "boards")).equals(bundledBoards)) faults.push("the undo did not put the bundled boards back");
  if (await page.$eval("#undo-boards", (e) => !e.hidden)) faults.push("a second undo is offered");
  // The bundled files back keep the player's for an undo too.
  await page.evaluate((b) => window.keldoravinthLoad("boards", new Uint8Array(b)), Array.from(mine));
  await waitFor(page, () => /is in the game directory/.test(document.getElementById("status").textContent), 60000);
  await page.click("#restore");
  await waitFor(page, () => /bundled boards and castle.CGA are back/.test(document.getElementById("status").textContent), 60000);
  if (!(await gameFile(page, "boards")).equals(bundledBoards)) faults.push("the bundled boards did not come back");
  if (!(await gameFile(page, "boards.undo")).equals(mine)) faults.push("the bundled files back did not keep the player's boards");
  await page.click("#undo-boards");
  await waitFor(page, () => /earlier boards is back/.test(document.getElementById("status").textContent), 60000);
  if (!(await gameFile(page, "boards")).equals(mine)) faults.push("the player's boards did not come back after the bundled ones");
  await page.click("#restore");
  await waitFor(page, () => /bundled boards and castle.CGA are back/.test(document.getElementById("status").textContent), 60000);
  return closeClean(page, faults);
});

await check("files: a save of the stage editor is stored in the browser and survives a reload; the buttons download the files", async () => {
  const page = await livePage();
  await page.focus("#canvas");
  // A brick one cell right of and one below the top left corner, the stage stored (u), the file
  // saved (s) and the stage printed (p).
  await pressKeys(page, [...toTheEditor, ["ArrowRight", 200], ["ArrowDown", 200], ["Digit2", 300], ["KeyU", 300],
                         ["KeyS", 300], ["KeyP", 0]]);
  const faults = [];
  const saved = await waitFor(page, () => {
    try { return Module.FS.stat("/game/boards").mtime.getTime() > performance.timeOrigin; } catch (e) { return false; }
  }, 60000);
  if (!saved) faults.push("the editor's save did not reach the game directory");
  const before = await gameFile(page, "boards");
  if (before.equals(bundledBoards)) faults.push("the saved boards is the bundled one: the brick did not go in");
  // The page writes to IndexedDB in the background: a write begun after the save has finished.
  const stored = await waitFor(page, () => Module.kv.storedFrom() >= Module.FS.stat("/game/boards").mtime.getTime(), 60000);
  if (!stored) faults.push("the save was never written to the browser's storage");
  const printed = await waitFor(page, () => {
    try { return /Man\(\d+,\d+\); Fool/.test(new TextDecoder("latin1").decode(Module.FS.readFile("/game/printer.out"))); } catch (e) { return false; }
  }, 60000);
  if (!printed) faults.push("the printer's output did not reach printer.out");
  const downloads = path.join(work, "downloads");
  fs.mkdirSync(downloads, { recursive: true });
  const cdp = await page.createCDPSession();
  await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
  for (const [button, name] of [["#get-boards", "boards"], ["#get-printer", "printer.out"]]) {
    await page.click(button);
    const file = path.join(downloads, name);
    for (const until = Date.now() + 60000; !fs.existsSync(file) && Date.now() < until;) await pause(100);
    if (!fs.existsSync(file)) faults.push(`${button} downloaded nothing`);
    else if (!fs.readFileSync(file).equals(await gameFile(page, name))) faults.push(`${button} downloaded another ${name}`);
  }
  await page.reload();
  await started(page);
  if (!(await gameFile(page, "boards")).equals(before)) faults.push("the saved boards did not survive a reload");
  page.on("dialog", (d) => d.accept());
  await page.click("#restore");
  await waitFor(page, () => /bundled boards and castle.CGA are back/.test(document.getElementById("status").textContent), 60000);
  return closeClean(page, faults);
});

await check("files: with the browser's storage full a save is reported, kept in the page, and stored once there is room", async () => {
  const page = await livePage();
  const faults = [];
  // A full store gives up the write: its transaction is aborted (with QuotaExceededError), as
  // here, where every write is refused until the test makes room.
  await page.evaluate(() => {
    const put = IDBObjectStore.prototype.put;
    window.storeIsFull = true;
    IDBObjectStore.prototype.put = function (...a) {
      const r = put.apply(this, a);
      if (window.storeIsFull) this.transaction.abort();
      return r;
    };
  });
  const mine = Buffer.from(bundledBoards);
  mine[191] ^= 2;
  await page.evaluate((b) => window.keldoravinthLoad("boards", new Uint8Array(b)), Array.from(mine));
  if (!(await waitFor(page, () => Module.kv.unstored(), 60000)))
    faults.push("no failed write with the storage full");
  const text = await said(page);
  if (!/^Your files could not be stored in the browser \(.+\): they are kept in this page/.test(text))
    faults.push(`the page says "${text}"`);
  if (!(await gameFile(page, "boards")).equals(mine)) faults.push("the page lost the file it could not store");
  await page.evaluate(() => { window.storeIsFull = false; });
  if (!(await waitFor(page, () => !Module.kv.unstored() && /stored in the browser again/.test(document.getElementById("status").textContent), 60000)))
    faults.push("the file was not stored once there was room: " + (await said(page)));
  await page.reload();
  await started(page);
  if (!(await gameFile(page, "boards")).equals(mine)) faults.push("after the reload the stored boards is not the one saved");
  page.on("dialog", (d) => d.accept());
  await page.click("#restore");
  await waitFor(page, () => /bundled boards and castle.CGA are back/.test(document.getElementById("status").textContent), 60000);
  return closeClean(page, faults);
});

await check("files: a second tab waits while the first plays in the game directory, and starts when it closes", async () => {
  const first = await livePage();
  const second = await openPage("");
  const faults = [];
  if (!(await waitFor(second, () => /open in another tab/.test(document.getElementById("status").textContent), 60000)))
    faults.push("the second tab did not say the game is open in another: " + (await said(second)));
  // Its code may be made ready meanwhile, but the game neither runs nor reads the game directory.
  if (await second.evaluate(() => !!(window.Module && (Module.calledRun || (Module.FS && Module.FS.analyzePath("/game").exists)))))
    faults.push("the second tab started the game beside the first");
  await first.close();
  if (!(await waitFor(second, () => document.getElementById("status").textContent === "" && !!Module.calledRun, 60000)))
    faults.push("the second tab did not start when the first closed");
  await second.close();
  if (first.errors.length || second.errors.length) faults.push("a page failed: " + [...first.errors, ...second.errors].join("; "));
  return faults.join("; ");
});

// ---- 4. a phone: touch controls beside the game ------------------------------------------
// The first stage of the first story, won by taps alone: the canvas for Space, the d-pad for
// the man. Each tap is followed by a look at the game's state, so the route does not hang on
// the page's pace: down the castle's three stairs, along the hall to the door's end, back to
// the key once the fool has opened its chest, and to the door.
async function tapUntil(page, button, done, most = 40) {
  const box = await (await page.$(button)).boundingBox();
  for (let i = 0; i < most; ++i) {
    const d = await dumpOf(page);
    if (done(d)) return d;
    if (d.manDied || d.gameOver) return null;
    await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
    await dumpUntil(page, (n) => n.manX !== d.manX || n.manY !== d.manY || done(n), 600);
  }
  return null;
}
async function tapCanvas(page) {
  const box = await (await page.$("#canvas")).boundingBox();
  await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
}
// Two boxes that share more than the pixel rounding gives them.
const overlap = (a, b) => a.x + 1 < b.x + b.width && b.x + 1 < a.x + a.width && a.y + 1 < b.y + b.height && b.y + 1 < a.y + a.height;

for (const [width, height, layout] of [[390, 844, "portrait"], [844, 390, "landscape"]]) {
  await check(`touch, ${layout} ${width} x ${height}: the controls stand beside the largest 4:3 game, and a stage is won by taps alone`, async () => {
    const page = await livePage("?seed=1", { width, height, isMobile: true, hasTouch: true, deviceScaleFactor: 1 });
    const faults = [];
    await waitFor(page, () => Number(document.body.dataset.place) === 1 && !!document.getElementById("canvas").style.width, 30000);
    const boxes = {};
    for (const id of ["canvas", "pad", "actions", "help"]) boxes[id] = await (await page.$("#" + id)).boundingBox();
    if (!(await page.evaluate(() => document.body.classList.contains("touch")))) faults.push("the page did not take it for a touch screen");
    const c = boxes.canvas;
    if (!c || Math.abs(c.width / c.height - 4 / 3) > 0.02) faults.push(`the canvas is ${c && c.width} x ${c && c.height}, not 4:3`);
    // As large as the screen allows: the whole width upright, the whole height on its side.
    else if (layout === "portrait" ? c.width < width - 2 : c.height < height - 2) faults.push(`the canvas is only ${c.width} x ${c.height}`);
    for (const id of ["pad", "actions", "help"])
      if (!boxes[id] || boxes[id].width < 40) faults.push(`no ${id} to be seen`);
      else if (overlap(c, boxes[id])) faults.push(`the ${id} lies over the game (${JSON.stringify(boxes[id])}, the game ${JSON.stringify(c)})`);
    for (const id of ["pad", "actions"])
      if (boxes[id] && (boxes[id].y + boxes[id].height > height || boxes[id].x + boxes[id].width > width))
        faults.push(`the ${id} reaches off the screen`);
    // The help of every place fits its column: each key and each word of what it does within the
    // help's width, none squeezed to nothing (the help is shown for each place in turn, then put back).
    const squeezed = await page.evaluate(() => {
      const help = document.getElementById("help").getBoundingClientRect(), was = Number(document.body.dataset.place), bad = [];
      for (let place = 0; place < 16; ++place) {
        Module.kv.placeChanged(place);
        for (const e of document.querySelectorAll("#help dt, #help dd")) {
          const r = e.getBoundingClientRect();
          if (r.right > help.right + 1 || (e.tagName === "DD" && r.width < 40)) bad.push(`${place}: "${e.textContent}" ${Math.round(r.left)}..${Math.round(r.right)}`);
        }
      }
      Module.kv.placeChanged(was);
      return bad;
    });
    if (squeezed.length) faults.push(`the help does not fit beside the game (${Math.round(boxes.help.width)} px): ${squeezed.slice(0, 3).join("; ")}`);
    // Every control shows a press, keys and the others alike (Menu opens the menu in the keys'
    // place, Close shuts it), and the menu moves nothing else: the game keeps its size and place.
    const menuShut = () => page.$eval("#menu", (e) => e.hidden);
    for (const [selector, menuAfter] of [["#pad .up", true], ["#menu-button", false], ["#typing-button", false], ["#menu-close", true]]) {
      const b = await (await page.$(selector)).boundingBox();
      await page.touchscreen.touchStart(b.x + b.width / 2, b.y + b.height / 2);
      if (!(await page.$eval(selector, (e) => e.classList.contains("pressed")))) faults.push(`${selector} pressed does not show it`);
      await page.touchscreen.touchEnd();
      if (await page.$eval(selector, (e) => e.classList.contains("pressed"))) faults.push(`${selector} let go of still shows pressed`);
      if ((await menuShut()) !== menuAfter) faults.push(`after ${selector} the menu is ${menuAfter ? "open" : "shut"}`);
      if (selector !== "#menu-button") continue;
      const [game, menu] = [await (await page.$("#canvas")).boundingBox(), await (await page.$("#menu")).boundingBox()];
      if (JSON.stringify(game) !== JSON.stringify(c)) faults.push(`with the menu open the game is ${JSON.stringify(game)}, not ${JSON.stringify(c)}`);
      if (!menu || overlap(game, menu) || menu.x + menu.width > width + 1 || menu.y + menu.height > height + 1)
        faults.push(`the open menu is not beside the game on the screen (${JSON.stringify(menu)})`);
    }

    // The title's two questions, the story menu and the status screen: four taps on the picture.
    for (const place of [1, 1, 2, 3]) {
      await waitFor(page, (p) => Number(document.body.dataset.place) === p, 30000, place);
      await pause(400);
      await tapCanvas(page);
    }
    if (!(await waitFor(page, () => Number(document.body.dataset.place) === 4, 30000))) {
      faults.push("taps on the picture did not start the first stage");
      return closeClean(page, faults);
    }
    // KV_PAGE_SHOTS names a folder for a picture of the layout in play, to be looked at.
    await pause(1500);
    if (process.env.KV_PAGE_SHOTS) await page.screenshot({ path: path.join(process.env.KV_PAGE_SHOTS, `touch-${layout}.png`) });
    const help = await page.$eval("#help", (e) => e.textContent);
    if (!/Play.*Arrows.*move the man/s.test(help)) faults.push(`the help beside the game does not follow into play: "${help}"`);
    let d = await dumpUntil(page, (n) => n.stage === 1 && n.manX === 1 && n.manY === 1);
    // Held, the d-pad repeats as a held key does: one touch turns the man and walks him on.
    const right = await (await page.$("#pad .right")).boundingBox();
    await page.touchscreen.touchStart(right.x + right.width / 2, right.y + right.height / 2);
    if (d) d = await dumpUntil(page, (n) => n.manX >= 4, 30000);
    await page.touchscreen.touchEnd();
    if (!d) faults.push("a held d-pad button did not repeat");
    const route = [["#pad .right", (n) => n.manX === 13], ["#pad .down", (n) => n.manY === 3], ["#pad .left", (n) => n.manX === 2],
                   ["#pad .down", (n) => n.manY === 5], ["#pad .right", (n) => n.manX === 12], ["#pad .down", (n) => n.manY === 8],
                   ["#pad .right", (n) => n.manX === 13]];
    for (const [button, there] of route) if (d) d = await tapUntil(page, button, there);
    // The key lies in a chest until the fool opens it.
    if (d) d = await dumpUntil(page, (n) => n.board[n.keyY][n.keyX] === "m" || n.manDied, 120000);
    if (d && !d.manDied) d = await tapUntil(page, "#pad .left", (n) => n.keyTaken === 1);
    if (d) d = await tapUntil(page, "#pad .right", (n) => n.stageSolved === 1 || n.stage === 2);
    if (!d) faults.push("the stage was not won by taps: " + JSON.stringify(await dumpOf(page), ["manX", "manY", "keyTaken", "manDied", "stage"]));
    // The menu: Ctrl+Break pauses the next stage's status screen, Esc goes on, and what is typed
    // on the device's keyboard reaches the game (a blank starts the stage).
    const tap = async (selector) => {
      const box = await (await page.$(selector)).boundingBox();
      await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
    };
    if (d && (await waitFor(page, () => Number(document.body.dataset.place) === 3, 30000))) {
      await tap("#menu-button");
      if (await page.$eval("#menu", (e) => e.hidden)) faults.push("Menu did not open");
      await tap("#menu .key[data-code=Pause]");
      if (!(await waitFor(page, () => Number(document.body.dataset.place) === 5, 30000))) faults.push("the menu's Ctrl+Break did not pause");
      await tap("#menu-close");
      await tap("#actions .key[data-code=Escape]");
      if (!(await waitFor(page, () => Number(document.body.dataset.place) === 3, 30000))) faults.push("Esc did not end the pause");
      await tap("#menu-button");
      await tap("#typing-button");
      await page.type("#typing", " ");
      if (!(await waitFor(page, () => Number(document.body.dataset.place) === 4, 30000))) faults.push("a blank typed on the device's keyboard did not start the stage");
    }
    // Fullscreen takes the controls along.
    await page.click("#fullscreen");
    if (!(await waitFor(page, () => document.fullscreenElement && document.fullscreenElement.id === "game", 10000)))
      faults.push("fullscreen on a touch screen left the controls behind");
    return closeClean(page, faults);
  });
}
// ---- 5. a game controller --------------------------------------------------------------------
await check("controller: the window's mapping, a held direction repeats, and one unplugged lets go of its keys", async () => {
  const page = await livePage("?seed=2");
  // A controller of the standard mapping, plugged in while the page runs.
  await page.evaluate(() => {
    window.pad = { index: 0, id: "test pad", connected: true, mapping: "standard", axes: [0, 0, 0, 0],
                   buttons: Array.from({ length: 17 }, () => ({ pressed: false, value: 0 })) };
    window.pads = [window.pad];
    navigator.getGamepads = () => window.pads;
    window.dispatchEvent(new Event("gamepadconnected"));
  });
  const faults = [];
  const button = async (i, ms = 250) => {
    await page.evaluate((b) => { window.pad.buttons[b] = { pressed: true, value: 1 }; }, i);
    await pause(ms);
    await page.evaluate((b) => { window.pad.buttons[b] = { pressed: false, value: 0 }; }, i);
    await pause(300);
  };
  const at = (place, what) => waitFor(page, (p) => Number(document.body.dataset.place) === p, 30000, place)
    .then((ok) => { if (!ok) faults.push(`${what}: the page is at place ${document.body && "?"}`); return ok; });
  await at(1, "the title");
  await pause(400);
  await button(0);  // A: Space answers the title's questions
  await pause(500);
  await button(0);
  if (!(await at(2, "A on the title"))) return closeClean(page, faults);
  await button(13);  // the d-pad's down: the second story
  if (!(await dumpUntil(page, (d) => d.pictureSet === 2, 10000))) faults.push("the d-pad's down did not move the story menu's pointer");
  // The stick held down: one push moves the pointer on and on, as a held key repeats.
  await page.evaluate(() => { window.pad.axes[1] = 0.9; });
  if (!(await dumpUntil(page, (d) => d.pictureSet === 4, 10000))) faults.push("the stick held down did not repeat");
  // Unplugged while held: its key comes up, and the pointer stays where it is.
  await page.evaluate(() => { window.pads = []; window.dispatchEvent(new Event("gamepaddisconnected")); });
  let still = null;
  for (let tries = 0; tries < 10 && !still; ++tries) {
    const a = await dumpOf(page);
    await pause(700);
    const b = await dumpOf(page);
    await pause(700);
    const c = await dumpOf(page);
    if (a.pictureSet === b.pictureSet && b.pictureSet === c.pictureSet) still = c;
  }
  if (!still) faults.push("the pointer went on moving after the controller was unplugged");
  // Plugged in again: the d-pad's up to the first story, A into it (the status screen), A into play.
  await page.evaluate(() => { window.pad.axes[1] = 0; window.pads = [window.pad]; window.dispatchEvent(new Event("gamepadconnected")); });
  for (let i = 0; i < 6 && (await dumpOf(page)).pictureSet !== 1; ++i) await button(12);
  await button(0);
  await at(3, "A on the story menu");
  await button(0);
  if (!(await at(4, "A on the status screen"))) return closeClean(page, faults);
  await button(9);  // Start: the pause
  await at(5, "Start in play");
  await button(1);  // B: Escape ends the pause
  await at(4, "B in the pause");
  await button(8);  // Back: Ctrl+F10, the stage editor (its timer line first)
  await at(10, "Back in play");
  await button(2);  // X: Enter goes on
  await at(9, "X on the editor's timer line");
  return closeClean(page, faults);
});

// ---- 6. save states and the rewind ------------------------------------------------------------
// window.noticeDrawn() in the page: whether a notice's box stands over the picture on the
// canvas, by its blue paper (a colour no screen of the game has).
const withNoticeCheck = (page) => page.evaluate(() => {
  window.noticeDrawn = () => {
    const c = document.getElementById("canvas").getContext("2d").getImageData(0, 0, 320, 200).data;
    for (let i = 0; i < c.length; i += 4) if (c[i] === 0 && c[i + 1] === 0 && c[i + 2] === 170) return true;
    return false;
  };
});
await check("save states: F3 saves, F4 loads, the notices stand over the picture, and the page's states load in the runner", async () => {
  const page = await livePage("?seed=4");
  await withNoticeCheck(page);
  await page.focus("#canvas");
  const faults = [];
  const noticed = (text) => waitFor(page, (t) => Module.kv.notices.includes(t), 30000, text);
  await page.keyboard.press("F4");
  if (!(await noticed("no quick save yet (F3 saves)"))) faults.push("F4 without a quick save said nothing");
  await pressKeys(page, [["Enter", 700], ["Enter", 1200], ["ArrowDown", 300], ["ArrowDown", 400]]);
  const saved = await dumpUntil(page, (d) => d.pictureSet === 3);
  if (!saved) return closeClean(page, ["the story menu did not come"]);
  await page.keyboard.press("F3");
  if (!(await noticed("state saved"))) faults.push("F3 showed no notice");
  if (!(await waitFor(page, () => window.noticeDrawn(), 10000))) faults.push("the notice is not drawn over the picture");
  if (!/^Saved this moment in "quicksave\.state"\.$/.test(await said(page))) faults.push(`after F3 the page says "${await said(page)}"`);
  await pressKeys(page, [["ArrowUp", 300], ["ArrowUp", 300]]);
  await dumpUntil(page, (d) => d.pictureSet === 1);
  await page.keyboard.press("F4");
  if (!(await noticed("state loaded"))) faults.push("F4 showed no notice");
  // A load that worked is no fault in the status line.
  if (!(await waitFor(page, () => /^Loaded the state in "quicksave\.state"\.$/.test(document.getElementById("status").textContent) &&
                                  !document.getElementById("status").classList.contains("error"), 10000)))
    faults.push(`after F4 the page says "${await said(page)}" (${await page.$eval("#status", (e) => e.className)})`);
  if (!(await dumpUntil(page, (d) => d.pictureSet === 3))) faults.push("F4 did not bring the saved moment back");
  // The notice goes after about two seconds; the canvas shows the game's own screen throughout.
  if (!(await waitFor(page, () => !window.noticeDrawn(), 10000))) faults.push("the notice stayed");
  const state = await gameFile(page, "quicksave.state");
  await waitFor(page, () => Module.kv.storedFrom() >= Module.FS.stat("/game/quicksave.state").mtime.getTime(), 60000);
  await page.reload();
  await started(page);
  if (!(await gameFile(page, "quicksave.state")).equals(state)) faults.push("the quick save did not survive a reload");

  // The page's state in the headless runner: the same moment, the third story pointed at.
  const stateFile = path.join(work, "page.state"), dump = path.join(work, "page-state.json");
  fs.writeFileSync(stateFile, state);
  for (const f of ["boards", "castle.CGA"]) fs.copyFileSync(path.join(args.dist, f), path.join(runnerGame, f));
  fs.writeFileSync(path.join(work, "load.keys"), `load-state ${stateFile}\nwait 100\n`);
  const run = spawnSync(path.resolve(args.runner), ["--headless", "--keys", path.join(work, "load.keys"), "--dump", dump], { cwd: runnerGame });
  if (run.status !== 0) faults.push(`the runner refused the page's state (${run.status}): ${run.stderr}`);
  else if (JSON.parse(fs.readFileSync(dump, "utf8")).pictureSet !== 3) faults.push("the runner did not come to the page's moment");

  // And the runner's state in the page: the fourth story pointed at.
  const runnerState = path.join(work, "runner.state");
  fs.writeFileSync(path.join(work, "save.keys"),
                   `wait 700\nkey Enter\nwait 700\nkey Enter\nwait 1200\nkey Up\nwait 300\nkey Up\nwait 300\nkey Up\nwait 300\nsave-state ${runnerState}\n`);
  const save = spawnSync(path.resolve(args.runner), ["--headless", "--seed", "8", "--keys", path.join(work, "save.keys")], { cwd: runnerGame });
  if (save.status !== 0) faults.push(`the runner could not save (${save.status}): ${save.stderr}`);
  else {
    await page.evaluate((b) => window.keldoravinthLoad("state", new Uint8Array(b), "runner.state"), Array.from(fs.readFileSync(runnerState)));
    if (!(await dumpUntil(page, (d) => d.pictureSet === 4))) faults.push("the runner's state did not load in the page");
    // Said by the name the player gave it, not where the page put it.
    if (!(await waitFor(page, () => document.getElementById("status").textContent === 'Loaded the state in "runner.state".', 10000)))
      faults.push(`the chosen state loaded: the page says "${await said(page)}"`);
  }
  // A damaged state is refused with the reason, and the game goes on.
  const damaged = Buffer.from(state);
  damaged[damaged.length - 10] ^= 0x40;
  await page.evaluate((b) => window.keldoravinthLoad("state", new Uint8Array(b), "damaged.state"), Array.from(damaged));
  if (!(await noticed("state not loaded"))) faults.push("a damaged state showed no notice");
  if (!/^The state "damaged\.state" .*; the game goes on/.test(await said(page))) faults.push(`a damaged state: the page says "${await said(page)}"`);
  // Downloaded, the quick save is the stored file.
  const downloads = path.join(work, "state-downloads");
  fs.mkdirSync(downloads, { recursive: true });
  const cdp = await page.createCDPSession();
  await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
  await page.click("#get-state");
  const got = path.join(downloads, "quicksave.state");
  for (const until = Date.now() + 60000; !fs.existsSync(got) && Date.now() < until;) await pause(100);
  if (!fs.existsSync(got) || !fs.readFileSync(got).equals(state)) faults.push("Download state did not give the quick save");
  return closeClean(page, faults);
});

await check("rewind: F9 held runs the game back, says so over the picture, and play goes on from an earlier moment", async () => {
  const page = await livePage("?seed=6");
  await withNoticeCheck(page);
  await page.focus("#canvas");
  await pressKeys(page, [["Enter", 700], ["Enter", 1200], ["ArrowDown", 1000], ["ArrowDown", 1000], ["ArrowDown", 1000]]);
  const faults = [];
  const before = await dumpUntil(page, (d) => d.pictureSet === 4);
  if (!before) return closeClean(page, ["the story menu did not come"]);
  await page.keyboard.down("F9");
  if (!(await waitFor(page, () => Module.kv.notices.includes("<< rewinding: let go to play") && window.noticeDrawn(), 10000)))
    faults.push("no notice while rewinding");
  await pause(1500);
  await page.keyboard.up("F9");
  const after = await dumpUntil(page, (d) => d.vtimeMs < before.vtimeMs);
  if (!after) faults.push("the game did not go back in time");
  else if (after.pictureSet === 4) faults.push("the rewind came back to the moment it left");
  if (!(await waitFor(page, () => Module.kv.notices.some((t) => /^rewound \d+ s$/.test(t)), 10000))) faults.push("no notice of the rewind's end");
  // Play goes on from there: a key still moves the pointer.
  const p = after ? after.pictureSet : 0;
  await page.keyboard.press("ArrowDown");
  if (after && !(await dumpUntil(page, (d) => d.pictureSet === (p % 5) + 1 || (p === 5 && d.pictureSet === 5)))) faults.push("the game does not take keys after the rewind");
  return closeClean(page, faults);
});

// ---- 7. a stage shared by a link ---------------------------------------------------------------
await check("share: the editor's stage as a link plays as a story of one, is added on request, and a damaged link is refused", async () => {
  const page = await livePage();
  await page.focus("#canvas");
  await pressKeys(page, toTheEditor);
  const faults = [];
  await waitFor(page, () => Number(document.body.dataset.place) === 9, 30000);
  await page.click("#share");
  if (!(await waitFor(page, () => /#stage=/.test(document.getElementById("share-link").value), 30000)))
    return closeClean(page, ["Share this stage gave no link: " + (await said(page))]);
  const link = await page.$eval("#share-link", (e) => e.value);
  const text = link.split("#stage=")[1];
  if (!Buffer.from(text, "base64url").equals(bundledBoards.subarray(0, 192))) faults.push("the link does not hold the first stage's 192 bytes");
  if (!/^[A-Za-z0-9_-]{256}$/.test(text)) faults.push("the link's text is not 256 characters of base64url");
  const tool = spawnSync(dataTool, ["share-stage", path.join(args.dist, "boards"), "1"]);
  if (String(tool.stdout).trim() !== text) faults.push(`the data tool shares the stage as "${String(tool.stdout).trim()}"`);
  await page.close();

  // The data tool's link of the third stage, opened: it plays alone, the player's files untouched.
  const third = String(spawnSync(dataTool, ["share-stage", path.join(args.dist, "boards"), "3"]).stdout).trim();
  const shared = await livePage("#stage=" + third);
  if (!(await waitFor(shared, () => !document.getElementById("shared-bar").hidden, 30000))) faults.push("the shared stage's bar is not shown");
  if (!/playing a shared stage/.test(await said(shared))) faults.push(`the shared page says "${await said(shared)}"`);
  if (!(await gameFile(shared, "/shared/boards")).equals(bundledBoards.subarray(384, 576))) faults.push("the shared game does not play the link's stage alone");
  await shared.focus("#canvas");
  await pressKeys(shared, [["Enter", 700], ["Enter", 1200], ["Space", 900], ["Space", 900]]);
  if (!(await dumpUntil(shared, (d) => d.stage === 1 && d.stageCount === 1 && d.stageTime[0] === bundledBoards[574] * 256 + bundledBoards[575])))
    faults.push("the shared stage is not what is played");
  if (!(await gameFile(shared, "boards")).equals(bundledBoards)) faults.push("the player's boards changed");
  await shared.click("#add-shared");
  const n = bundledBoards.length / 192 + 1;
  if (!(await waitFor(shared, (k) => document.getElementById("status").textContent.includes(`is stage ${k} of your boards`), 30000, n)))
    faults.push(`adding it says "${await said(shared)}"`);
  if (!(await gameFile(shared, "boards")).equals(Buffer.concat([bundledBoards, bundledBoards.subarray(384, 576)])))
    faults.push("the stage was not added to the player's boards");
  if (await shared.$eval("#undo-boards", (e) => e.hidden)) faults.push("no undo offered after the stage was added");
  await shared.click("#undo-boards");
  await waitFor(shared, () => /earlier boards is back/.test(document.getElementById("status").textContent), 30000);
  if (!(await gameFile(shared, "boards")).equals(bundledBoards)) faults.push("the undo did not take the added stage out");
  await shared.close();
  if (shared.errors.length) faults.push("the shared page failed: " + shared.errors.join("; "));

  // Damaged or foreign links are refused with the reason, seen on the screen (a phone's too), and
  // the player's own game is played.
  const phone = (width, height) => ({ width, height, isMobile: true, hasTouch: true });
  for (const [bad, reason, viewport] of [["#stage=" + text.slice(0, 200), /the link holds 200 characters, not the 256 of a stage/, phone(390, 844)],
                                         ["#stage=" + "A".repeat(256), /stage 1, cell \(0, 0\): code 0 has no picture/, phone(844, 390)],
                                         ["#stage=" + text.slice(0, 40) + "*" + text.slice(41), /character 41 is not one/, undefined]]) {
    const refused = await livePage(bad, viewport);
    const text2 = await said(refused);
    if (!/^The shared stage is refused: /.test(text2) || !reason.test(text2)) faults.push(`${bad.slice(0, 30)}...: the page says "${text2}"`);
    const seen = await refused.evaluate((t) => [...document.querySelectorAll("#status, #help-said")].some((e) => {
      const r = e.getBoundingClientRect();
      return e.textContent === t && r.height > 0 && r.bottom <= innerHeight && r.right <= innerWidth;
    }), text2);
    if (!seen) faults.push(`${bad.slice(0, 30)}...: the refusal is not on the screen${viewport ? ` of ${viewport.width} x ${viewport.height}` : ""}`);
    if (await refused.$eval("#shared-bar", (e) => !e.hidden)) faults.push("a refused link shows the shared stage's bar");
    await refused.close();
  }
  return faults.join("; ");
});

// ---- 8. installed and offline ---------------------------------------------------------------
await check("offline: once loaded the page plays with the network gone, and a new build takes a cache of its own, whole", async () => {
  const manifest = JSON.parse(fs.readFileSync(path.join(args.dist, "manifest.webmanifest"), "utf8"));
  const faults = [];
  if (manifest.display !== "standalone" || manifest.name !== "KELDORAVINTH" || manifest.orientation !== "landscape")
    faults.push("the manifest is not a standalone, landscape KELDORAVINTH");
  for (const icon of manifest.icons) {
    const png = decodePngSize(path.join(args.dist, icon.src));
    if (icon.sizes !== `${png.width}x${png.height}`) faults.push(`${icon.src} is ${png.width} x ${png.height}, not ${icon.sizes}`);
  }
  const page = await livePage();
  if (!(await waitFor(page, () => navigator.serviceWorker.ready.then(() => !!navigator.serviceWorker.controller), 60000)))
    faults.push("no service worker took the page");
  const cacheNames = () => page.evaluate(() => caches.keys());
  const first = await cacheNames();
  // Another page beside the game is not the game's to serve.
  fs.writeFileSync(path.join(site, "beside.html"), "<!doctype html><p id=beside>beside</p>");
  const beside = await browser.newPage();
  await beside.goto(site_url + "beside.html");
  if (!(await beside.$("#beside"))) faults.push("a page beside the game was served as the game");
  await beside.close();
  await page.setOfflineMode(true);
  await page.reload();
  await started(page);
  await page.focus("#canvas");
  await pressKeys(page, [["Enter", 700], ["Enter", 1200]]);
  if (!(await waitFor(page, () => Number(document.body.dataset.place) === 2, 30000))) faults.push("offline, the game did not play");
  await page.setOfflineMode(false);
  // A new build: its service worker differs, and so does a file it keeps.
  const sw = path.join(site, "sw.js");
  fs.writeFileSync(sw, fs.readFileSync(sw, "utf8").replace(/const version = "[^"]*"/, 'const version = "a-new-build"'));
  fs.appendFileSync(path.join(site, "page.css"), "\n/* a new build */\n");
  await page.reload();
  if (!(await waitFor(page, () => !document.getElementById("update-bar").hidden, 60000))) faults.push("the new build was not offered");
  const during = await cacheNames();
  await Promise.all([page.waitForNavigation({ timeout: 60000 }), page.click("#use-update")]);
  await started(page);
  const after = await cacheNames();
  const css = await page.evaluate(() => fetch("page.css").then((r) => r.text()));
  if (first.length !== 1 || !/^keldoravinth-[0-9a-f]{16}$/.test(first[0])) faults.push(`the first cache is ${JSON.stringify(first)}`);
  if (!during.includes(first[0]) || !during.includes("keldoravinth-a-new-build")) faults.push(`while offered, the caches are ${JSON.stringify(during)}`);
  if (JSON.stringify(after) !== JSON.stringify(["keldoravinth-a-new-build"])) faults.push(`after the new build, the caches are ${JSON.stringify(after)}`);
  if (!css.includes("a new build")) faults.push("the new build's files are not the ones served");
  return closeClean(page, faults);
});

// The width and height of a PNG.
function decodePngSize(file) {
  const data = fs.readFileSync(file);
  return { width: data.readUInt32BE(16), height: data.readUInt32BE(20) };
}


await browser.close();
server.kill();
fs.rmSync(work, { recursive: true, force: true });
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
