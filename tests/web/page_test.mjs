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
// 3. The game directory in the browser: a bad file of the player's is refused with the reason
//    and replaces nothing; a good one replaces the game's and is still there after a reload;
//    the bundled files can be put back; the stage editor's save survives a reload; a second tab
//    waits while the first plays.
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
  userDataDir: path.join(work, "profile"),
});

let passed = 0, failed = 0;
async function check(name, body) {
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
}

async function openPage(query) {
  const page = await browser.newPage();
  await page.setViewport({ width: 960, height: 720 });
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

async function waitFor(page, what, ms) {
  try {
    await page.waitForFunction(what, { timeout: ms, polling: 100 });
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

await check("live page: ?practice=N says so; F7, F8 and the control set the game speed, kept for the next visit", async () => {
  const faults = [];
  const refused = await openPage("?dump=1&practice=51");
  await refused.waitForFunction(() => document.body.dataset.done === "1", { timeout: 120000 });
  const fault = await refused.$eval("#fault", (e) => e.textContent);
  await refused.close();
  if (fault !== "?practice takes a stage from 1 to 50, not '51'") faults.push("a stage out of range was not refused: " + fault);

  const page = await openPage("?seed=5&practice=8");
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
    faults.push("the practice is not said: " + said.join(" / "));
  const speedAfter = async (key) => {
    await page.keyboard.press(key);
    return page.evaluate(() => [document.getElementById("game-speed").value, document.getElementById("status").textContent,
                                localStorage.getItem("keldoravinth.gameSpeed")]);
  };
  const steps = [["F7", "90", "Game speed 90%"], ["F7", "80", "Game speed 80%"], ["F8", "90", "Game speed 90%"],
                 ["F8", "100", "Game speed 100%"], ["F8", "100", "Game speed 100%, the fastest"]];
  for (const [key, value, text] of steps) {
    const [got, status, kept] = await speedAfter(key);
    if (got !== value || status !== text || kept !== value) faults.push(`${key}: ${got}, "${status}", kept ${kept}; not ${value}, "${text}"`);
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
  await page.close();
  if (page.errors.length) faults.push("the page failed: " + page.errors.join("; "));
  return faults.join("; ");
});

// ---- 3. the game directory in the browser's storage --------------------------------------
const bundledBoards = fs.readFileSync(path.join(args.dist, "boards"));
const bundledPictures = fs.readFileSync(path.join(args.dist, "castle.CGA"));
async function gameFile(page, name) {
  return Buffer.from(await page.evaluate((n) => Array.from(Module.FS.readFile("/game/" + n)), name));
}
async function livePage() {
  const page = await openPage("");
  if (!(await waitFor(page, () => document.getElementById("status").textContent === "", 60000)))
    throw new Error("the game did not start: " + (await page.$eval("#status", (e) => e.textContent)));
  return page;
}

await check("files: a bad file is refused with the reason, and nothing is replaced", async () => {
  const page = await livePage();
  const faults = [];
  const cases = [
    ["pictures", 1000, /castle\.CGA.*refused.*Runtime error 100/],
    ["pictures", bundledPictures.length + 110, /refused.*50160 bytes, not the 455 pictures/],
    ["boards", 100, /refused.*100 bytes is not a whole number of stages/],
    ["boards", 51 * 192, /refused.*51 stages, more than the 50/],
  ];
  for (const [which, size, reason] of cases) {
    await page.evaluate((w, n) => window.keldoravinthLoad(w, new Uint8Array(n).fill(97)), which, size);
    await waitFor(page, () => /refused/.test(document.getElementById("status").textContent), 60000);
    const said = await page.$eval("#status", (e) => e.textContent);
    if (!reason.test(said)) faults.push(`${which} of ${size} bytes: the page says "${said}"`);
    await page.evaluate(() => { document.getElementById("status").textContent = ""; });
  }
  if (!(await gameFile(page, "boards")).equals(bundledBoards)) faults.push("boards was replaced");
  if (!(await gameFile(page, "castle.CGA")).equals(bundledPictures)) faults.push("castle.CGA was replaced");
  await page.close();
  if (page.errors.length) faults.push("the page failed: " + page.errors.join("; "));
  return faults.join("; ");
});

await check("files: the player's boards replaces the game's and is there after a reload; the bundled files come back", async () => {
  const page = await livePage();
  // The bundled stages with the first stage's time limit changed: a file the game takes.
  const mine = Buffer.from(bundledBoards);
  mine[190] ^= 1;
  await page.evaluate((b) => window.keldoravinthLoad("boards", new Uint8Array(b)), Array.from(mine));
  // The page stores the file and starts the game again by itself.
  await page.waitForNavigation({ timeout: 60000 });
  const faults = [];
  if (!(await waitFor(page, () => document.getElementById("status").textContent === "", 60000)))
    faults.push("the game did not start again");
  if (!(await gameFile(page, "boards")).equals(mine)) faults.push("the loaded boards is not in the game directory");
  await page.reload();
  if (!(await waitFor(page, () => document.getElementById("status").textContent === "", 60000)))
    faults.push("the game did not start after the reload");
  if (!(await gameFile(page, "boards")).equals(mine)) faults.push("the loaded boards did not survive a reload");
  page.on("dialog", (d) => d.accept());
  await Promise.all([page.waitForNavigation({ timeout: 60000 }), page.click("#restore")]);
  await waitFor(page, () => document.getElementById("status").textContent === "", 60000);
  if (!(await gameFile(page, "boards")).equals(bundledBoards)) faults.push("the bundled boards did not come back");
  await page.close();
  if (page.errors.length) faults.push("the page failed: " + page.errors.join("; "));
  return faults.join("; ");
});

await check("files: a save of the stage editor is stored in the browser and survives a reload; the buttons download the files", async () => {
  const page = await livePage();
  await page.focus("#canvas");
  // Into the first stage and its editor (past the timer line); a brick one cell right of and one
  // below the top left corner, the stage stored (u), the file saved (s) and the stage printed (p).
  const keys = [["Enter", 700], ["ArrowDown", 300], ["Enter", 1200], ["Space", 900], ["Space", 1200],
                ["Control+F10", 700], ["Enter", 600], ["ArrowRight", 200], ["ArrowDown", 200], ["Digit2", 300], ["KeyU", 300],
                ["KeyS", 300], ["KeyP", 0]];
  for (const [key, ms] of keys) {
    if (key.startsWith("Control+")) {
      await page.keyboard.down("Control");
      await page.keyboard.press(key.slice(8));
      await page.keyboard.up("Control");
    } else {
      await page.keyboard.press(key);
    }
    await new Promise((r) => setTimeout(r, ms));
  }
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
  // The buttons download what the game directory holds.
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
    for (const until = Date.now() + 60000; !fs.existsSync(file) && Date.now() < until;) await new Promise((r) => setTimeout(r, 100));
    if (!fs.existsSync(file)) faults.push(`${button} downloaded nothing`);
    else if (!fs.readFileSync(file).equals(await gameFile(page, name))) faults.push(`${button} downloaded another ${name}`);
  }
  await page.reload();
  await waitFor(page, () => document.getElementById("status").textContent === "", 60000);
  if (!(await gameFile(page, "boards")).equals(before)) faults.push("the saved boards did not survive a reload");
  page.on("dialog", (d) => d.accept());
  await Promise.all([page.waitForNavigation({ timeout: 60000 }), page.click("#restore")]);
  await page.close();
  if (page.errors.length) faults.push("the page failed: " + page.errors.join("; "));
  return faults.join("; ");
});

await check("files: a second tab waits while the first plays in the game directory, and starts when it closes", async () => {
  const first = await livePage();
  const second = await openPage("");
  const faults = [];
  if (!(await waitFor(second, () => /open in another tab/.test(document.getElementById("status").textContent), 60000)))
    faults.push("the second tab did not say the game is open in another: " + (await second.$eval("#status", (e) => e.textContent)));
  if (await second.evaluate(() => !!(window.Module && Module.FS))) faults.push("the second tab started the game beside the first");
  await first.close();
  if (!(await waitFor(second, () => document.getElementById("status").textContent === "" && !!Module.FS, 60000)))
    faults.push("the second tab did not start when the first closed");
  await second.close();
  if (first.errors.length || second.errors.length) faults.push("a page failed: " + [...first.errors, ...second.errors].join("; "));
  return faults.join("; ");
});

await browser.close();
server.kill();
fs.rmSync(work, { recursive: true, force: true });
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
