// The page around the game: it fetches the bundled files, keeps the game directory in the
// browser's storage, passes keys and buttons to the game, shows its screen and plays its
// speaker. The game asks for all of it through Module.kv, a frame at a time; nothing here
// calls into the game while it waits for a frame.
"use strict";

(function () {
  performance.mark("kv:page-script");
  const early = window.kvStart;  // begun in index.html
  const params = early.params;
  const test = early.test;
  const canvas = document.getElementById("canvas");
  const area = document.getElementById("area");
  const status = document.getElementById("status");
  const context = canvas.getContext("2d", { alpha: false });
  const files = { boards: "boards", pictures: "castle.CGA" };

  // On a touch screen the status line is further down the page than the screen shows: what went
  // wrong is said at the head of the help beside the game too.
  const helpSaid = document.getElementById("help-said");
  function say(text, error) {
    status.textContent = text;
    status.classList.toggle("error", !!error);
    helpSaid.textContent = error ? text : "";
    helpSaid.hidden = !error || !document.body.classList.contains("touch");
  }

  // ---- the game directory in IndexedDB ---------------------------------------------------
  // storedFrom: the Date.now() at which the last finished write began (the page's test waits on
  // it). A write that fails (the browser's storage is full) is said on the page and tried again
  // every few seconds: until one succeeds the files live in this page's memory only, and the
  // page asks before it is closed.
  let syncing = null, syncAgain = false, storedFrom = 0, unstored = false, retry = 0, syncAtStart = false;
  const retryMs = 3000;
  function syncFiles() {
    if (test) return;
    // The game's start-up asks for one (the bundled files it has just copied in): it is written
    // once the game's first picture is shown (setUpButtonsOnce), which comes first.
    if (!buttonsSet) { syncAtStart = true; return; }
    if (syncing) { syncAgain = true; return; }
    clearTimeout(retry);
    const began = Date.now();
    let finished = false;
    const finish = (err) => {
      if (finished) return;
      finished = true;
      syncing = null;
      if (!err) {
        storedFrom = began;
        if (unstored) say("Your files are stored in the browser again.", false);
        unstored = false;
      } else {
        unstored = true;
        say("Your files could not be stored in the browser (" + ((err && (err.message || err.name)) || "the write was given up") +
            "): they are kept in this page, which tries again every few seconds. Free some room, or download them before you close the page.", true);
        retry = setTimeout(syncFiles, retryMs);
      }
      if (syncAgain) { syncAgain = false; syncFiles(); }
    };
    syncing = finish;
    Module.FS.syncfs(false, finish);
  }
  // A write that the browser gives up (its storage is full) aborts its transaction, and the
  // file system's own callback then never comes: the abort ends the write in progress.
  if (window.IDBDatabase) {
    const transaction = IDBDatabase.prototype.transaction;
    IDBDatabase.prototype.transaction = function (...a) {
      const t = transaction.apply(this, a);
      if (a[1] === "readwrite") t.addEventListener("abort", () => { if (syncing) syncing(t.error || new Error("the browser gave up the write")); });
      return t;
    };
  }
  window.addEventListener("beforeunload", (e) => {
    if (!unstored) return;
    e.preventDefault();
    e.returnValue = "";
  });

  function askPersistence() {
    const line = document.getElementById("storage");
    if (!navigator.storage || !navigator.storage.persist) {
      line.textContent = "This browser keeps no promise to hold your stages and pictures: it may clear them when it runs short of room.";
      return;
    }
    navigator.storage.persist().then((granted) => {
      line.textContent = granted
        ? "Your stages and pictures are kept in this browser's storage."
        : "The browser refused persistent storage: it may clear your saved stages and pictures when it runs short of room. Download them to keep them safe.";
    }, () => {});
  }

  // ---- the screen ------------------------------------------------------------------------
  // The area the canvas may fill, in device pixels: looked at again only when it may have
  // changed (reading an element's size each frame would cost a layout).
  let areaSize = null;
  function canvasArea() {
    if (!areaSize) {
      const r = window.devicePixelRatio || 1;
      areaSize = { w: Math.floor(area.clientWidth * r), h: Math.floor(area.clientHeight * r),
                   integerScale: document.getElementById("integer-scale").checked };
    }
    return areaSize;
  }
  const sizeChanged = () => { areaSize = null; };
  window.addEventListener("resize", sizeChanged);
  document.addEventListener("fullscreenchange", () => {
    sizeChanged();
    // In fullscreen Escape is the game's (it leaves a stage); holding it down still leaves
    // fullscreen, where the browser offers that.
    if (document.fullscreenElement && navigator.keyboard && navigator.keyboard.lock)
      navigator.keyboard.lock(["Escape"]).catch(() => {});
  });
  // Looked at again as soon as the browser has laid the page out anew (its first layout too),
  // when that costs nothing, so the game's frames find it ready.
  if (window.ResizeObserver) new ResizeObserver(() => { sizeChanged(); canvasArea(); }).observe(area);
  const noticeBox = document.getElementById("notice");
  function placeCanvas(x, y, w, h) {
    const r = window.devicePixelRatio || 1;
    canvas.style.left = x / r + "px";
    canvas.style.top = y / r + "px";
    canvas.style.width = w / r + "px";
    canvas.style.height = h / r + "px";
  }
  // The host's notices (a state saved, loaded or refused, the rewind), which it draws over the
  // picture on the canvas, never into the game's screen: their text for screen readers, and for
  // the page's test (notices: what was said).
  const notices = [];
  function notice(text) {
    noticeBox.textContent = text;
    if (text) notices.push(text);
  }
  // What the page's timing needs (tests/web/measure.mjs reads it): the frames shown, when the
  // first one was and the first with anything but black in it, when the title was first shown
  // whole (the first frame after the game first waited), the rows given to the canvas, and for
  // the last keys the time from the key to the frame that followed it.
  const timing = { frames: 0, rows: 0, firstFrame: 0, firstContent: 0, waited: false, titleShown: 0, pendingKey: 0, keyToFrame: [] };
  // The game gives the whole picture, of which the rows from `top` are new.
  function present(pixels, top, rows) {
    const image = new ImageData(new Uint8ClampedArray(pixels.buffer, pixels.byteOffset, 320 * 200 * 4), 320, 200);
    context.putImageData(image, 0, 0, 0, top, 320, rows);
    const now = performance.now();  // the frame's time, before the page's own looks at it
    if (!timing.frames++) timing.firstFrame = now;
    timing.rows += rows;
    if (!timing.firstContent && anythingButBlack(new Uint32Array(pixels.buffer, pixels.byteOffset + top * 320 * 4, rows * 320))) {
      timing.firstContent = now;
      performance.mark("kv:first-content");
      setTimeout(setUpButtonsOnce, 0);
    }
    if (timing.waited && !timing.titleShown) timing.titleShown = performance.now();
    if (timing.pendingKey) {
      timing.keyToFrame.push(performance.now() - timing.pendingKey);
      if (timing.keyToFrame.length > 200) timing.keyToFrame.shift();
      timing.pendingKey = 0;
    }
  }

  function anythingButBlack(words) {
    for (let i = 0; i < words.length; ++i) if ((words[i] & 0xFFFFFF) !== 0) return true;
    return false;
  }

  function nextFrame() {
    return new Promise((resolve) => requestAnimationFrame(() => { pollPads(); resolve(); }));
  }

  // The game alone, or on a touch screen the game with its controls beside it.
  function toggleFullscreen() {
    const whole = touchScreen ? document.getElementById("game") : area;
    if (document.fullscreenElement) document.exitFullscreen();
    else if (whole.requestFullscreen) whole.requestFullscreen().catch(() => {});
    canvas.focus();
  }

  // ---- the speaker -----------------------------------------------------------------------
  let audio = null, audioNode = null, fallbackQueue = null, audioRate = 0, audioStarting = false;
  function startAudio() {
    if (audioStarting || test) return;
    audioStarting = true;
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return;
    audio = new Context();
    const ready = () => { audioRate = audio.sampleRate; };
    if (audio.audioWorklet) {
      audio.audioWorklet.addModule("speaker-worklet.js").then(() => {
        audioNode = new AudioWorkletNode(audio, "speaker", { numberOfInputs: 0, outputChannelCount: [1] });
        audioNode.connect(audio.destination);
        ready();
      }, (e) => say("No sound: " + e, true));
    } else {
      // Without AudioWorklet (a page served over plain http from elsewhere): the same queue,
      // played by a script processor.
      const s = document.createElement("script");
      s.src = "speaker-worklet.js";
      s.onload = () => {
        fallbackQueue = new self.SpeakerQueue(audio.sampleRate);
        audioNode = audio.createScriptProcessor(2048, 0, 1);
        audioNode.onaudioprocess = (e) => fallbackQueue.fill(e.outputBuffer.getChannelData(0));
        audioNode.connect(audio.destination);
        ready();
      };
      document.head.appendChild(s);
    }
    if (audio.state === "suspended") audio.resume();
  }
  let samplesGiven = 0, loudest = 0;
  function playSamples(samples) {
    samplesGiven += samples.length;
    for (let i = 0; i < samples.length; ++i) loudest = Math.max(loudest, Math.abs(samples[i]));
    const copy = samples.slice();
    if (fallbackQueue) fallbackQueue.push(copy);
    else if (audioNode) audioNode.port.postMessage(copy, [copy.buffer]);
  }
  document.addEventListener("visibilitychange", () => {
    if (!audio) return;
    if (document.hidden) audio.suspend(); else audio.resume();
  });

  // ---- keys and buttons ------------------------------------------------------------------
  // What the game takes from the page, in order. kind: 1 key down, 2 key up, 3 the keys are let
  // go of (the focus left), 4 a file to load (file 0 boards, 1 castle.CGA), 5 the bundled files
  // back, 6 the game speed (file: the percent, key: what its notice adds), 7 the chosen state
  // to load, 8 share the stage, 9 add the shared stage to the boards, 10 put back the file a load
  // replaced, 11 the state dump (for tests that play the live page). A key held by a touch control or a controller names
  // its holder, so that its repeat is its own.
  const events = [];
  const kind = { down: 1, up: 2, blur: 3, loadFile: 4, restore: 5, speed: 6, loadState: 7, share: 8, addShared: 9, undo: 10, dump: 11 };
  // Keys the browser keeps: Ctrl or Cmd with a character (its shortcuts), F11 and F12.
  function browsersOwn(e) {
    if (e.metaKey) return true;
    if (e.code === "F11" || e.code === "F12") return true;
    return e.ctrlKey && e.key.length === 1;
  }
  function keyDown(e) {
    startAudio();
    if (e.key === "Enter" && e.altKey) {
      e.preventDefault();
      if (!e.repeat) toggleFullscreen();
      return;
    }
    // F7 and F8 are the page's, as in the window: the game speed a step slower or faster.
    if ((e.code === "F7" || e.code === "F8") && !e.ctrlKey && !e.altKey && !e.metaKey && !e.shiftKey) {
      e.preventDefault();
      if (!e.repeat) stepSpeed(e.code === "F8" ? 1 : -1);
      return;
    }
    if (!browsersOwn(e)) e.preventDefault();
    if (e.repeat) return;  // the game's keyboard repeats at the PC's own pace
    const alt = e.altKey && !(e.getModifierState && e.getModifierState("AltGraph"));
    if (!timing.pendingKey) timing.pendingKey = e.timeStamp;
    events.push({ kind: 1, code: e.code, key: e.key, shift: e.shiftKey, ctrl: e.ctrlKey, alt: alt, time: e.timeStamp });
  }
  canvas.addEventListener("keydown", keyDown);
  // A key typed while nothing has the focus (after a click beside the canvas) is the game's too.
  document.addEventListener("keydown", (e) => {
    if (document.activeElement !== document.body && document.activeElement !== null) return;
    canvas.focus();
    keyDown(e);
  });
  canvas.addEventListener("keyup", (e) => {
    if (!browsersOwn(e)) e.preventDefault();
    events.push({ kind: 2, code: e.code, key: e.key, time: e.timeStamp });
  });
  canvas.addEventListener("blur", () => events.push({ kind: kind.blur }));
  // A tap on the picture is Space.
  canvas.addEventListener("pointerdown", (e) => {
    startAudio();
    canvas.focus();
    if (e.pointerType !== "touch" && e.pointerType !== "pen") return;
    e.preventDefault();
    events.push({ kind: kind.down, code: "Space", key: " ", holder: "tap", time: e.timeStamp });
    events.push({ kind: kind.up, code: "Space", key: " ", holder: "tap", time: e.timeStamp });
  });
  area.addEventListener("pointerdown", () => canvas.focus());

  // A key held by a control of the page (a touch button, a controller's button).
  function holdKey(holder, code, key, ctrl, time) {
    if (!timing.pendingKey) timing.pendingKey = time;
    events.push({ kind: kind.down, code: code, key: key || code, ctrl: !!ctrl, holder: holder, time: time });
  }
  function letKey(holder, code, key, time) {
    events.push({ kind: kind.up, code: code, key: key || code, holder: holder, time: time });
  }

  // ---- touch controls ---------------------------------------------------------------------
  // Each button with a data-code is that key, held while the finger is on it (and so repeating
  // as a held key does); it shows that it is pressed.
  const touchScreen = !test && (navigator.maxTouchPoints > 0 || (window.matchMedia && matchMedia("(pointer: coarse)").matches));
  if (touchScreen) document.body.classList.add("touch");
  function setUpKeyButtons() {
    for (const b of document.querySelectorAll("button.key")) {
      const code = b.dataset.code, key = b.dataset.key || code, ctrl = b.dataset.ctrl === "1";
      const holder = "touch-" + code + (ctrl ? "-ctrl" : "");
      let down = false;
      b.addEventListener("pointerdown", (e) => {
        e.preventDefault();
        startAudio();
        if (b.setPointerCapture) try { b.setPointerCapture(e.pointerId); } catch (x) { /* a synthetic pointer */ }
        down = true;
        b.classList.add("pressed");
        holdKey(holder, code, key, ctrl, e.timeStamp);
      });
      const up = (e) => {
        if (!down) return;
        down = false;
        b.classList.remove("pressed");
        letKey(holder, code, key, e.timeStamp);
        canvas.focus({ preventScroll: true });
      };
      for (const name of ["pointerup", "pointercancel", "lostpointercapture"]) b.addEventListener(name, up);
      b.addEventListener("contextmenu", (e) => e.preventDefault());
      // A click from the keyboard (Enter or Space on the focused button) is a press.
      b.addEventListener("click", (e) => {
        if (e.detail !== 0) return;
        holdKey(holder, code, key, ctrl, e.timeStamp);
        letKey(holder, code, key, e.timeStamp);
      });
    }
    const menu = document.getElementById("menu"), menuButton = document.getElementById("menu-button");
    const showMenu = (open) => {
      menu.hidden = !open;
      document.body.classList.toggle("menu-open", open);
      menuButton.setAttribute("aria-expanded", open ? "true" : "false");
    };
    menuButton.addEventListener("click", () => showMenu(true));
    // The buttons that are no key light up while pressed too (a touch screen gives them no
    // :active of its own): Menu, Keyboard, Close and those under the game.
    for (const b of document.querySelectorAll("button:not(.key)")) {
      b.addEventListener("pointerdown", () => { if (!b.disabled) b.classList.add("pressed"); });
      for (const name of ["pointerup", "pointercancel", "pointerleave"]) b.addEventListener(name, () => b.classList.remove("pressed"));
    }
    document.getElementById("menu-close").addEventListener("click", () => { showMenu(false); canvas.focus(); });
    // The editors' letter keys through the device's own keyboard: what is typed into a hidden
    // field goes to the game a character at a time.
    const typing = document.getElementById("typing");
    document.getElementById("typing-button").addEventListener("click", () => { typing.value = ""; typing.focus(); });
    typing.addEventListener("input", (e) => {
      const text = e.data || typing.value;
      typing.value = "";
      for (const ch of text) {
        holdKey("typed", "", ch, false, e.timeStamp);
        letKey("typed", "", ch, e.timeStamp);
      }
    });
    typing.addEventListener("keydown", (e) => {
      if (e.key.length === 1 || e.key === "Unidentified" || e.key === "Process") return;  // the input event types it
      keyDown(e);
    });
    typing.addEventListener("keyup", (e) => {
      if (e.key.length !== 1) events.push({ kind: kind.up, code: e.code, key: e.key, time: e.timeStamp });
    });
  }

  // ---- game controllers -------------------------------------------------------------------
  // The window's mapping: the d-pad and the left stick are the arrows (held, they repeat), A
  // Space, B Escape, X Enter, Start the pause (Ctrl-Break), Back the stage editor (Ctrl+F10).
  // Read at each animation frame while a controller has been seen; one plugged in or out
  // while the page runs is taken or let go of there.
  const padButtons = [[0, "Space", " "], [1, "Escape"], [2, "Enter"], [9, "Pause"], [8, "F10", "F10", true],
                      [12, "ArrowUp"], [13, "ArrowDown"], [14, "ArrowLeft"], [15, "ArrowRight"]];
  const stickPushed = 0.5, stickReleased = 0.34;  // of the axis's full travel
  const padsHeld = new Map();  // holder -> [code, key]
  let padsSeen = false;  // listened for from the game's first picture on (setUpButtonsOnce)
  function pollPads() {
    if (!padsSeen || !navigator.getGamepads) return;
    const now = performance.now();
    const held = new Map();
    for (const pad of navigator.getGamepads()) {
      if (!pad || pad.connected === false) continue;
      const name = "pad" + pad.index + "-";
      for (const [i, code, key, ctrl] of padButtons) {
        const b = pad.buttons[i];
        if (b && (b.pressed || b.value > 0.5)) held.set(name + i, [code, key || code, ctrl]);
      }
      const axes = pad.axes || [];
      const stick = (axis, minus, plus) => {
        const v = axes[axis] || 0, was = (d) => padsHeld.has(name + "stick-" + d);
        if (v <= -stickPushed || (was(minus) && v <= -stickReleased)) held.set(name + "stick-" + minus, [minus, minus]);
        if (v >= stickPushed || (was(plus) && v >= stickReleased)) held.set(name + "stick-" + plus, [plus, plus]);
      };
      stick(0, "ArrowLeft", "ArrowRight");
      stick(1, "ArrowUp", "ArrowDown");
    }
    for (const [holder, [code, key]] of padsHeld)
      if (!held.has(holder)) letKey(holder, code, key, now);
    for (const [holder, [code, key, ctrl]] of held)
      if (!padsHeld.has(holder)) { startAudio(); holdKey(holder, code, key, ctrl, now); }
    padsHeld.clear();
    for (const [holder, v] of held) padsHeld.set(holder, v);
  }

  const running = () => {
    if (Module.calledRun) return true;
    say("The game has not started yet.", true);
    return false;
  };
  function download(name, dir) {
    if (!running()) return;
    const path = (dir || "/game") + "/" + name;
    let bytes;
    try { bytes = Module.FS.readFile(path); } catch (e) { bytes = null; }
    if (!bytes) {
      say(name === "printer.out" ? "Nothing has been printed yet."
          : name === "quicksave.state" ? "There is no quick save yet (F3 saves the moment)."
          : "There is no " + name + " in the game directory.", false);
      return;
    }
    const link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  let loading = null;  // which file the file chooser is for
  const input = document.getElementById("file-input");
  function chooseFile(which) {
    loading = which;
    input.value = "";
    input.click();
  }
  // Far more than the game's files can hold (the game's own check gives the exact reason for
  // what is smaller), and the largest state the state reader takes: a larger file is refused by
  // its size before a byte of it is read.
  const largest = { boards: 1 << 20, pictures: 1 << 20, state: 256 << 20 };
  const what = (which) => which === "state" ? "a state" : files[which];
  function refuseFile(which, why) {
    say((which === "state" ? "The state file you chose" : "The " + files[which] + " file you chose") +
        " is refused, nothing was replaced: " + why, true);
  }
  function tooLarge(which, size) {
    if (size <= largest[which]) return false;
    refuseFile(which, size + " bytes is too large to be " + what(which) + " (at most " + largest[which] + ").");
    return true;
  }
  // The player's file goes into the game directory's incoming folder; the game checks it with
  // its own loader and only then lets it replace its file. A state goes where the game loads it
  // from, and what the game says of it names it by the player's own name for it.
  const chosenState = "/chosen/chosen.state";
  let chosenName = "chosen.state";
  function takeFile(which, bytes, name) {
    if (!running() || tooLarge(which, bytes.length)) return;
    if (which === "state") {
      try { Module.FS.mkdir("/chosen"); } catch (e) { /* there already */ }
      Module.FS.writeFile(chosenState, bytes);
      chosenName = name || "chosen.state";
      events.push({ kind: kind.loadState });
      return;
    }
    try { Module.FS.mkdir("/game/incoming"); } catch (e) { /* there already */ }
    Module.FS.writeFile("/game/incoming/" + files[which], bytes);
    events.push({ kind: kind.loadFile, file: which === "boards" ? 0 : 1 });
    say("Checking " + files[which] + "\u2026", false);
  }
  function takeChosen(which, f) {
    if (tooLarge(which, f.size)) return;
    f.arrayBuffer().then((b) => takeFile(which, new Uint8Array(b), f.name),
                         (e) => refuseFile(which, "it cannot be read (" + (e.message || e.name || e) + ")."));
  }
  input.addEventListener("change", () => {
    const f = input.files && input.files[0];
    if (!f || !loading) return;
    takeChosen(loading, f);
    canvas.focus();
  });
  // For the page's own tests, which cannot use a file chooser, and which follow the live game
  // by its state dump (the JSON of --dump), given at the game's next frame.
  window.keldoravinthLoad = (which, bytes, name) => takeFile(which, bytes, name);
  let dumpWaiters = [];
  window.keldoravinthDump = () => new Promise((resolve) => {
    dumpWaiters.push(resolve);
    events.push({ kind: kind.dump });
  });
  function dumpReady(json) {
    const waiters = dumpWaiters;
    dumpWaiters = [];
    for (const w of waiters) w(JSON.parse(json));
  }

  // ---- the game speed: the share of real time the game's time runs at -------------------
  const speedControl = document.getElementById("game-speed");
  const storedSpeed = Number(localStorage.getItem("keldoravinth.gameSpeed"));
  const speedOf = (n) => (n >= 50 && n <= 100 && n % 10 === 0 ? n : 100);
  speedControl.value = String(speedOf(storedSpeed));
  function setSpeed(percent, note) {
    speedControl.value = String(percent);
    localStorage.setItem("keldoravinth.gameSpeed", String(percent));
    events.push({ kind: kind.speed, file: percent, key: note });
    say("Game speed " + percent + "%" + note, false);
  }
  function stepSpeed(by) {
    const now = Number(speedControl.value), next = Math.min(100, Math.max(50, now + 10 * by));
    setSpeed(next, next === now ? (by > 0 ? ", the fastest" : ", the slowest") : "");
  }
  speedControl.addEventListener("change", () => { setSpeed(Number(speedControl.value), ""); canvas.focus(); });

  // A game begun by ?practice=N says so at the head of the help beside the game (seen in every
  // layout), and in the page's title.
  function showPractice(stage) {
    const line = document.getElementById("practice");
    line.hidden = !stage;
    line.textContent = stage ? "Practice from stage " + stage + ": 0 gold and no items." : "";
    document.title = stage ? "KELDORAVINTH (practice from stage " + stage + ")" : "KELDORAVINTH";
  }

  const scale = document.getElementById("integer-scale");
  scale.checked = localStorage.getItem("keldoravinth.integerScale") === "1";
  function setUpButtons() {
    scale.addEventListener("change", () => {
      sizeChanged();
      localStorage.setItem("keldoravinth.integerScale", scale.checked ? "1" : "0");
      canvas.focus();
    });
    document.getElementById("fullscreen").addEventListener("click", toggleFullscreen);
    document.getElementById("get-boards").addEventListener("click", () => download("boards"));
    document.getElementById("get-pictures").addEventListener("click", () => download("castle.CGA"));
    document.getElementById("get-printer").addEventListener("click", () => download("printer.out"));
    document.getElementById("load-boards").addEventListener("click", () => chooseFile("boards"));
    document.getElementById("load-pictures").addEventListener("click", () => chooseFile("pictures"));
    document.getElementById("restore").addEventListener("click", () => {
      if (running() && confirm("Put the bundled boards and castle.CGA back in place of yours? Yours can be put back afterwards (one step)."))
        events.push({ kind: kind.restore });
      canvas.focus();
    });
    document.getElementById("get-state").addEventListener("click", () => download("quicksave.state", Module.FS && Module.FS.cwd()));
    document.getElementById("load-state").addEventListener("click", () => chooseFile("state"));
    document.getElementById("undo-boards").addEventListener("click", () => { if (running()) events.push({ kind: kind.undo, file: 0 }); });
    document.getElementById("undo-pictures").addEventListener("click", () => { if (running()) events.push({ kind: kind.undo, file: 1 }); });
    document.getElementById("share").addEventListener("click", () => { if (running()) events.push({ kind: kind.share }); });
    document.getElementById("add-shared").addEventListener("click", () => { if (running()) events.push({ kind: kind.addShared }); });
    document.getElementById("own-game").addEventListener("click", () => location.replace(location.pathname + location.search));
    window.addEventListener("hashchange", () => location.reload());
    setUpKeyButtons();
    document.getElementById("again").addEventListener("click", () => location.reload());
    // After a button the keys go to the game again.
    for (const b of document.querySelectorAll("#bar button, #shared-bar button")) b.addEventListener("click", () => canvas.focus());
  }

  // The game ended, or (restart) starts again by itself with new files.
  function gameEnded(text, restart) {
    say(text, false);
    if (restart) return;
    document.getElementById("overlay-text").textContent = text;
    document.getElementById("overlay").hidden = false;
  }

  // ---- sharing a stage ----------------------------------------------------------------------
  function shareText(text) {
    const link = location.origin + location.pathname + "#stage=" + text;
    const box = document.getElementById("share-link");
    box.value = link;
    box.hidden = false;
    box.select();
    const copied = () => say("The stage's link is copied: whoever opens it plays this stage (as 'u' last stored it).", false);
    if (navigator.clipboard && navigator.clipboard.writeText)
      navigator.clipboard.writeText(link).then(copied, () => say("Copy the stage's link from the box beside the button.", false));
    else say("Copy the stage's link from the box beside the button.", false);
  }
  function undoOffered(boards, pictures) {
    document.getElementById("undo-boards").hidden = !boards;
    document.getElementById("undo-pictures").hidden = !pictures;
  }

  // ---- the help beside the game ----------------------------------------------------------
  // What the keys do where the player is (the game's places, in their order), and the page's own.
  const help = [
    ["Starting", []],
    ["Title", [["Arrows", "move the pointer to the other answer"], ["Enter", "answers"]]],
    ["Story menu", [["Up, Down", "choose a story (the last entry leaves the game)"], ["Space", "starts it"]]],
    ["Before the stage", [["Space", "starts the stage"]]],
    ["Play", [["Arrows", "move the man"], ["Esc", "ends the game"], ["Ctrl+Break", "pauses (or Pause)"], ["Ctrl+F10", "opens the stage editor"]]],
    ["Paused", [["Esc", "goes on"]]],
    ["Stage solved", []],
    ["Story complete", [["Any key", "goes on"]]],
    ["Game over", []],
    ["Stage editor", [["Arrows", "move the cursor"], ["F1", "lists the keys"], ["1 2 3 # 4 5 6 7 & ! x", "put cells"],
                      ["8 9", "place the man, the fool"], ["- m w z", "the spider, Merlin, the Wizard, the Monkey"],
                      ["0 ` = \\ | a", "the key, clock, light, sword, shoes, amulet"], ["t ) _ M W Z", "time, activities"],
                      ["Space", "dark or light"], ["g", "another stage"], ["u", "stores the stage"], ["r", "clears the board"],
                      ["s, l", "save, load boards"], ["p", "prints"], ["e", "the picture editor"], ["Esc", "back to play"]]],
    ["Editor", [["Any key", "goes on"]]],
    ["Stage editor", [["Digits, Enter", "type a number and set it"]]],
    ["Picture editor", [["Arrows", "move"], ["` 1 2 3", "paint"], ["r", "picks"], ["u", "stores"], ["z", "mirrors"],
                        ["s, l", "save, load castle.CGA"], ["F1", "the library menu"], ["Esc", "back"]]],
    ["Library menu", [["Up, Down", "choose"], ["Esc", "closes"]]],
    ["Picture editor", [["A character", "names the picture"]]],
    ["Picture editor", [["Arrows", "move the corner"], ["Space", "sets it"]]],
  ];
  const editorPlaces = new Set([9, 10, 11]);
  let placeShown = false;
  function placeChanged(place) {
    placeShown = true;
    const [name, keys] = help[place] || help[0];
    document.getElementById("help-place").textContent = name;
    const list = document.getElementById("help-keys");
    list.textContent = "";
    for (const [key, does] of keys) {
      const dt = document.createElement("dt"), dd = document.createElement("dd");
      dt.textContent = key;
      dd.textContent = does;
      list.append(dt, dd);
    }
    document.body.dataset.place = String(place);
    document.getElementById("share").disabled = !editorPlaces.has(place) && place !== 4;
    document.getElementById("help-page").textContent = (touchScreen
      ? "A tap on the picture is Space; Menu has Ctrl+Break, Ctrl+F10, the device's keyboard for letters, and the save states. "
      : "") + "The page's own keys: F3 saves the moment, F4 comes back to it, F9 held runs the last 30 s backwards, F7 and F8 make the game slower and faster, Alt+Enter fullscreen." +
      (editorPlaces.has(place) ? " Share this stage makes a link to the stage as 'u' last stored it." : "");
  }

  // ---- test runs -------------------------------------------------------------------------
  function showResult(digits, palette, dump) {
    const screen = document.getElementById("screen");
    screen.textContent = digits;
    screen.dataset.palette = palette;
    document.getElementById("dump").textContent = dump;
    document.body.dataset.done = "1";
  }
  function showFault(text) {
    const fault = document.getElementById("fault");
    fault.textContent = text;
    fault.hidden = false;
    say(text, true);
    document.body.dataset.done = "1";
  }

  // ---- installed and offline --------------------------------------------------------------
  // The service worker keeps this build's files; a new build waits until the player takes it
  // (or every tab of this one is closed), so a page never runs on the files of two builds.
  let updateAsked = false;
  function offline() {
    if (!("serviceWorker" in navigator)) return;
    navigator.serviceWorker.register("sw.js").then((reg) => {
      const offer = (worker) => {
        if (!worker || !navigator.serviceWorker.controller) return;
        const bar = document.getElementById("update-bar");
        bar.hidden = false;
        document.getElementById("use-update").onclick = () => {
          if (unstored) { say("Your files are not stored yet: download them first, or wait until they are.", true); return; }
          updateAsked = true;
          worker.postMessage("use the new version");
        };
      };
      if (reg.waiting) offer(reg.waiting);
      reg.addEventListener("updatefound", () => {
        const w = reg.installing;
        if (w) w.addEventListener("statechange", () => { if (w.state === "installed") offer(w); });
      });
    }, () => {});
    // The first worker takes the page over as well: only a version the player took reloads it.
    navigator.serviceWorker.addEventListener("controllerchange", () => {
      if (updateAsked) location.reload();
    });
  }

  // ---- start -----------------------------------------------------------------------------
  // One page at a time plays in the browser's game directory, as one window at a time plays in
  // a directory on the desktop: two would each write their own copy over the other's. A second
  // tab says so, and starts by itself once the first is closed.
  function withGameDirectory(start) {
    if (test || !navigator.locks) { start(); return; }
    const play = () => {
      say("Loading the game\u2026", false);
      start();
      return new Promise(() => {});  // held for as long as the page lives
    };
    early.lock.then((held) => {
      if (held) { play(); return; }
      say("KELDORAVINTH is open in another tab of this browser: play on there. The game starts here when that tab is closed.", true);
      navigator.locks.request(early.lockName, play);
    });
  }

  const keysUrl = early.keysUrl;
  const gameCode = early.code;
  const fetches = early.files;

  window.Module = {
    kv: {
      events: events,
      config: { test: test, seed: params.get("seed") || "", keysName: keysUrl || "", keysText: "",
                practice: params.get("practice") || "", gameSpeed: Number(speedControl.value),
                sharedStage: test ? "" : (location.hash.match(/^#stage=(.*)$/) || [])[1] || "" },
      nextFrame: nextFrame, present: present, canvasArea: canvasArea, placeCanvas: placeCanvas,
      audioRate: () => audioRate, playSamples: playSamples, samplesGiven: () => samplesGiven, loudest: () => loudest, syncFiles: syncFiles, say: say,
      gameEnded: gameEnded, showResult: showResult, showFault: showFault, showPractice: showPractice,
      placeChanged: placeChanged, notice: notice, dumpReady: dumpReady, notices: notices, shareText: shareText, undoOffered: undoOffered,
      sharedStagePlaying: () => { document.getElementById("shared-bar").hidden = false; },
      unstored: () => unstored, buttonsReady: () => buttonsSet,
      waiting: () => { timing.waited = true; keepOffline(); }, timing: timing, storedFrom: () => storedFrom,
    },
    preInit: [],
    // The code compiled while the page loaded.
    instantiateWasm: (imports, receive) => {
      gameCode.then((code) => WebAssembly.instantiate(code, imports)).then((instance) => {
        performance.mark("kv:instantiated");
        receive(instance);
      }, (e) => {
        if (test) showFault("keldoravinth.wasm: " + e);
        else say("The game could not be loaded (keldoravinth.wasm): " + e, true);
      });
      return {};
    },
    print: (t) => console.log(t),
    // The game's word on a state saved, loaded or refused, as the window prints it.
    printErr: (t) => {
      console.warn(t);
      const m = /^keldoravinth: (.*)$/.exec(t);
      if (!m) return;
      const text = m[1].split('"' + chosenState + '"').join('"' + chosenName + '"');
      say(text.charAt(0).toUpperCase() + text.slice(1) + ".", !/^(saved|loaded) /.test(text));
    },
  };

  // The buttons, the help of the place the game starts in (laid out in a font of its own), the
  // game controllers (listening for them starts the browser's own watch on them), the first write
  // of the game directory and the ask for persistent storage wait for the game's first picture
  // (or a second), so that they do not stand in its way.
  let buttonsSet = false;
  function setUpButtonsOnce() {
    if (buttonsSet) return;
    buttonsSet = true;
    if (!placeShown) placeChanged(0);
    setUpButtons();
    window.addEventListener("gamepadconnected", () => { padsSeen = true; });
    if (syncAtStart) syncFiles();
    if (!test) askPersistence();
  }
  setTimeout(setUpButtonsOnce, 1000);
  // The service worker fetches every file of the page once more to keep it: asked for once the
  // game waits for the player (or a few seconds on), so it does not share the load with the game.
  let offlineAsked = false;
  function keepOffline() {
    if (test || offlineAsked) return;
    offlineAsked = true;
    offline();
  }
  setTimeout(keepOffline, 3000);
  // The game's script runs at once; the game itself starts once the bundled files are in place
  // and this page holds the game directory, read back from the browser's storage. The two go on
  // side by side: the directory is read as soon as this page holds it, while the bundled files
  // may still be on their way (they go to a directory of their own).
  const holdingGameDirectory = new Promise((resolve) => withGameDirectory(resolve));
  Module.preInit.push(() => {
    performance.mark("kv:game-script");
    Module.addRunDependency("page-files");
    const FS = Module.FS;
    const bundled = fetches.then(([boards, pictures, keys]) => {
      Module.kv.config.keysText = keys;
      FS.mkdir("/bundled");
      FS.writeFile("/bundled/boards", boards);
      FS.writeFile("/bundled/castle.CGA", pictures);
    });
    // Read by the head of index.html once this tab held the directory, it is put in place entry
    // by entry as IDBFS's own read puts each; else it is read here, with IDBFS.
    const gameDirectory = test ? null : holdingGameDirectory.then(() => early.directory).then((stored) => new Promise((resolve) => {
      FS.mkdir("/game");
      FS.mount(FS.filesystems.IDBFS, {}, "/game");
      const read = (err) => {
        if (err) say("The browser's storage cannot be read (" + err + "): your files last only as long as this page.", true);
        performance.mark("kv:directory-in-place");
        resolve(true);
      };
      if (!stored) { FS.syncfs(true, read); return; }
      let failed = null;
      for (const [path, entry] of stored) FS.filesystems.IDBFS.storeLocalEntry(path, entry, (err) => { failed = failed || err; });
      read(failed);
    }));
    Promise.all([bundled, gameDirectory]).then(() => Module.removeRunDependency("page-files"), (e) => {
      if (test) showFault(String(e));
      else say("The game could not be loaded: " + e, true);
    });
  });
  Module.onRuntimeInitialized = () => {
    performance.mark("kv:main");
    if (!test) say("", false);
    canvas.focus();
  };
  // The game's script follows this one in index.html.
  window.addEventListener("error", (e) => {
    if (e.target instanceof HTMLScriptElement && /keldoravinth\.js$/.test(e.target.src))
      say("The game could not be loaded (keldoravinth.js).", true);
  }, true);
})();
