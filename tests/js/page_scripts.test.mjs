import assert from 'node:assert/strict';
import { test } from 'node:test';

import { openPage } from './page.mjs';

test('the opener hands links meant for another window to open_url', async (t) => {
  const rows = [
    { name: 'target _blank', href: 'https://mervak.example/yardim', target: '_blank', url: 'https://mervak.example/yardim' },
    { name: 'Ctrl held', href: 'https://mervak.example/a', ctrlKey: true, url: 'https://mervak.example/a' },
    { name: 'Shift held', href: 'http://127.0.0.1:8099/b', shiftKey: true, url: 'http://127.0.0.1:8099/b' },
    { name: 'mail', href: 'mailto:destek@mervak.example', target: '_blank', url: 'mailto:destek@mervak.example' },
    { name: 'telephone', href: 'tel:+902120000000', target: '_blank', url: 'tel:+902120000000' },
    { name: 'relative address', href: '/kitaplik?x=1', target: '_blank', url: 'https://mervak.example/kitaplik?x=1' },
    { name: 'scheme in capitals', href: 'HTTPS://Mervak.Example/C', target: '_blank', url: 'https://mervak.example/C' },
    { name: 'click on an element inside the link', href: 'https://mervak.example/d', target: '_blank', inner: true, url: 'https://mervak.example/d' },
    { name: 'same window, no modifier', href: 'https://mervak.example/e' },
    { name: 'Meta held', href: 'https://mervak.example/f', target: '_blank', metaKey: true },
    { name: 'Alt held', href: 'https://mervak.example/g', target: '_blank', altKey: true },
    { name: 'middle button', href: 'https://mervak.example/h', target: '_blank', button: 1 },
    { name: 'page prevented it first', href: 'https://mervak.example/i', target: '_blank', prevented: true },
    { name: 'other scheme', href: 'ftp://mervak.example/j', target: '_blank' },
    { name: 'link scheme of the launcher', href: 'mervak://indir/5', target: '_blank' },
    { name: 'no address', target: '_blank' },
  ];
  for (const row of rows) {
    await t.test(row.name, () => {
      const { window, calls, errors } = openPage();
      const link = window.document.createElement('a');
      if (row.href !== undefined) link.setAttribute('href', row.href);
      if (row.target) link.target = row.target;
      const inner = window.document.createElement('span');
      link.append(inner);
      window.document.body.append(link);
      if (row.prevented) link.addEventListener('click', (event) => event.preventDefault());

      const click = new window.MouseEvent('click', {
        bubbles: true, cancelable: true, composed: true, button: row.button ?? 0,
        ctrlKey: !!row.ctrlKey, shiftKey: !!row.shiftKey, metaKey: !!row.metaKey, altKey: !!row.altKey,
      });
      (row.inner ? inner : link).dispatchEvent(click);

      if (row.url) {
        assert.deepEqual(calls, [{ cmd: 'opener:open_url', args: { url: row.url } }]);
        assert.equal(click.defaultPrevented, true);
      } else {
        assert.deepEqual(calls, []);
        assert.equal(click.defaultPrevented, !!row.prevented);
      }
      assert.deepEqual(errors, []);
    });
  }
});

test('the service APIs are read-only members of the global page API', () => {
  const { window, errors } = openPage();
  for (const name of ['link', 'dialog', 'opener']) {
    const member = Object.getOwnPropertyDescriptor(window.__MERVAK__, name);
    assert.ok(member, name);
    assert.equal(member.writable, false, name);
    assert.equal(member.configurable, false, name);
    assert.ok(Object.isFrozen(member.value), name);
    window.eval(`window.__MERVAK__.${name} = null; window.__MERVAK__.${name}.x = 1;`);
    assert.notEqual(window.__MERVAK__[name], null, name);
  }
  assert.deepEqual(errors, []);
});

test('without the global page API the service APIs add nothing', () => {
  const { window, calls, errors } = openPage({ globalApi: false });
  assert.equal(window.__MERVAK__, undefined);
  // The services' own page scripts still work on the internal interface.
  const link = window.document.createElement('a');
  link.href = 'https://mervak.example/yine-de';
  link.target = '_blank';
  window.document.body.append(link);
  link.click();
  assert.deepEqual(calls, [{ cmd: 'opener:open_url', args: { url: 'https://mervak.example/yine-de' } }]);
  assert.deepEqual(errors, []);
});

test('each API function calls its command with its arguments', async (t) => {
  const rows = [
    [(api) => api.link.getCurrent(), 'link:get_current', {}],
    [(api) => api.link.isRegistered('mervak'), 'link:is_registered', { scheme: 'mervak' }],
    [(api) => api.link.register('mervak'), 'link:register', { scheme: 'mervak' }],
    [(api) => api.link.unregister('mervak'), 'link:unregister', { scheme: 'mervak' }],
    [(api) => api.dialog.open({ directory: true, title: 'İndirme klasörü' }), 'dialog:open',
      { title: 'İndirme klasörü', directory: true, multiple: false, defaultPath: null }],
    [(api) => api.dialog.open(), 'dialog:open', { title: null, directory: false, multiple: false, defaultPath: null }],
    [(api) => api.dialog.open({ multiple: true, defaultPath: '/home/a' }), 'dialog:open',
      { title: null, directory: false, multiple: true, defaultPath: '/home/a' }],
    [(api) => api.dialog.save({ defaultPath: '/home/a/kayit.txt' }), 'dialog:save', { title: null, defaultPath: '/home/a/kayit.txt' }],
    [(api) => api.dialog.message('Bitti'), 'dialog:message', { message: 'Bitti', title: null, kind: null, buttons: 'ok' }],
    [(api) => api.dialog.ask('Devam?', 'Soru'), 'dialog:message', { message: 'Devam?', title: 'Soru', kind: null, buttons: 'yes_no' }],
    [(api) => api.dialog.confirm('Sil?', { kind: 'warning' }), 'dialog:message', { message: 'Sil?', title: null, kind: 'warning', buttons: 'ok_cancel' }],
    [(api) => api.opener.openUrl('https://mervak.example/'), 'opener:open_url', { url: 'https://mervak.example/' }],
    [(api) => api.opener.openPath('/home/a/oyun'), 'opener:open_path', { path: '/home/a/oyun' }],
    [(api) => api.opener.revealItemInDir('/home/a/oyun'), 'opener:reveal_item', { path: '/home/a/oyun' }],
  ];
  for (const [call, cmd, args] of rows) {
    await t.test(cmd + ' ' + JSON.stringify(args), async () => {
      const { window, calls } = openPage();
      await call(window.__MERVAK__);
      assert.deepEqual(calls, [{ cmd, args }]);
    });
  }
});

test('delivered links reach a listener as an array of URL texts', async () => {
  const { window, calls } = openPage();
  const received = [];
  const unlisten = await window.__MERVAK__.link.onOpenUrl((urls) => received.push(urls));
  assert.equal(calls[0].cmd, 'event:listen');
  assert.equal(calls[0].args.event, 'link://opened');
  const handler = calls[0].args.handler;
  window.__MERVAK_INTERNALS__.deliver({ event: 'link://opened', handlers: [handler] }, ['mervak://indir/5', 'mervak://kitaplik']);
  assert.deepEqual(received, [['mervak://indir/5', 'mervak://kitaplik']]);
  await unlisten();
  window.__MERVAK_INTERNALS__.deliver({ event: 'link://opened', handlers: [handler] }, ['mervak://indir/6']);
  assert.equal(received.length, 1);
});
