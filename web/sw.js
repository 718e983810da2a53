// Kelpora Wave's service worker: keeps every file of one build in a cache named after the build,
// so that the game added to a home screen plays offline; a visit without network while the cache
// lacks part of the build gets a page that says so.
//
// - First visit: the page registers the worker once the game runs; it keeps every file of the
//   build (mostly answered "not modified" from the browser's cache) and takes the page in hand.
//   A visit with the whole build cached is answered from the cache alone; a visit that finds the
//   cache incomplete (a worker of an interrupted install) and no network gets the offline page.
// - A new build (the page checks on every start and when it comes back from the background) is a
//   new worker: it fetches the whole new build in the background and waits. The page tells it to
//   take over when the game is at the title ("take-over"), never during a run; it then deletes
//   the caches of the other builds.
'use strict';
var BUILD = '@BUILD_HASH@';
var CACHE = 'kelpora-' + BUILD;
var LISTING = '@LISTING@';  // the address of files.json
var OFFLINE = 'offline.html';
var whole = false;  // the cache holds every file of the build

// files.json of this build; the addresses of its files, the page's own first
var list = null;
function listing() {
  if (list) return Promise.resolve(list);
  return caches.open(CACHE).then(function (cache) { return cache.match(LISTING); }).then(function (hit) {
    return hit || fetch(LISTING, { cache: 'no-cache' });
  }).then(function (res) {
    if (!res.ok) throw new Error('files.json: ' + res.status);
    return res.json();
  }).then(function (l) {
    if (l.build !== BUILD) throw new Error('files.json is of build ' + l.build + ', not ' + BUILD);
    var urls = l.urls || {};
    // files.json is named by its contents in a published folder, as LISTING says: it is not in
    // its own table
    var at = function (p) {
      if (p === 'files.json') return LISTING;
      return urls[p] || (p === './' || p === 'index.html' ? p : p + '?v=' + BUILD);
    };
    var shell = l.shell.map(at);
    var address = function (f) { return f.url || f.path + '?v=' + BUILD; };
    // the text files live in the pack (one of the shell's files), not alone
    var files = l.files.filter(function (f) { return !f.packed; }).map(address);
    // the page's own files: what a first visit keeps before the game's code and files arrive
    var page = l.shell.filter(function (p) { return p.indexOf('kelpora.') !== 0; }).map(at);
    list = { page: page, all: shell.concat(files), offline: at(OFFLINE), mine: {} };
    list.all.forEach(function (u) { list.mine[new URL(u, self.location).href] = true; });
    return list;
  });
}

// Fetches the addresses the cache lacks. A file of this build answered with another build's
// index.html (a host that has not finished publishing) fails the whole install.
function fill(cache, urls) {
  return cache.keys().then(function (have) {
    var held = {};
    have.forEach(function (r) { held[r.url] = true; });
    var missing = urls.filter(function (u) { return !held[new URL(u, self.location).href]; });
    var next = 0;
    function worker() {
      if (next >= missing.length) return Promise.resolve();
      var u = missing[next++];
      return fetch(u, { cache: 'no-cache' }).then(function (res) {
        if (!res.ok) throw new Error(u + ': ' + res.status);
        if (u === 'index.html' || u === './') {
          return res.clone().text().then(function (t) {
            if (t.indexOf('data-build="' + BUILD + '"') < 0) throw new Error('index.html is not of build ' + BUILD);
            return cache.put(u, res);
          });
        }
        return cache.put(u, res);
      }).then(worker);
    }
    var workers = [];
    for (var k = 0; k < 4; ++k) workers.push(worker());
    return Promise.all(workers);
  });
}

// The first visit's last step: the files the page fetched before the worker was there, then the
// page in the worker's hands (not before: the page's own downloads go straight to the network).
function complete() {
  return listing().then(function (l) {
    return caches.open(CACHE).then(function (cache) { return fill(cache, l.all); });
  }).then(function () {
    whole = true;
    return self.clients.claim();
  });
}

self.addEventListener('install', function (event) {
  // the whole build, the offline page among it, before the worker is installed: the page
  // registers it once the game runs, so on a first visit most of it comes "not modified" from
  // the browser's cache; an update fetches it while the old build plays on, then waits
  event.waitUntil(listing().then(function (l) {
    return caches.open(CACHE).then(function (cache) { return fill(cache, l.all); });
  }));
});

self.addEventListener('message', function (event) {
  var what = event.data && event.data.kelpora;
  if (what === 'take-over') event.waitUntil(self.skipWaiting());
  else if (what === 'build' && event.ports && event.ports[0]) event.ports[0].postMessage({ build: BUILD });
  else if (what === 'complete') event.waitUntil(complete().catch(function (e) { console.warn('kelpora: ' + e); }));
});

self.addEventListener('activate', function (event) {
  event.waitUntil(caches.keys().then(function (keys) {
    return Promise.all(keys.map(function (k) {
      if (k.indexOf('kelpora-') === 0 && k !== CACHE) return caches.delete(k);
      return null;
    }));
  }).then(function () {
    return caches.open(CACHE).then(isWhole);
  }).then(function (all) {
    if (all) return self.clients.claim();
    return null;
  }));
});

// Whether the cache holds every file of the build: then a visit needs no network at all.
function isWhole(cache) {
  if (whole) return Promise.resolve(true);
  return listing().then(function (l) {
    return cache.keys().then(function (have) {
      var held = {};
      have.forEach(function (r) { held[r.url] = true; });
      whole = l.all.every(function (u) { return held[new URL(u, self.location).href]; });
      return whole;
    });
  });
}

self.addEventListener('fetch', function (event) {
  var req = event.request;
  if (req.method !== 'GET') return;
  var url = new URL(req.url);
  if (url.origin !== self.location.origin) return;
  // a page of another build still running asks for its own files: only the network has them
  var v = url.searchParams.get('v');
  if (v && v !== BUILD) return;
  event.respondWith(caches.open(CACHE).then(function (cache) {
    if (req.mode === 'navigate') {
      // the page's options (?stage=...) do not change the page
      return isWhole(cache).catch(function () { return false; }).then(function (all) {
        var cached = cache.match('./');
        if (all) return cached.then(function (hit) { return hit || fetch(req); });
        return fetch(req).catch(function () {
          return listing().then(function (l) { return cache.match(l.offline); }).then(function (hit) {
            if (hit) return hit;
            throw new Error('offline');
          });
        });
      });
    }
    return cache.match(req, { ignoreVary: true }).then(function (hit) {
      if (hit) return hit;
      return fetch(req).then(function (res) {
        // a file of this build fetched by the page: kept for the visits without network
        if (res.ok) {
          var copy = res.clone();
          event.waitUntil(listing().then(function (l) {
            if (l.mine[url.href]) return cache.put(req.url, copy);
            return null;
          }).catch(function () {}));
        }
        return res;
      });
    });
  }));
});
