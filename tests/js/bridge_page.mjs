// A page of the main window in a jsdom document, for the bridge script and
// the offline page: a stand-in for the shell's page API whose invoke records
// every call and answers the way the native side does (values and errors
// arrive as JSON), a clock that the test moves by hand, and the window's
// navigations recorded instead of performed.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { JSDOM, VirtualConsole } from 'jsdom';

const require = createRequire(import.meta.url);
const { implForWrapper } = require('jsdom/lib/jsdom/living/generated/utils.js');
const { serializeURL } = require('whatwg-url');

const repository = new URL('../../', import.meta.url);
export const bridgeScript = readFileSync(new URL('shell/bridge.js', repository), 'utf8');
export const offlinePage = readFileSync(new URL('ui/index.html', repository), 'utf8');

export const SITE = 'https://mervak.example';

// Lets every promise and queued document task that is ready run.
export function settle() {
  return new Promise((resolve) => setImmediate(resolve));
}

export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((yes, no) => { resolve = yes; reject = no; });
  return { promise, resolve, reject };
}

// The window's timers on a clock that only moves in tick(); due timers run
// in time order, and what their callbacks start settles after each one.
function installClock(window) {
  let now = 0;
  let nextId = 1;
  const timers = new Map();
  const add = (callback, delay, repeat) => {
    const ms = Math.max(0, Number(delay) || 0);
    const id = nextId++;
    timers.set(id, { callback, at: now + ms, every: repeat ? Math.max(1, ms) : 0 });
    return id;
  };
  window.setTimeout = (callback, delay) => add(callback, delay, false);
  window.setInterval = (callback, delay) => add(callback, delay, true);
  window.clearTimeout = (id) => { timers.delete(id); };
  window.clearInterval = (id) => { timers.delete(id); };
  return {
    get now() { return now; },
    intervals: () => [...timers.values()].filter((t) => t.every).map((t) => t.every),
    async tick(ms) {
      const end = now + ms;
      for (;;) {
        let due = null;
        for (const [id, timer] of timers) {
          if (timer.at <= end && (due === null || timer.at < due.timer.at)) due = { id, timer };
        }
        if (due === null) break;
        now = due.timer.at;
        if (due.timer.every) due.timer.at += due.timer.every; else timers.delete(due.id);
        due.timer.callback();
        await settle();
      }
      now = end;
      await settle();
    },
  };
}

// The window's location navigates nowhere; each attempt is recorded.
function recordNavigations(window) {
  const navigations = [];
  const location = implForWrapper(window.location);
  location._locationObjectNavigate = (url, { replacement = false } = {}) => {
    navigations.push(replacement ? { replace: serializeURL(url) } : { go: serializeURL(url) });
  };
  location.reload = () => { navigations.push({ reload: true }); };
  return navigations;
}

function throughJson(value) {
  if (value === undefined) return undefined;
  try { return JSON.parse(JSON.stringify(value)); } catch { return value; }
}

// The shell's page API as the page sees it: the internal interface and the
// global page API with its core invoke, dialog and opener services. Service
// calls go through the same invoke under their service keys, as in the shell.
// `answers` maps a command key to a function of the arguments that returns
// the value (or a promise of it) or throws the error; a key without one is
// refused with the shell's text, as the permission table would.
function installPageApi(window, calls, { answers, internals, globalApi, dialog, opener }) {
  const invokeFrom = (via) => (cmd, args) => {
    calls.push({ cmd, args: throughJson(args), via });
    return new window.Promise((resolve, reject) => {
      const answer = answers[cmd];
      Promise.resolve()
        .then(() => (answer ? answer(args) : Promise.reject(`Command ${cmd} not allowed by ACL`)))
        .then((value) => resolve(throughJson(value)), (error) => reject(throughJson(error)));
    });
  };
  if (internals) {
    Object.defineProperty(window, '__MERVAK_INTERNALS__', { value: Object.freeze({ invoke: invokeFrom('internals') }) });
  }
  if (!globalApi) return;
  const invoke = invokeFrom('core');
  const api = { core: Object.freeze({ invoke }) };
  const text = (value) => (value === undefined || value === null ? null : String(value));
  if (dialog) {
    api.dialog = Object.freeze({
      open: (options = {}) => invoke('dialog:open', {
        title: text(options.title), directory: Boolean(options.directory),
        multiple: Boolean(options.multiple), defaultPath: text(options.defaultPath),
      }),
    });
  }
  if (opener) {
    api.opener = Object.freeze({ revealItemInDir: (path) => invoke('opener:reveal_item', { path: String(path) }) });
  }
  Object.defineProperty(window, '__MERVAK__', { value: Object.freeze(api), enumerable: true });
}

// Opens one page load. The page API is in place before anything else runs,
// then `before(window)`, then the bridge script (unless `bridge` is false),
// all while the document is still empty, as at document start.
// `session` carries session storage over from a previous page of the origin.
export function openPage({
  url = `${SITE}/oyun/ornek`,
  body = '',
  html = `<!doctype html><html><head><title>Sayfa</title></head><body>${body}</body></html>`,
  answers = {},
  internals = true,
  globalApi = true,
  dialog = true,
  opener = true,
  session = {},
  bridge = true,
  runPageScripts = false,
  before = () => {},
} = {}) {
  const errors = [];
  const consoleErrors = [];
  const virtualConsole = new VirtualConsole();
  // jsdom does not navigate; a link the bridge leaves alone tries to, a
  // moment after the click, so whether the test still sees it is chance.
  virtualConsole.on('jsdomError', (error) => {
    if (!/^Not implemented: navigation/.test(error.message)) errors.push(error);
  });
  virtualConsole.on('error', (...args) => consoleErrors.push(args));
  const calls = [];
  let clock;
  let navigations;
  const dom = new JSDOM(html, {
    url,
    runScripts: runPageScripts ? 'dangerously' : 'outside-only',
    virtualConsole,
    beforeParse(window) {
      clock = installClock(window);
      navigations = recordNavigations(window);
      for (const [key, value] of Object.entries(session)) window.sessionStorage.setItem(key, value);
      installPageApi(window, calls, { answers, internals, globalApi, dialog, opener });
      before(window);
      if (bridge) window.eval(bridgeScript);
    },
  });
  const { window } = dom;
  const { document } = window;
  return {
    window,
    document,
    calls,
    clock,
    navigations,
    errors,
    consoleErrors,
    // The command names called so far, in order.
    commands: () => calls.map((call) => call.cmd),
    session: () => Object.fromEntries(Object.keys(window.sessionStorage).map((k) => [k, window.sessionStorage.getItem(k)])),
    toasts: () => [...document.querySelectorAll('.kx-toast')].map((el) => ({ text: el.textContent, error: el.classList.contains('is-error') })),
    click(target) {
      const event = new window.MouseEvent('click', { bubbles: true, cancelable: true, composed: true });
      target.dispatchEvent(event);
      return event;
    },
  };
}

// A download record as the native side writes it.
export function record(fields = {}) {
  return {
    id: 0, title: 'Örnek Oyun', download_id: 12, state: 'indiriliyor', finished: false,
    progress_bytes: 0, total_bytes: 0, uploaded_bytes: 0, percent: 0.0, download_mbps: 0.0, upload_mbps: 0.0,
    eta_seconds: null, error: null, folder: '/home/ayse/İndirilenler/Örnek Oyun', ...fields,
  };
}

export function commandError(code, message) {
  return { code, download_url: null, message };
}
