import assert from 'node:assert/strict';
import { test } from 'node:test';

import { SITE, bridgeScript, commandError, deferred, openPage, record, settle } from './bridge_page.mjs';

const LIBRARY = '<div data-app-downloads></div>';
const rowsOf = (page) => [...page.document.querySelectorAll('[data-app-downloads] > .kx-item')];
const summaryOf = (row) => row.querySelector('.kx-item__m').textContent;
const buttonsOf = (row) => [...row.querySelectorAll('.kx-row > button')].map((b) => b.textContent);
const listText = (page) => page.document.querySelector('[data-app-downloads]').textContent;
const badgeOf = (page) => page.document.querySelector('.kx-fab');

// Sizes through a finished row ("Tamamlandı · " and the size), remaining
// times through an unfinished one (its last part, "kalan " and the time).
test('sizes and remaining times are written in Turkish units', async (t) => {
  const sizes = [
    [0, '0 B'], [null, '0 B'], [1, '1 B'], [512, '512 B'], [1023, '1023 B'], [1024, '1,0 KB'], [1536, '1,5 KB'],
    [1048575, '1024,0 KB'], [1048576, '1,0 MB'], [1.5 * 1024 ** 3, '1,5 GB'], [1024 ** 4, '1,0 TB'],
    [1024 ** 5, '1024,0 TB'], [2 * 1024 ** 5, '2048,0 TB'],
  ];
  const times = [
    [null, '\u2014'], [0, '0 sn'], [1, '1 sn'], [59, '59 sn'], [60, '1 dk'], [90, '2 dk'], [3570, '60 dk'],
    [3600, '1,0 sa'], [5400, '1,5 sa'], [90000, '25,0 sa'],
  ];
  const page = openPage({
    body: LIBRARY,
    answers: {
      downloads: () => [
        ...sizes.map(([bytes], id) => record({ id, finished: true, total_bytes: bytes })),
        ...times.map(([eta], i) => record({ id: 100 + i, eta_seconds: eta })),
      ],
    },
  });
  await settle();
  const summaries = rowsOf(page).map(summaryOf);
  for (const [i, [bytes, text]] of sizes.entries()) {
    await t.test(`size ${bytes}`, () => assert.equal(summaries[i], `Tamamlandı · ${text}`));
  }
  for (const [i, [eta, text]] of times.entries()) {
    await t.test(`time ${eta}`, () => assert.equal(summaries[sizes.length + i].split(' · ').pop(), `kalan ${text}`));
  }
});

test('the document is marked and the style sheet added once, in its order', async () => {
  const page = openPage();
  await settle();
  assert.equal(page.document.documentElement.getAttribute('data-mervak-app'), '1');
  const styles = page.document.querySelectorAll('style#kx-stil');
  assert.equal(styles.length, 1);
  assert.equal(styles[0].parentNode, page.document.head);
  const rules = [
    ['html[data-mervak-app] [data-browser-only]', 'display:none !important'],
    ['html[data-mervak-app] [data-app-only]', 'display:revert'],
    ['.kx-fab', 'position:fixed;right:20px;bottom:84px;z-index:99998;display:none;align-items:center;gap:8px;padding:.6rem 1rem;border-radius:999px;border:1px solid rgba(255,255,255,.14);background:#12141A;color:#EEF0F5;font:600 13px/1 system-ui,sans-serif;cursor:pointer;box-shadow:0 18px 40px -18px rgba(0,0,0,.9)'],
    ['.kx-fab.is-on', 'display:flex'],
    ['.kx-fab:hover', 'background:#1a1d25'],
    ['.kx-fab__n', 'display:inline-grid;place-items:center;min-width:18px;height:18px;padding:0 5px;border-radius:9px;background:#2FDFA0;color:#04110C;font-size:11px;font-weight:800'],
    ['.kx-item', 'padding:14px;border-radius:12px;background:rgba(255,255,255,.05);border:1px solid rgba(255,255,255,.08);margin-bottom:10px'],
    ['.kx-item__t', 'font-weight:650;font-size:14px;margin-bottom:3px'],
    ['.kx-item__m', 'font-size:12px;color:#8b93a5'],
    ['.kx-bar', 'height:6px;border-radius:3px;background:rgba(255,255,255,.1);overflow:hidden;margin-top:10px'],
    ['.kx-bar>i', 'display:block;height:100%;background:linear-gradient(90deg,#2FDFA0,#17B7D6);transition:width .4s'],
    ['.kx-row', 'display:flex;gap:8px;margin-top:10px;flex-wrap:wrap'],
    ['.kx-btn', 'padding:.4rem .8rem;border-radius:8px;border:1px solid rgba(255,255,255,.14);background:rgba(255,255,255,.05);color:inherit;font:600 12px/1 system-ui,sans-serif;cursor:pointer'],
    ['.kx-btn:hover', 'background:rgba(255,255,255,.1)'],
    ['.kx-btn--danger', 'color:#FF6B6B;border-color:rgba(255,107,107,.3)'],
    ['.kx-empty', 'color:#6C7486;text-align:center;padding:48px 20px;font-size:13px'],
    ['.kx-toast', 'position:fixed;left:50%;bottom:20px;transform:translateX(-50%);z-index:99999;padding:.7rem 1.1rem;border-radius:10px;background:#12141A;color:#EEF0F5;border:1px solid rgba(255,255,255,.14);font:13px system-ui,sans-serif'],
    ['.kx-toast.is-error', 'border-color:rgba(255,107,107,.5);color:#FFC9C9'],
  ];
  assert.equal(styles[0].textContent, rules.map(([selector, body]) => `${selector}{${body}}`).join(''));
  assert.equal(styles[0].sheet.cssRules.length, rules.length, 'every rule parses');
});

test('a page that already carries the run-once flag gets nothing', async () => {
  const page = openPage({
    body: '<button data-app-download="5">İndir</button>' + LIBRARY,
    before: (window) => { window.__MERVAK_APP__ = true; },
  });
  await settle();
  page.click(page.document.querySelector('button'));
  await page.clock.tick(10000);
  assert.deepEqual(page.calls, []);
  assert.equal(page.document.documentElement.hasAttribute('data-mervak-app'), false);
  assert.equal(page.document.getElementById('kx-stil'), null);
  assert.equal(badgeOf(page), null);
  assert.deepEqual(page.clock.intervals(), []);
  assert.equal(page.window.mervakAppDownload, undefined);
});

test('a second injection into the same page is a no-op', async () => {
  const page = openPage({
    body: '<button data-app-download="5">İndir</button>',
    answers: { start_download: () => record(), downloads: () => [] },
    before: (window) => { window.eval(bridgeScript); },
  });
  await settle();
  assert.equal(page.document.querySelectorAll('.kx-fab').length, 1);
  assert.equal(page.document.querySelectorAll('#kx-stil').length, 1);
  assert.deepEqual(page.clock.intervals().filter((ms) => ms !== 4), [4000]);
  page.click(page.document.querySelector('button'));
  await settle();
  assert.deepEqual(page.commands().filter((cmd) => cmd === 'start_download'), ['start_download']);
});

test('marking retries every 4 ms for 5000 ms, then waits for a ready-state change', async () => {
  const page = openPage({ answers: { downloads: () => [] } });
  // The parser made the document element during construction; take it away
  // before any retry has run, so the ready step finds neither head nor body.
  const { document } = page;
  document.documentElement.remove();
  await settle();
  assert.equal(document.readyState, 'complete');
  await page.clock.tick(100);
  assert.equal(page.errors.length, 0);

  document.appendChild(document.createElement('html'));
  await page.clock.tick(3);
  assert.equal(document.documentElement.hasAttribute('data-mervak-app'), false);
  await page.clock.tick(1);
  assert.equal(document.documentElement.getAttribute('data-mervak-app'), '1', 'within one 4 ms retry');

  // No head or body at the ready step: no style sheet, no badge.
  assert.equal(document.getElementById('kx-stil'), null);
  assert.equal(badgeOf(page), null);

  document.documentElement.remove();
  await page.clock.tick(5000);
  document.appendChild(document.createElement('html'));
  await page.clock.tick(100);
  assert.equal(document.documentElement.hasAttribute('data-mervak-app'), false, 'retries stopped after 5000 ms');
  document.dispatchEvent(new page.window.Event('readystatechange'));
  assert.equal(document.documentElement.getAttribute('data-mervak-app'), '1');
});

test('the retries stop at 5000 ms even when the element never came', async () => {
  const page = openPage({ answers: { downloads: () => [] } });
  page.document.documentElement.remove();
  await settle();
  await page.clock.tick(4999);
  assert.ok(page.clock.intervals().includes(4));
  await page.clock.tick(1);
  assert.ok(!page.clock.intervals().includes(4));
});

test('clicks on download elements and sign-in links become commands', async (t) => {
  const rows = [
    { name: 'inside a download element of value 12abc', html: '<div data-app-download="12abc"><span id="t">x</span></div>', download: 12 },
    { name: 'value with leading white space and a sign', html: '<button id="t" data-app-download=" \n+7">x</button>', download: 7 },
    { name: 'value with a fraction', html: '<button id="t" data-app-download="3.9">x</button>', download: 3 },
    { name: 'download element inside a sign-in link wins', html: '<a href="/giris"><b id="t" data-app-download="4">x</b></a>', download: 4 },
    { name: 'value 0', html: '<button id="t" data-app-download="0">x</button>' },
    { name: 'value -3', html: '<button id="t" data-app-download="-3">x</button>' },
    { name: 'value abc', html: '<button id="t" data-app-download="abc">x</button>' },
    { name: 'empty value', html: '<button id="t" data-app-download="">x</button>' },
    { name: 'value abc inside a sign-in link goes to the link', html: '<a href="/kayit"><b id="t" data-app-download="abc">x</b></a>', login: true },
    { name: '/giris with a query', html: '<a id="t" href="/giris?sonra=/kitaplik">x</a>', login: true },
    { name: '/kayit with a fragment', html: '<a id="t" href="/kayit#form">x</a>', login: true },
    { name: '/giris on another origin', html: '<a id="t" href="https://baska.example/giris">x</a>', login: true },
    { name: 'relative address resolving to /giris', html: '<a id="t" href="../giris">x</a>', login: true },
    { name: 'element inside a sign-in link', html: '<a href="/giris"><span><i id="t">x</i></span></a>', login: true },
    { name: '/giris with a trailing slash', html: '<a id="t" href="/giris/">x</a>' },
    { name: '/Giris with a capital', html: '<a id="t" href="/Giris">x</a>' },
    { name: 'relative giris under the page folder', html: '<a id="t" href="giris">x</a>' },
    { name: 'other path', html: '<a id="t" href="/kitaplik">x</a>' },
    { name: 'anchor without address', html: '<a id="t">giris</a>' },
    { name: 'address that does not resolve', html: '<a id="t" href="http://[yanlis/giris">x</a>' },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      const page = openPage({
        body: row.html,
        answers: { downloads: () => [], start_download: () => record(), begin_login: () => 'https://mervak.example/yetki?state=a' },
      });
      await settle();
      const pageListeners = [];
      page.document.addEventListener('click', () => pageListeners.push('document capture'), true);
      page.document.addEventListener('click', () => pageListeners.push('document'));
      const target = page.document.getElementById('t');
      target.addEventListener('click', () => pageListeners.push('target'));
      const click = page.click(target);
      await settle();
      const called = page.calls.filter((c) => c.cmd !== 'downloads');
      if (row.download !== undefined) {
        assert.deepEqual(called, [{ cmd: 'start_download', args: { downloadId: row.download }, via: 'internals' }]);
      } else if (row.login) {
        assert.deepEqual(called, [{ cmd: 'begin_login', args: {}, via: 'internals' }]);
      } else {
        assert.deepEqual(called, []);
      }
      const handled = row.download !== undefined || !!row.login;
      assert.equal(click.defaultPrevented, handled);
      assert.deepEqual(pageListeners, handled ? [] : ['document capture', 'target', 'document']);
      assert.deepEqual(page.errors, []);
    });
  }
});

test('clicks that are not on an element are left alone', async () => {
  const page = openPage({ answers: { downloads: () => [] } });
  await settle();
  const click = page.click(page.document);
  await settle();
  assert.deepEqual(page.commands(), ['downloads']);
  assert.equal(click.defaultPrevented, false);
  assert.deepEqual(page.errors, []);
});

test('a sign-in keeps the return path and navigates to the authorisation address', async () => {
  const page = openPage({
    url: `${SITE}/oyun/ornek?sekme=2#yorumlar`,
    body: '<a id="g" href="/giris">Giriş</a>',
    answers: { downloads: () => [], begin_login: () => 'https://mervak.example/uygulama/yetki?state=abc' },
  });
  await settle();
  page.click(page.document.getElementById('g'));
  await settle();
  assert.deepEqual(page.navigations, [{ go: 'https://mervak.example/uygulama/yetki?state=abc' }]);
  assert.deepEqual(page.session(), { 'mervak:donus': '/oyun/ornek?sekme=2' });
});

test('two sign-in starts before begin_login answers make one; after a failure a new one starts', async () => {
  const answers = [];
  const page = openPage({
    body: '<a id="g" href="/giris">Giriş</a><a id="k" href="/kayit">Kayıt</a>',
    answers: { downloads: () => [], begin_login: () => { const d = deferred(); answers.push(d); return d.promise; } },
  });
  await settle();
  page.click(page.document.getElementById('g'));
  page.click(page.document.getElementById('k'));
  page.window.mervakAppLogin();
  await settle();
  assert.equal(page.commands().filter((c) => c === 'begin_login').length, 1);

  answers[0].reject(commandError('bad_server', 'Sunucu adresi geçersiz: adres boş'));
  await settle();
  assert.deepEqual(page.toasts(), [{ text: 'Sunucu adresi geçersiz: adres boş', error: true }]);
  page.window.mervakAppLogin();
  await settle();
  assert.equal(page.commands().filter((c) => c === 'begin_login').length, 2);
  answers[1].resolve('https://mervak.example/uygulama/yetki?state=b');
  await settle();
  assert.deepEqual(page.navigations, [{ go: 'https://mervak.example/uygulama/yetki?state=b' }]);
  // The page is being left: the flag stays set.
  page.window.mervakAppLogin();
  await settle();
  assert.equal(page.commands().filter((c) => c === 'begin_login').length, 2);
});

test('mervakAppDownload passes its id on unchanged', async () => {
  const page = openPage({ answers: { downloads: () => [], start_download: () => record() } });
  await settle();
  page.window.mervakAppDownload(7);
  page.window.mervakAppDownload('12');
  await settle();
  assert.deepEqual(page.calls.filter((c) => c.cmd === 'start_download').map((c) => c.args), [{ downloadId: 7 }, { downloadId: '12' }]);
});

test('a started download is toasted and refreshes the badge, and the list on the library page', async () => {
  for (const library of [false, true]) {
    const page = openPage({
      body: '<button id="d" data-app-download="9">İndir</button>' + (library ? LIBRARY : ''),
      answers: { downloads: () => [record({ id: 1 })], start_download: () => record({ id: 1 }) },
    });
    await settle();
    page.calls.length = 0;
    page.click(page.document.getElementById('d'));
    await settle();
    assert.deepEqual(page.commands(), ['start_download', 'downloads', ...(library ? ['downloads'] : [])], `library ${library}`);
    assert.deepEqual(page.toasts(), [
      { text: 'İndirme başlatılıyor…', error: false },
      { text: 'İndirme başladı.', error: false },
    ]);
  }
});

// The sign-in for a download that needs a session, across the two page
// loads of the same origin: the game page, then the site's allow page.
test('a download that needs a session resumes after the sign-in on the allow page', async (t) => {
  const allowPage = '<div data-app-auth-code="KOD123" data-app-auth-state="DURUM456">İzin verildi</div>';
  const user = (fields = {}) => ({ id: 3, username: 'ayse', display_name: 'Ayşe Yılmaz', email: 'a@mervak.example', role: 'uye', avatar: null, ...fields });

  const first = openPage({
    url: `${SITE}/oyun/ornek?sekme=2`,
    body: '<button id="d" data-app-download="12">Oyunu indir</button>',
    answers: {
      downloads: () => [],
      start_download: () => { throw commandError('unauthorized', 'Oturum açılmamış.'); },
      begin_login: () => 'https://mervak.example/uygulama/yetki?state=DURUM456',
    },
  });
  await settle();
  first.click(first.document.getElementById('d'));
  await settle();
  assert.deepEqual(first.commands(), ['downloads', 'start_download', 'begin_login']);
  assert.deepEqual(first.toasts(), [
    { text: 'İndirme başlatılıyor…', error: false },
    { text: 'Hesabını uygulamaya bağlamak için bir adım kaldı…', error: false },
  ]);
  assert.deepEqual(first.session(), { 'mervak:bekleyen': '12', 'mervak:donus': '/oyun/ornek?sekme=2' });
  assert.deepEqual(first.navigations, [{ go: 'https://mervak.example/uygulama/yetki?state=DURUM456' }]);
  const carried = first.session();

  const rows = [
    { name: 'download starts: library', session: carried, start: 'ok', toasts: ['Hoş geldin, Ayşe Yılmaz', 'İndirme başladı.'], goes: '/kitaplik', at: 0 },
    { name: 'download fails: back where it began', session: carried, start: 'fail', toasts: ['Hoş geldin, Ayşe Yılmaz', '!Torrent dosyası alınamadı.'], goes: '/oyun/ornek?sekme=2', at: 0 },
    { name: 'no waiting download: return path after 600 ms', session: { 'mervak:donus': '/oyun/ornek?sekme=2' }, toasts: ['Hoş geldin, Ayşe Yılmaz'], goes: '/oyun/ornek?sekme=2', at: 600 },
    { name: 'nothing kept: the home page', session: {}, toasts: ['Hoş geldin, Ayşe Yılmaz'], goes: '/', at: 600 },
    { name: 'empty return path: the home page', session: { 'mervak:donus': '' }, toasts: ['Hoş geldin, Ayşe Yılmaz'], goes: '/', at: 600 },
    { name: 'waiting id that is no number', session: { 'mervak:bekleyen': 'abc', 'mervak:donus': '/oyun/x' }, toasts: ['Hoş geldin, Ayşe Yılmaz'], goes: '/oyun/x', at: 600 },
    { name: 'waiting id 0', session: { 'mervak:bekleyen': '0', 'mervak:donus': '/oyun/x' }, toasts: ['Hoş geldin, Ayşe Yılmaz'], goes: '/oyun/x', at: 600 },
    { name: 'empty display name: the user name', session: {}, user: user({ display_name: '' }), toasts: ['Hoş geldin, ayse'], goes: '/', at: 600 },
    { name: 'a return path leading off the site: the home page', session: { 'mervak:donus': '//baska.example/x' }, toasts: ['Hoş geldin, Ayşe Yılmaz'], goes: '/', at: 600 },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      const page = openPage({
        url: `${SITE}/uygulama/izin`,
        body: allowPage,
        session: row.session,
        answers: {
          downloads: () => [],
          complete_login: () => row.user ?? user(),
          start_download: () => {
            if (row.start === 'fail') throw commandError('api', 'Torrent dosyası alınamadı.');
            return record({ id: 4 });
          },
        },
      });
      await settle();
      assert.deepEqual(page.calls[0], { cmd: 'complete_login', args: { code: 'KOD123', authState: 'DURUM456' }, via: 'internals' });
      if (row.start) assert.deepEqual(page.calls.find((c) => c.cmd === 'start_download').args, { downloadId: 12 });
      else assert.equal(page.commands().includes('start_download'), false);
      assert.deepEqual(page.toasts().map((x) => (x.error ? '!' : '') + x.text), row.toasts);
      assert.deepEqual(page.session(), {}, 'both keys are consumed');
      if (row.at > 0) {
        await page.clock.tick(row.at - 1);
        assert.deepEqual(page.navigations, []);
        await page.clock.tick(1);
      }
      assert.deepEqual(page.navigations, [{ go: SITE + row.goes }]);
    });
  }
});

test('a failing complete_login shows the error and keeps both keys', async () => {
  const session = { 'mervak:bekleyen': '12', 'mervak:donus': '/oyun/ornek' };
  const page = openPage({
    url: `${SITE}/uygulama/izin`,
    body: '<p data-app-auth-code="KOD">İzin</p>',
    session,
    answers: { downloads: () => [], complete_login: () => { throw commandError('api', 'Bekleyen bir giriş isteği yok. Tekrar dene.'); } },
  });
  await settle();
  await page.clock.tick(5000);
  assert.deepEqual(page.calls[0].args, { code: 'KOD', authState: null });
  assert.deepEqual(page.toasts().length, 0, 'toasts last 4000 ms');
  assert.deepEqual(page.consoleErrors.map((args) => args[1].message), ['Bekleyen bir giriş isteği yok. Tekrar dene.']);
  assert.deepEqual(page.session(), session);
  assert.deepEqual(page.navigations, []);
  assert.equal(page.commands().includes('start_download'), false);
});

test('without session storage the sign-in returns to the home page', async () => {
  const broken = (window) => {
    for (const name of ['getItem', 'setItem', 'removeItem']) {
      window.Storage.prototype[name] = () => { throw new window.DOMException('kapalı', 'SecurityError'); };
    }
  };
  const first = openPage({
    body: '<button id="d" data-app-download="12">İndir</button>',
    before: broken,
    answers: { downloads: () => [], start_download: () => { throw commandError('unauthorized', 'Oturum yok'); }, begin_login: () => `${SITE}/yetki` },
  });
  await settle();
  first.click(first.document.getElementById('d'));
  await settle();
  assert.deepEqual(first.navigations, [{ go: `${SITE}/yetki` }]);

  const allow = openPage({
    url: `${SITE}/uygulama/izin`,
    body: '<p data-app-auth-code="K" data-app-auth-state="S"></p>',
    before: broken,
    answers: { downloads: () => [], complete_login: () => ({ username: 'ayse', display_name: 'Ayşe' }) },
  });
  await settle();
  await allow.clock.tick(600);
  assert.equal(allow.commands().includes('start_download'), false);
  assert.deepEqual(allow.navigations, [{ go: `${SITE}/` }]);
  assert.deepEqual([...first.errors, ...allow.errors], []);
});

test('errors are shown as toasts and written to the console', async (t) => {
  const circular = { code: 'x' };
  circular.self = circular;
  const rows = [
    { name: 'command error', error: commandError('network', 'Sunucuya ulaşılamadı.'), text: 'Sunucuya ulaşılamadı.' },
    { name: 'refusal text of the shell', error: 'Command start_download not allowed by ACL', text: 'Command start_download not allowed by ACL' },
    { name: 'argument refusal', error: 'invalid args `downloadId` for command `start_download`: x', text: 'invalid args `downloadId` for command `start_download`: x' },
    { name: 'object with an empty message', error: { code: 'x', message: '' }, text: '{"code":"x","message":""}' },
    { name: 'object without a message', error: { code: 'x' }, text: '{"code":"x"}' },
    { name: 'number', error: 42, text: '42' },
    { name: 'boolean', error: false, text: 'false' },
    { name: 'array', error: ['a', 1], text: '["a",1]' },
    { name: 'empty text', error: '', text: 'İşlem tamamlanamadı.' },
    { name: 'null', error: null, text: 'İşlem tamamlanamadı.' },
    { name: 'object not writable as JSON', error: circular, text: '[object Object]' },
    { name: 'big integer', error: 10n, text: '10' },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      const page = openPage({ answers: { downloads: () => [], start_download: () => { throw row.error; } } });
      await settle();
      page.window.mervakAppDownload(1);
      await settle();
      assert.deepEqual(page.toasts(), [
        { text: 'İndirme başlatılıyor…', error: false },
        { text: row.text, error: true },
      ]);
      assert.equal(page.consoleErrors.length, 1);
      assert.equal(page.consoleErrors[0][0], '[MERVAK]');
      assert.deepEqual(page.consoleErrors[0][1], row.error);
    });
  }
});

test('own toasts stack and each goes 4000 ms after it came', async () => {
  const page = openPage({ answers: { downloads: () => [], start_download: () => record() } });
  await settle();
  page.window.mervakAppDownload(1);
  await settle();
  await page.clock.tick(2000);
  page.window.mervakAppDownload(2);
  await settle();
  assert.equal(page.toasts().length, 4);
  await page.clock.tick(1999);
  assert.equal(page.toasts().length, 4);
  await page.clock.tick(1);
  assert.deepEqual(page.toasts().map((x) => x.text), ['İndirme başlatılıyor…', 'İndirme başladı.']);
  await page.clock.tick(2000);
  assert.deepEqual(page.toasts(), []);
});

test('a page toast function receives every toast and no own toast is made', async () => {
  const received = [];
  const page = openPage({
    answers: { downloads: () => [], start_download: (args) => { if (args.downloadId === 2) throw 'Command start_download not allowed by ACL'; return record(); } },
    before: (window) => { window.mervakToast = (message, kind) => received.push([message, kind]); },
  });
  await settle();
  page.window.mervakAppDownload(1);
  page.window.mervakAppDownload(2);
  await settle();
  assert.deepEqual(received, [
    ['İndirme başlatılıyor…', 'info'],
    ['İndirme başlatılıyor…', 'info'],
    ['İndirme başladı.', 'success'],
    ['Command start_download not allowed by ACL', 'error'],
  ]);
  assert.equal(page.document.querySelector('.kx-toast'), null);
});

test('a failing page toast function does not stop the step that toasted', async () => {
  const page = openPage({
    answers: { downloads: () => [], start_download: () => record() },
    before: (window) => { window.mervakToast = () => { throw new Error('site'); }; },
  });
  await settle();
  page.calls.length = 0;
  page.window.mervakAppDownload(1);
  await settle();
  assert.deepEqual(page.commands(), ['start_download', 'downloads']);
  assert.equal(page.document.querySelector('.kx-toast'), null);
});

test('the badge counts unfinished downloads and hides on the library page', async (t) => {
  const running = [record({ id: 0 }), record({ id: 1, finished: true }), record({ id: 2, state: 'duraklatıldı' }), record({ id: 3, state: 'hata', error: 'disk dolu' })];
  const rows = [
    { name: 'game page with running downloads', list: running, count: '3', on: true },
    { name: 'game page with every download finished', list: [record({ finished: true }), record({ id: 1, finished: true })], count: '0', on: false },
    { name: 'game page without downloads', list: [], count: '0', on: false },
    { name: 'library page with running downloads', list: running, library: true, count: '3', on: false },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      const page = openPage({ body: row.library ? LIBRARY : '<main></main>', answers: { downloads: () => row.list } });
      await settle();
      const badge = badgeOf(page);
      assert.equal(badge.tagName, 'BUTTON');
      assert.equal(badge.type, 'button');
      assert.equal(badge.parentNode, page.document.body);
      assert.deepEqual([...badge.children].map((c) => [c.tagName, c.className, c.textContent]), [
        ['SPAN', '', 'İndirmeler'], ['SPAN', 'kx-fab__n', row.count],
      ]);
      assert.equal(badge.className, row.on ? 'kx-fab is-on' : 'kx-fab');
    });
  }
});

test('the badge follows the downloads and leads to the library', async () => {
  let list = [record({ id: 0 })];
  const page = openPage({ answers: { downloads: () => { if (list === null) throw 'kapalı'; return list; } } });
  await settle();
  const badge = badgeOf(page);
  assert.equal(badge.className, 'kx-fab is-on');
  list = [];
  await page.clock.tick(3999);
  assert.equal(badge.className, 'kx-fab is-on');
  await page.clock.tick(1);
  assert.equal(badge.className, 'kx-fab');
  list = [record({ id: 0 }), record({ id: 1 })];
  await page.clock.tick(4000);
  assert.equal(badge.querySelector('.kx-fab__n').textContent, '2');
  list = null;
  await page.clock.tick(4000);
  assert.equal(badge.querySelector('.kx-fab__n').textContent, '2', 'a failed refresh changes nothing');
  assert.deepEqual(page.toasts(), []);
  assert.deepEqual(page.consoleErrors, []);
  page.click(badge);
  assert.deepEqual(page.navigations, [{ go: `${SITE}/kitaplik` }]);
});

test('the refresh intervals run until the page unloads', async (t) => {
  for (const library of [false, true]) {
    await t.test(library ? 'library page' : 'other page', async () => {
      const page = openPage({ body: library ? LIBRARY : '', answers: { downloads: () => [] } });
      await settle();
      const first = page.calls.length;
      assert.equal(first, library ? 2 : 1);
      await page.clock.tick(4000);
      assert.equal(page.calls.length - first, library ? 8 : 1);
      page.window.dispatchEvent(new page.window.Event('beforeunload'));
      const before = page.calls.length;
      await page.clock.tick(20000);
      assert.equal(page.calls.length, before);
    });
  }
});

test('library rows show finished, paused, running and failing downloads', async () => {
  const page = openPage({
    body: LIBRARY,
    answers: {
      downloads: () => [
        record({ id: 1, title: 'Bitti', finished: true, progress_bytes: 2 * 1024 ** 3, total_bytes: 2 * 1024 ** 3, percent: 100.0, download_mbps: 3.25 }),
        record({ id: 2, title: 'Durdu', state: 'duraklatıldı', progress_bytes: 512 * 1024 ** 2, total_bytes: 2 * 1024 ** 3, percent: 25.0 }),
        record({ id: 3, title: 'İniyor', progress_bytes: 1536, total_bytes: 1048576, percent: 33.3, download_mbps: 1.5, eta_seconds: 90 }),
        record({ id: 4, title: 'Bozuk', state: 'hata', percent: 100.4, error: 'disk dolu' }),
        record({ id: 5, title: 'Tamam ama durdu', state: 'duraklatıldı', finished: true, total_bytes: 1024, percent: 100.0 }),
      ],
    },
  });
  await settle();
  const rows = rowsOf(page);
  assert.deepEqual(rows.map((row) => [...row.children].map((c) => c.className)), [
    ['kx-item__t', 'kx-item__m', 'kx-bar', 'kx-row'],
    ['kx-item__t', 'kx-item__m', 'kx-bar', 'kx-row'],
    ['kx-item__t', 'kx-item__m', 'kx-bar', 'kx-row'],
    ['kx-item__t', 'kx-item__m', 'kx-bar', 'kx-row', 'kx-item__m'],
    ['kx-item__t', 'kx-item__m', 'kx-bar', 'kx-row'],
  ]);
  assert.deepEqual(rows.map((row) => row.querySelector('.kx-item__t').textContent), ['Bitti', 'Durdu', 'İniyor', 'Bozuk', 'Tamam ama durdu']);
  assert.deepEqual(rows.map(summaryOf), [
    'Tamamlandı · 2,0 GB',
    'duraklatıldı · 512,0 MB / 2,0 GB · 0,0 MB/sn · kalan \u2014',
    'indiriliyor · 1,5 KB / 1,0 MB · 1,5 MB/sn · kalan 2 dk',
    'hata · 0 B / 0 B · 0,0 MB/sn · kalan \u2014',
    'Tamamlandı · 1,0 KB',
  ]);
  assert.deepEqual(rows.map((row) => row.querySelector('.kx-bar > i').style.width), ['100%', '25%', '33.3%', '100%', '100%']);
  assert.deepEqual(rows.map(buttonsOf), [
    ['Klasörü aç', 'Listeden kaldır'],
    ['Devam et', 'Listeden kaldır'],
    ['Duraklat', 'Listeden kaldır'],
    ['Duraklat', 'Listeden kaldır'],
    ['Klasörü aç', 'Listeden kaldır'],
  ]);
  for (const button of rows[0].querySelectorAll('button')) assert.equal(button.type, 'button');
  assert.deepEqual([...rows[0].querySelectorAll('button')].map((b) => b.className), ['kx-btn', 'kx-btn kx-btn--danger']);
  const error = rows[3].lastElementChild;
  assert.equal(error.textContent, 'disk dolu');
  assert.equal(error.style.color, 'rgb(255, 107, 107)');
  assert.equal(error.style.marginTop, '8px');
});

test('titles and errors that hold markup are shown as text', async () => {
  const markup = '<img src=x onerror="window.ele=1"><b>Oyun</b>';
  const page = openPage({ body: LIBRARY, answers: { downloads: () => [record({ title: markup, state: 'hata', error: markup })] } });
  await settle();
  const row = rowsOf(page)[0];
  assert.equal(row.querySelector('.kx-item__t').textContent, markup);
  assert.equal(row.lastElementChild.textContent, markup);
  assert.equal(page.document.querySelector('img, b'), null);
});

test('the empty list and a failed list say so in the list', async (t) => {
  const rows = [
    { name: 'empty', answer: () => [], text: 'Henüz indirme yok. Bir oyun sayfasında "Oyunu indir"e bas.' },
    { name: 'command error', answer: () => { throw commandError('torrent', 'motor başlamadı'); }, text: 'motor başlamadı' },
    { name: 'refusal text', answer: () => { throw 'Command downloads not allowed by ACL'; }, text: 'İndirmeler okunamadı.' },
    { name: 'object with an empty message', answer: () => { throw { message: '' }; }, text: 'İndirmeler okunamadı.' },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      const page = openPage({ body: `${LIBRARY.replace('></', '><p>eski</p></')}`, answers: { downloads: row.answer } });
      await settle();
      const list = page.document.querySelector('[data-app-downloads]');
      assert.deepEqual([...list.children].map((c) => [c.className, c.textContent]), [['kx-empty', row.text]]);
      assert.deepEqual(page.toasts(), []);
    });
  }
});

test('the last list answer to arrive wins', async () => {
  const pending = [];
  const page = openPage({ body: LIBRARY, answers: { downloads: () => { const d = deferred(); pending.push(d); return d.promise; } } });
  await settle();
  await page.clock.tick(1000);
  // In flight: the ready step's badge refresh and drawing, then the
  // interval's drawing and badge refresh.
  assert.equal(pending.length, 4);
  pending[2].resolve([record({ title: 'yeni' })]);
  await settle();
  assert.equal(listText(page).includes('yeni'), true);
  pending[1].resolve([record({ title: 'eski' })]);
  await settle();
  assert.deepEqual(rowsOf(page).map((r) => r.querySelector('.kx-item__t').textContent), ['eski']);
});

test('row buttons call their commands and redraw', async (t) => {
  const list = [
    record({ id: 1, finished: true, folder: '/home/ayse/Oyunlar/Bitti' }),
    record({ id: 2, state: 'duraklatıldı' }),
    record({ id: 3 }),
  ];
  const rows = [
    { name: 'open the folder', row: 0, button: 'Klasörü aç', calls: [['reveal_download', { id: 1 }], ['opener:reveal_item', { path: '/home/ayse/Oyunlar/Bitti' }]] },
    { name: 'open the folder when the file manager fails', row: 0, button: 'Klasörü aç', revealFails: true, calls: [['reveal_download', { id: 1 }], ['opener:reveal_item', { path: '/home/ayse/Oyunlar/Bitti' }]] },
    { name: 'open the folder without the opener', row: 0, button: 'Klasörü aç', opener: false, calls: [['reveal_download', { id: 1 }]] },
    { name: 'open the folder of a download the engine lost', row: 0, button: 'Klasörü aç', fails: 'reveal_download', calls: [['reveal_download', { id: 1 }]], toast: 'indirme bulunamadı' },
    { name: 'resume', row: 1, button: 'Devam et', calls: [['resume_download', { id: 2 }], ['downloads', {}]] },
    { name: 'pause', row: 2, button: 'Duraklat', calls: [['pause_download', { id: 3 }], ['downloads', {}]] },
    { name: 'pause refused', row: 2, button: 'Duraklat', fails: 'pause_download', calls: [['pause_download', { id: 3 }]], toast: 'indirme bulunamadı' },
    { name: 'remove keeps the files', row: 2, button: 'Listeden kaldır', calls: [['remove_download', { id: 3, deleteFiles: false }], ['downloads', {}], ['downloads', {}]] },
    { name: 'remove refused', row: 1, button: 'Listeden kaldır', fails: 'remove_download', calls: [['remove_download', { id: 2, deleteFiles: false }]], toast: 'indirme bulunamadı' },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      const answers = { downloads: () => list };
      for (const cmd of ['reveal_download', 'pause_download', 'resume_download', 'remove_download']) {
        answers[cmd] = (args) => {
          if (row.fails === cmd) throw commandError('torrent', 'indirme bulunamadı');
          return cmd === 'reveal_download' ? list.find((r) => r.id === args.id).folder : null;
        };
      }
      answers['opener:reveal_item'] = () => { if (row.revealFails) throw 'Klasör yok'; return null; };
      const page = openPage({ body: LIBRARY, answers, opener: row.opener !== false });
      await settle();
      page.calls.length = 0;
      const button = [...rowsOf(page)[row.row].querySelectorAll('button')].find((b) => b.textContent === row.button);
      page.click(button);
      await settle();
      assert.deepEqual(page.calls.map((c) => [c.cmd, c.args]), row.calls);
      assert.deepEqual(page.toasts(), row.toast ? [{ text: row.toast, error: true }] : []);
      assert.deepEqual(page.errors, []);
    });
  }
});

test('the settings block shows the folder, changes it and signs out', async (t) => {
  const block = '<span data-app-folder>…</span><button data-app-pick-folder>Değiştir</button><a href="/cikis" data-app-logout>Çıkış</a>';
  const open = (answers, options = {}) => openPage({
    body: block,
    answers: { downloads: () => [], status: () => ({ app: true, signed_in: true, app_version: '1.0.0', download_dir: '/home/ayse/İndirilenler', active_downloads: 0, memory_only: false }), ...answers },
    ...options,
  });
  const folderText = (page) => page.document.querySelector('[data-app-folder]').textContent;
  const pick = async (page) => { page.click(page.document.querySelector('[data-app-pick-folder]')); await settle(); };
  const dialogCall = { cmd: 'dialog:open', args: { title: 'İndirme klasörü', directory: true, multiple: false, defaultPath: null }, via: 'core' };

  await t.test('status shows the folder', async () => {
    const page = open({});
    await settle();
    assert.deepEqual(page.calls.find((c) => c.cmd === 'status').args, {});
    assert.equal(folderText(page), '/home/ayse/İndirilenler');
  });

  await t.test('a failing status is ignored', async () => {
    const page = open({ status: () => { throw 'Command status not allowed by ACL'; } });
    await settle();
    assert.equal(folderText(page), '…');
    assert.deepEqual(page.toasts(), []);
  });

  await t.test('a chosen folder is saved and shown', async () => {
    const page = open({ 'dialog:open': () => '/home/ayse/Oyunlar ', set_download_dir: (args) => args.dir.trim() });
    await settle();
    await pick(page);
    assert.deepEqual(page.calls.slice(-2), [dialogCall, { cmd: 'set_download_dir', args: { dir: '/home/ayse/Oyunlar ' }, via: 'internals' }]);
    assert.equal(folderText(page), '/home/ayse/Oyunlar');
    assert.deepEqual(page.toasts(), [{ text: 'İndirme klasörü değişti.', error: false }]);
  });

  await t.test('a cancelled dialog does nothing', async () => {
    const page = open({ 'dialog:open': () => null });
    await settle();
    await pick(page);
    assert.deepEqual(page.calls.at(-1), dialogCall);
    assert.equal(folderText(page), '/home/ayse/İndirilenler');
    assert.deepEqual(page.toasts(), []);
  });

  await t.test('a refused folder shows the error', async () => {
    const page = open({ 'dialog:open': () => '/proc', set_download_dir: () => { throw commandError('bad_path', 'İndirme klasörü kullanılamıyor: yazılamıyor'); } });
    await settle();
    await pick(page);
    assert.equal(folderText(page), '/home/ayse/İndirilenler');
    assert.deepEqual(page.toasts(), [{ text: 'İndirme klasörü kullanılamıyor: yazılamıyor', error: true }]);
  });

  await t.test('a failing dialog shows the error', async () => {
    const page = open({});
    await settle();
    await pick(page);
    assert.equal(page.commands().includes('set_download_dir'), false);
    assert.deepEqual(page.toasts(), [{ text: 'Command dialog:open not allowed by ACL', error: true }]);
  });

  await t.test('without the dialog API the button does nothing', async () => {
    const page = open({}, { dialog: false });
    await settle();
    const before = page.calls.length;
    await pick(page);
    assert.equal(page.calls.length, before);
    assert.deepEqual(page.toasts(), []);
  });

  await t.test('sign-out goes home', async () => {
    const page = open({ logout: () => null });
    await settle();
    const click = page.click(page.document.querySelector('[data-app-logout]'));
    await settle();
    assert.equal(click.defaultPrevented, true);
    assert.deepEqual(page.calls.at(-1), { cmd: 'logout', args: {}, via: 'internals' });
    assert.deepEqual(page.navigations, [{ go: `${SITE}/` }]);
  });

  await t.test('a refused sign-out stays', async () => {
    const page = open({});
    await settle();
    page.click(page.document.querySelector('[data-app-logout]'));
    await settle();
    assert.deepEqual(page.navigations, []);
    assert.deepEqual(page.toasts(), [{ text: 'Command logout not allowed by ACL', error: true }]);
  });

  await t.test('without the folder element nothing is wired', async () => {
    const page = openPage({
      body: '<button data-app-pick-folder>Değiştir</button><a href="/cikis" data-app-logout>Çıkış</a>',
      answers: { downloads: () => [], 'dialog:open': () => '/x', logout: () => null },
    });
    await settle();
    page.click(page.document.querySelector('[data-app-pick-folder]'));
    const click = page.click(page.document.querySelector('[data-app-logout]'));
    await settle();
    assert.deepEqual(page.commands(), ['downloads']);
    assert.equal(click.defaultPrevented, false);
  });
});

test('commands go through the global page API when the internal interface is missing', async () => {
  const page = openPage({ internals: false, answers: { downloads: () => [], start_download: () => record() } });
  await settle();
  page.window.mervakAppDownload(5);
  await settle();
  assert.deepEqual(page.calls.map((c) => [c.cmd, c.via]), [['downloads', 'core'], ['start_download', 'core'], ['downloads', 'core']]);
});

test('without any channel every call fails with no_bridge', async () => {
  const page = openPage({ internals: false, globalApi: false, body: LIBRARY });
  await settle();
  assert.equal(listText(page), 'Uygulama köprüsü bulunamadı.');
  assert.equal(badgeOf(page).className, 'kx-fab');
  page.window.mervakAppDownload(5);
  page.window.mervakAppLogin();
  await settle();
  assert.deepEqual(page.toasts(), [
    { text: 'İndirme başlatılıyor…', error: false },
    { text: 'Uygulama köprüsü bulunamadı.', error: true },
    { text: 'Uygulama köprüsü bulunamadı.', error: true },
  ]);
  assert.deepEqual(page.consoleErrors.map((args) => JSON.parse(JSON.stringify(args[1]))), [
    { code: 'no_bridge', message: 'Uygulama köprüsü bulunamadı.' },
    { code: 'no_bridge', message: 'Uygulama köprüsü bulunamadı.' },
  ]);
  assert.deepEqual(page.errors, []);
});
