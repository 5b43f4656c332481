// A page in a jsdom document with the shell's page scripts injected in the
// shell's order, read from the C++ sources that hold them, and a stand-in for
// the native side of the channel that records every call.
import { readFileSync } from 'node:fs';
import { JSDOM, VirtualConsole } from 'jsdom';

const sources = new URL('../../platform/webview/', import.meta.url);

// The text of a script that a C++ function returns as a raw string.
export function pageScript(file, name) {
  const source = readFileSync(new URL(file, sources), 'utf8');
  const start = source.indexOf(`std::string_view ${name}() {`);
  if (start < 0) throw new Error(`${name} is not in ${file}`);
  const open = source.indexOf('R"JS(', start) + 'R"JS('.length;
  return source.slice(open, source.indexOf(')JS"', open));
}

const internals = pageScript('page_api.cpp', 'internals_script');
const coreApi = pageScript('page_api.cpp', 'core_page_api_script');
const serviceApis = [
  pageScript('link_service.cpp', 'link_page_api_script'),
  pageScript('dialogs.cpp', 'dialog_page_api_script'),
  pageScript('opener.cpp', 'opener_page_api_script'),
];
const serviceScripts = [pageScript('dialogs.cpp', 'dialog_page_script'), pageScript('opener.cpp', 'opener_page_script')];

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
