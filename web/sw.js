// Kelpora Wave's service worker: keeps every file of one build in a cache named after the build,
// so that the game added to a home screen plays offline after the first visit. A new build is a
// new worker (its hash below changes), which fetches the new files and drops the old cache.
'use strict';
var BUILD = '@BUILD_HASH@';
var CACHE = 'kelpora-' + BUILD;

// The page asks for its files with ?v=<build>; the same addresses are cached, so that the
// browser's own cache can answer the copy the worker makes at its install.
function listing() {
  return fetch('files.json?v=' + BUILD, { cache: 'no-cache' }).then(function (res) {
    if (!res.ok) throw new Error('files.json: ' + res.status);
    return res.json();
  }).then(function (list) {
    if (list.build !== BUILD) throw new Error('files.json is of build ' + list.build + ', not ' + BUILD);
    var urls = [];
    list.shell.forEach(function (p) {
      urls.push(p === './' || p === 'index.html' ? p : p + '?v=' + BUILD);
    });
    list.files.forEach(function (f) { urls.push(f.path + '?v=' + BUILD); });
    return urls;
  });
}

self.addEventListener('install', function (event) {
  event.waitUntil(listing().then(function (urls) {
    return caches.open(CACHE).then(function (cache) { return cache.addAll(urls); });
  }).then(function () { return self.skipWaiting(); }));
});

self.addEventListener('activate', function (event) {
  event.waitUntil(caches.keys().then(function (keys) {
    return Promise.all(keys.map(function (k) {
      if (k.indexOf('kelpora-') === 0 && k !== CACHE) return caches.delete(k);
      return null;
    }));
  }).then(function () { return self.clients.claim(); }));
});

self.addEventListener('fetch', function (event) {
  var req = event.request;
  if (req.method !== 'GET') return;
  var url = new URL(req.url);
  if (url.origin !== self.location.origin) return;
  // a page of another build still running asks for its own files: only the network has them
  var v = url.searchParams.get('v');
  if (v && v !== BUILD) return;
  event.respondWith(caches.open(CACHE).then(function (cache) {
    // the page's options (?stage=...) and the build query do not change the file
    return cache.match(req, { ignoreSearch: true }).then(function (hit) { return hit || fetch(req); });
  }));
});
