// A page in a jsdom document with the shell's page scripts injected in the
// shell's order, read from webview/js/, and a stand-in for the native side of
// the channel that records every call.
import { readFileSync } from 'node:fs';
import { JSDOM, VirtualConsole } from 'jsdom';

const sources = new URL('../../webview/js/', import.meta.url);

// The text of one page script of the shell.
export function pageScript(file) {
  return readFileSync(new URL(file, sources), 'utf8');
}

const internals = pageScript('internals.js');
const coreApi = pageScript('core_api.js');
const serviceApis = [pageScript('link_api.js'), pageScript('dialog_api.js'), pageScript('opener_api.js')];
const serviceScripts = [pageScript('opener_page.js')];

// answer(call) gives {ok, value} or {ok: false, error}; by default every
// call succeeds with null.
export function openPage({ globalApi = true, answer = () => ({ ok: true, value: null }) } = {}) {
  const errors = [];
  const virtualConsole = new VirtualConsole();
  // jsdom does not navigate; a link the scripts leave alone tries to.
  virtualConsole.on('jsdomError', (error) => {
    if (!/navigation/.test(error.message)) errors.push(error);
  });
  const dom = new JSDOM('<!doctype html><html><body></body></html>', {
    url: 'https://mervak.example/oyun/ornek',
    runScripts: 'outside-only',
    virtualConsole,
  });
  const { window } = dom;
  const calls = [];
  window.document.addEventListener('mervak-ipc:call', (event) => {
    const call = JSON.parse(event.detail);
    calls.push({ cmd: call.cmd, args: call.args });
    const reply = { id: call.id, ...answer(call) };
    window.setTimeout(() => {
      window.document.dispatchEvent(new window.CustomEvent('mervak-ipc:answer', { detail: JSON.stringify(reply) }));
    }, 0);
  });
  const scripts = [internals, ...(globalApi ? [coreApi] : []), ...serviceApis, ...serviceScripts];
  for (const script of scripts) window.eval(script);
  return { window, calls, errors };
}
