import assert from 'node:assert/strict';
import { test } from 'node:test';

import { commandError, offlinePage, openPage, settle } from './bridge_page.mjs';

const ASSET = 'mervak-asset://localhost/index.html';
const SETTINGS = {
  server: 'https://mervak.example/',
  download_dir: '/home/ayse/İndirilenler',
  device_id: '0123456789abcdef0123456789abcdef',
  device_name: 'ayse-pc (Linux)',
  keep_seeding: false,
};

// The offline page alone, with its inline script, as the shell serves it;
// the page API's scripts are in place before it, as at document start.
function openOffline({ settings = () => SETTINGS, reveal = () => null, ...options } = {}) {
  return openPage({
    url: ASSET,
    html: offlinePage,
    bridge: false,
    runPageScripts: true,
    answers: { settings, 'opener:reveal_item': reveal },
    ...options,
  });
}

const text = (page, id) => page.document.getElementById(id).textContent;
const click = async (page, id) => { page.click(page.document.getElementById(id)); await settle(); };

test('the page holds its parts in order and loads nothing else', () => {
  const page = openOffline({ globalApi: false, internals: false });
  const { document } = page;
  assert.equal(document.documentElement.lang, 'tr');
  assert.equal(document.characterSet, 'UTF-8');
  assert.equal(document.querySelector('meta[charset]').getAttribute('charset'), 'utf-8');
  assert.equal(document.querySelector('meta[name="viewport"]').content, 'width=device-width, initial-scale=1');
  assert.equal(document.title, 'MERVAK');
  assert.equal(document.querySelectorAll('style').length, 1);
  assert.equal(document.querySelectorAll('script').length, 1);
  assert.equal(document.querySelectorAll('link, img, iframe, object, embed, [src], [href]').length, 0, 'no other file');
  assert.equal(/url\(|@import/.test(document.querySelector('style').textContent), false);

  const card = document.querySelector('.card');
  assert.deepEqual([...card.children].map((el) => [el.className, el.id, el.textContent]), [
    ['mark', '', 'MV'],
    ['', '', 'Siteye ulaşılamadı'],
    ['', '', 'İnternet bağlantını kontrol et. Site geçici olarak kapalı da olabilir — birazdan tekrar dene.'],
    ['sunucu', 'sunucu', '—'],
    ['btn', 'yeniden', 'Yeniden dene'],
    ['btn btn--ghost', 'klasor', 'İndirme klasörünü aç'],
    ['hint', '', 'Sorun sürerse uygulamayı kapatıp yeniden aç.'],
  ]);
  assert.equal(card.children[1].tagName, 'H1');
  for (const id of ['yeniden', 'klasor']) assert.equal(document.getElementById(id).type, 'button');
  assert.deepEqual(page.errors, []);
});

test('the server address is shown exactly, as text', async (t) => {
  const addresses = ['https://mervak.example/', ' https://Mervak.Example// ', 'http://localhost:8099', 'https://mervak.example/<b>kalın</b>&amp;'];
  for (const server of addresses) {
    await t.test(JSON.stringify(server), async () => {
      const page = openOffline({ settings: () => ({ ...SETTINGS, server }) });
      await settle();
      assert.deepEqual(page.calls, [{ cmd: 'settings', args: {}, via: 'core' }]);
      assert.equal(text(page, 'sunucu'), server);
      assert.equal(page.document.querySelector('#sunucu *'), null);
    });
  }
});

test('without settings the address stays unknown and nothing is shown', async () => {
  const page = openOffline({ settings: () => { throw 'Command settings not allowed by ACL'; } });
  await settle();
  assert.equal(text(page, 'sunucu'), '—');
  assert.deepEqual(page.errors, []);
  assert.deepEqual(page.consoleErrors, []);
});

test('"Yeniden dene" replaces the page with the server, or reloads it', async (t) => {
  const rows = [
    { name: 'settings answer: replace', options: {}, calls: ['settings', 'settings'], navigations: [{ replace: 'https://mervak.example/' }] },
    { name: 'local server', options: { settings: () => ({ ...SETTINGS, server: 'http://127.0.0.1:8099' }) }, calls: ['settings', 'settings'], navigations: [{ replace: 'http://127.0.0.1:8099/' }] },
    // The stored text trimmed of Unicode White_Space, as the launcher reads
    // it everywhere else; the address parser would keep a no-break space and
    // read the rest as a path of this page.
    { name: 'server after a no-break space', options: { settings: () => ({ ...SETTINGS, server: '\u00a0https://mervak.example/' }) }, calls: ['settings', 'settings'], navigations: [{ replace: 'https://mervak.example/' }] },
    { name: 'server between other white space', options: { settings: () => ({ ...SETTINGS, server: '\u3000\u2028\t https://mervak.example/oyunlar\u0085\u202f\u2003\n' }) }, calls: ['settings', 'settings'], navigations: [{ replace: 'https://mervak.example/oyunlar' }] },
    { name: 'settings fail: reload', options: { settings: () => { throw commandError('x', 'olmadı'); } }, calls: ['settings', 'settings'], navigations: [{ reload: true }] },
    { name: 'no page API: reload', options: { globalApi: false, internals: false }, calls: [], navigations: [{ reload: true }] },
    { name: 'page API without core invoke: reload', options: { before: (window) => { window.__MERVAK__ = { opener: {} }; }, globalApi: false, internals: false }, calls: [], navigations: [{ reload: true }] },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      const page = openOffline(row.options);
      await settle();
      await click(page, 'yeniden');
      assert.deepEqual(page.calls.map((c) => c.cmd), row.calls);
      assert.deepEqual(page.navigations, row.navigations);
      assert.deepEqual(page.errors, []);
    });
  }
});

test('"İndirme klasörünü aç" reveals the download folder', async (t) => {
  const reveal = { cmd: 'opener:reveal_item', args: { path: '/home/ayse/İndirilenler' }, via: 'core' };
  const rows = [
    { name: 'revealed', options: {}, calls: ['settings', 'settings', reveal] },
    { name: 'reveal fails quietly', options: { reveal: () => { throw 'No such file or directory'; } }, calls: ['settings', 'settings', reveal] },
    { name: 'no opener: settings only', options: { opener: false }, calls: ['settings', 'settings'] },
    { name: 'settings fail quietly', options: { settings: () => { throw 'Command settings not allowed by ACL'; } }, calls: ['settings', 'settings'] },
    { name: 'no page API: nothing', options: { globalApi: false, internals: false }, calls: [] },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      const page = openOffline(row.options);
      await settle();
      await click(page, 'klasor');
      assert.deepEqual(page.calls.map((c) => (typeof row.calls.at(-1) === 'object' && c.cmd !== 'settings' ? c : c.cmd)), row.calls);
      assert.deepEqual(page.navigations, []);
      assert.deepEqual(page.errors, []);
      assert.deepEqual(page.consoleErrors, []);
    });
  }
});

test('the bridge script marks the offline page and adds its badge', async () => {
  const page = openOffline({ bridge: true });
  await settle();
  assert.equal(page.document.documentElement.getAttribute('data-mervak-app'), '1');
  assert.ok(page.document.querySelector('body > .kx-fab'));
  assert.equal(text(page, 'sunucu'), 'https://mervak.example/');
  assert.deepEqual(page.errors, []);
});
