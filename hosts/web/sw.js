// The page's service worker: it keeps the files of one build in a cache named after that build,
// and serves the page from there, so the game installs and plays with the network gone. A new
// build fills a cache of its own, whole, while the old one goes on serving; the page switches
// only when the player says so (or no tab of the old build is left), and the old cache goes then.
"use strict";

const version = "@VERSION@";
const cacheName = "keldoravinth-" + version;
const files = [
@FILES@  "./",
];

self.addEventListener("install", (event) => {
  event.waitUntil(caches.open(cacheName).then((cache) => cache.addAll(files.map((f) => new Request(f, { cache: "reload" })))));
});

self.addEventListener("activate", (event) => {
  event.waitUntil(caches.keys().then((names) =>
    Promise.all(names.filter((n) => n.startsWith("keldoravinth-") && n !== cacheName).map((n) => caches.delete(n))))
    .then(() => self.clients.claim()));
});

self.addEventListener("message", (event) => {
  if (event.data === "use the new version") self.skipWaiting();
  else if (event.data === "version" && event.source) event.source.postMessage({ version: version });
});

// The page's own files from this build's cache (the page itself whatever its address says
// after the "?"); anything else (another page beside it, a test's key script) from the network.
self.addEventListener("fetch", (event) => {
  const request = event.request;
  if (request.method !== "GET" || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(caches.open(cacheName).then((cache) =>
    cache.match(request, { ignoreSearch: request.mode === "navigate" }).then((hit) => hit || fetch(request))));
});
