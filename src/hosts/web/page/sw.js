// Keeps the page's files (its manifest and icon among them) in the browser, so that a second visit opens without the
// network. The network comes first whenever there is one (a visitor gets what the site
// has now, and the kept copies follow it); the kept copies answer only when it fails.
// scripts/web.sh puts the build's name in place of @BUILD@: a new build is a new
// worker, which keeps the new files and drops the old.
const cacheName = 'appgen-@BUILD@';
const pageFiles = ['index.html', 'appgen.css', 'appgen.js', 'appgen.wasm', 'appgen.data', 'appgen.webmanifest',
                   'appgen-256.png'];

self.addEventListener('install', (event) => {
  // From the site itself, not the browser's HTTP cache, which may hold the last build's.
  const fresh = pageFiles.map((file) => new Request(file, { cache: 'reload' }));
  event.waitUntil(caches.open(cacheName).then((cache) => cache.addAll(fresh)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
      .then((names) => Promise.all(names.filter((name) => name.startsWith('appgen-') && name !== cacheName)
                                        .map((name) => caches.delete(name))))
      .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  // An application's state is asked of the receiver each time, never kept.
  if (request.method !== 'GET' || url.origin !== self.location.origin || url.searchParams.has('receipt')) return;
  event.respondWith(fetch(request).then((response) => {
    if (response.ok) {
      const copy = response.clone();
      event.waitUntil(caches.open(cacheName).then((cache) => cache.put(request, copy)));
    }
    return response;
  }).catch(async () => {
    const cache = await caches.open(cacheName);
    const kept = await cache.match(request, { ignoreSearch: true });
    if (kept) return kept;
    // The folder's address, or a page of its own (with a submission address) not kept
    // yet: the program's page.
    if (request.mode === 'navigate') return (await cache.match('index.html')) || Response.error();
    return Response.error();
  }));
});
