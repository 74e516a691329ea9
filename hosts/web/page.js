// The page around the game: it fetches the bundled files, keeps the game directory in the
// browser's storage, passes keys and buttons to the game, shows its screen and plays its
// speaker. The game asks for all of it through Module.kv, a frame at a time; nothing here
// calls into the game while it waits for a frame.
"use strict";

(function () {
  const params = new URLSearchParams(location.search);
  const test = params.get("dump") === "1";
  const canvas = document.getElementById("canvas");
  const area = document.getElementById("area");
  const status = document.getElementById("status");
  const context = canvas.getContext("2d", { alpha: false });
  const files = { boards: "boards", pictures: "castle.CGA" };

  function say(text, error) {
    status.textContent = text;
    status.classList.toggle("error", !!error);
  }

  // ---- the game directory in IndexedDB ---------------------------------------------------
  // storedFrom: the Date.now() at which the last finished write began (the page's test waits on it).
  let syncing = false, syncAgain = false, syncWaiters = [], storedFrom = 0;
  function syncFiles() {
    if (test) return;
    if (syncing) { syncAgain = true; return; }
    syncing = true;
    const began = Date.now();
    Module.FS.syncfs(false, (err) => {
      syncing = false;
      if (!err) storedFrom = began;
      if (err) say("Your files could not be stored in the browser: " + err, true);
      if (syncAgain) { syncAgain = false; syncFiles(); return; }
      const waiters = syncWaiters;
      syncWaiters = [];
      waiters.forEach((w) => w());
    });
  }
  function whenStored(then) {
    if (!syncing) then(); else syncWaiters.push(then);
  }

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
  if (window.ResizeObserver) new ResizeObserver(sizeChanged).observe(area);
  function placeCanvas(x, y, w, h) {
    const r = window.devicePixelRatio || 1;
    canvas.style.left = x / r + "px";
    canvas.style.top = y / r + "px";
    canvas.style.width = w / r + "px";
    canvas.style.height = h / r + "px";
  }
  // What the page's timing needs (tests/web/measure.mjs reads it): the frames shown, when the
  // first one was, when the title was first shown whole (the first frame after the game first
  // waited), and for the last keys the time from the key to the frame that followed it.
  const timing = { frames: 0, firstFrame: 0, waited: false, titleShown: 0, pendingKey: 0, keyToFrame: [] };
  function present(pixels) {
    const image = new ImageData(new Uint8ClampedArray(pixels.buffer, pixels.byteOffset, 320 * 200 * 4), 320, 200);
    context.putImageData(image, 0, 0);
    if (!timing.frames++) timing.firstFrame = performance.now();
    if (timing.waited && !timing.titleShown) timing.titleShown = performance.now();
    if (timing.pendingKey) {
      timing.keyToFrame.push(performance.now() - timing.pendingKey);
      if (timing.keyToFrame.length > 200) timing.keyToFrame.shift();
      timing.pendingKey = 0;
    }
  }

  function nextFrame() {
    return new Promise((resolve) => requestAnimationFrame(() => resolve()));
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (area.requestFullscreen) area.requestFullscreen().catch(() => {});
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
  const events = [];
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
  canvas.addEventListener("blur", () => events.push({ kind: 3 }));
  canvas.addEventListener("pointerdown", () => { startAudio(); canvas.focus(); });
  area.addEventListener("pointerdown", () => canvas.focus());

  const running = () => {
    if (Module.FS) return true;
    say("The game has not started yet.", true);
    return false;
  };
  function download(name) {
    if (!running()) return;
    const path = "/game/" + name;
    let bytes;
    try { bytes = Module.FS.readFile(path); } catch (e) { bytes = null; }
    if (!bytes) {
      say(name === "printer.out" ? "Nothing has been printed yet." : "There is no " + name + " in the game directory.", false);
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
  // The player's file goes into the game directory's incoming folder; the game checks it with
  // its own loader and only then lets it replace its file.
  function takeFile(which, bytes) {
    if (!running()) return;
    if (bytes.length > 1 << 20) {
      say("That file is refused, nothing was replaced: " + bytes.length + " bytes is far too large to be " + files[which] + ".", true);
      return;
    }
    try { Module.FS.mkdir("/game/incoming"); } catch (e) { /* there already */ }
    Module.FS.writeFile("/game/incoming/" + files[which], bytes);
    events.push({ kind: 4, file: which === "boards" ? 0 : 1 });
    say("Checking " + files[which] + "\u2026", false);
  }
  input.addEventListener("change", () => {
    const f = input.files && input.files[0];
    if (!f || !loading) return;
    const which = loading;
    f.arrayBuffer().then((b) => takeFile(which, new Uint8Array(b)));
    canvas.focus();
  });
  // For the page's own tests, which cannot use a file chooser.
  window.keldoravinthLoad = (which, bytes) => takeFile(which, bytes);

  // ---- the game speed: the share of real time the game's time runs at -------------------
  const speedControl = document.getElementById("game-speed");
  const storedSpeed = Number(localStorage.getItem("keldoravinth.gameSpeed"));
  const speedOf = (n) => (n >= 50 && n <= 100 && n % 10 === 0 ? n : 100);
  speedControl.value = String(speedOf(storedSpeed));
  function setSpeed(percent, note) {
    speedControl.value = String(percent);
    localStorage.setItem("keldoravinth.gameSpeed", String(percent));
    events.push({ kind: 6, file: percent });
    say("Game speed " + percent + "%" + note, false);
  }
  function stepSpeed(by) {
    const now = Number(speedControl.value), next = Math.min(100, Math.max(50, now + 10 * by));
    setSpeed(next, next === now ? (by > 0 ? ", the fastest" : ", the slowest") : "");
  }
  speedControl.addEventListener("change", () => { setSpeed(Number(speedControl.value), ""); canvas.focus(); });

  // A game begun by ?practice=N says so above the keys, and in the page's title.
  function showPractice(stage) {
    const line = document.getElementById("practice");
    line.hidden = !stage;
    line.textContent = stage ? "Practice from stage " + stage + ": 0 gold and no items; the game after it starts at the story menu." : "";
    document.title = stage ? "KELDORAVINTH (practice from stage " + stage + ")" : "KELDORAVINTH";
  }

  function setUpButtons() {
    const scale = document.getElementById("integer-scale");
    scale.checked = localStorage.getItem("keldoravinth.integerScale") === "1";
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
      if (running() && confirm("Put the bundled boards and castle.CGA back in place of yours? Your stages and pictures are lost unless you downloaded them."))
        events.push({ kind: 5 });
      canvas.focus();
    });
    document.getElementById("again").addEventListener("click", () => location.reload());
    // After a button the keys go to the game again.
    for (const b of document.querySelectorAll("#bar button")) b.addEventListener("click", () => canvas.focus());
  }

  function gameEnded(text, restart) {
    if (restart) {
      say(text, false);
      whenStored(() => location.reload());
      return;
    }
    document.getElementById("overlay-text").textContent = text;
    document.getElementById("overlay").hidden = false;
    whenStored(() => {});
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

  // ---- start -----------------------------------------------------------------------------
  // One page at a time plays in the browser's game directory, as one window at a time plays in
  // a directory on the desktop: two would each write their own copy over the other's. A second
  // tab says so, and starts by itself once the first is closed.
  function withGameDirectory(start) {
    if (test || !navigator.locks) { start(); return; }
    const name = "keldoravinth-game-directory";
    const play = () => {
      say("Loading the game\u2026", false);
      start();
      return new Promise(() => {});  // held for as long as the page lives
    };
    // Asked first without waiting: only a lock that another tab holds tells this one to wait.
    navigator.locks.request(name, { ifAvailable: true }, (lock) => {
      if (lock) return play();
      say("KELDORAVINTH is open in another tab of this browser: play on there. The game starts here when that tab is closed.", true);
      navigator.locks.request(name, play);
      return undefined;
    });
  }

  function fetchBytes(url) {
    return fetch(url).then((r) => {
      if (!r.ok) throw new Error(url + ": " + r.status + " " + r.statusText);
      return r.arrayBuffer();
    }).then((b) => new Uint8Array(b));
  }
  const keysUrl = params.get("keys");
  const fetches = [fetchBytes("boards"), fetchBytes("castle.CGA"),
                   keysUrl ? fetch(keysUrl).then((r) => {
                     if (!r.ok) throw new Error(keysUrl + ": " + r.status + " " + r.statusText);
                     return r.text();
                   }) : Promise.resolve("")];

  window.Module = {
    kv: {
      events: events,
      config: { test: test, seed: params.get("seed") || "", keysName: keysUrl || "", keysText: "",
                practice: params.get("practice") || "", gameSpeed: Number(speedControl.value) },
      nextFrame: nextFrame, present: present, canvasArea: canvasArea, placeCanvas: placeCanvas,
      audioRate: () => audioRate, playSamples: playSamples, samplesGiven: () => samplesGiven, loudest: () => loudest, syncFiles: syncFiles, say: say,
      gameEnded: gameEnded, showResult: showResult, showFault: showFault, showPractice: showPractice,
      waiting: () => { timing.waited = true; }, timing: timing, storedFrom: () => storedFrom,
    },
    preRun: [],
    print: (t) => console.log(t),
    printErr: (t) => console.warn(t),
  };

  setUpButtons();
  if (!test) askPersistence();
  Promise.all(fetches).then(([boards, pictures, keys]) => {
    Module.kv.config.keysText = keys;
    Module.preRun.push(() => {
      const FS = Module.FS;
      FS.mkdir("/bundled");
      FS.writeFile("/bundled/boards", boards);
      FS.writeFile("/bundled/castle.CGA", pictures);
      if (test) return;
      FS.mkdir("/game");
      FS.mount(FS.filesystems.IDBFS, {}, "/game");
      Module.addRunDependency("game-directory");
      FS.syncfs(true, (err) => {
        if (err) say("The browser's storage cannot be read (" + err + "): your files last only as long as this page.", true);
        Module.removeRunDependency("game-directory");
      });
    });
    Module.onRuntimeInitialized = () => {
      if (!test) say("", false);
      canvas.focus();
    };
    withGameDirectory(() => {
      const script = document.createElement("script");
      script.src = "keldoravinth.js";
      script.onerror = () => say("The game could not be loaded (keldoravinth.js).", true);
      document.body.appendChild(script);
    });
  }, (e) => {
    if (test) showFault(String(e));
    else say("The game could not be loaded: " + e, true);
  });
})();
