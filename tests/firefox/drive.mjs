// Drives the installed Firefox over its WebDriver BiDi socket, as the real-Firefox test needs it:
// starts Firefox headless on the given throwaway profile (HOME and the rest of the environment
// come from the caller and reach Firefox, its native-messaging hosts and what they start), opens
// a local page, opens a link's context menu with a right click and reports its entries; in
// "click" mode it then clicks the named entry and waits for the native-messaging host's answer.
// Prints one JSON object on standard output; exit code 0 when Firefox could be driven at all.
//
//   node drive.mjs --firefox /usr/bin/firefox-esr --profile DIR --page FILE.html --link CSS
//                  --addon ID --entry LABEL --mode click|look [--timeout SECONDS]
//
// Firefox's own traffic never leaves the machine: the page is a file, and every address that is
// not on loopback goes to a proxy on a loopback port of this script that answers nothing and
// only records what was asked of it (reported as "proxied").

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import WebSocket from 'ws';

function parseArgs(argv) {
  const args = {};
  for (let i = 0; i < argv.length; i += 2) {
    if (!argv[i].startsWith('--') || i + 1 >= argv.length)
      throw new Error(`bad argument ${argv[i]}`);
    args[argv[i].slice(2)] = argv[i + 1];
  }
  for (const name of ['firefox', 'profile', 'page', 'link', 'addon', 'entry', 'mode']) {
    if (!args[name])
      throw new Error(`--${name} is missing`);
  }
  if (args.mode !== 'click' && args.mode !== 'look')
    throw new Error(`--mode must be click or look, not ${args.mode}`);
  args.timeoutMs = Number(args.timeout || 45) * 1000;
  return args;
}

const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));

// A proxy that never connects anywhere: it keeps the first line of each request and hangs up.
function startProxyTrap(record) {
  return new Promise((resolve, reject) => {
    const server = net.createServer(socket => {
      let head = Buffer.alloc(0);
      const done = () => {
        const text = head.toString('latin1');
        const line = text.split('\r\n')[0];
        record.push(/^[\x20-\x7e]*$/.test(line) ? line : `binary ${head.subarray(0, 16).toString('hex')}`);
        socket.destroy();
      };
      socket.on('data', chunk => {
        head = Buffer.concat([head, chunk]);
        if (head.includes('\r\n') || head.length > 4096) {
          socket.removeAllListeners('data');
          done();
        }
      });
      socket.on('error', () => {});
      socket.setTimeout(2000, () => {
        if (!socket.destroyed)
          done();
      });
    });
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

// Prefs of the throwaway profile: extensions in the user's folder load unsigned and enabled, and
// nothing runs in the background that would call home.
function userPrefs(proxyPort) {
  const prefs = {
    'xpinstall.signatures.required': false,
    'extensions.autoDisableScopes': 0,
    'extensions.enabledScopes': 15,
    'extensions.startupScanScopes': 15,
    'extensions.installDistroAddons': false,
    'extensions.update.enabled': false,
    'extensions.getAddons.cache.enabled': false,
    'extensions.systemAddon.update.enabled': false,
    'extensions.blocklist.enabled': false,

    'network.proxy.type': 1,
    'network.proxy.http': '127.0.0.1',
    'network.proxy.http_port': proxyPort,
    'network.proxy.ssl': '127.0.0.1',
    'network.proxy.ssl_port': proxyPort,
    'network.proxy.socks': '127.0.0.1',
    'network.proxy.socks_port': proxyPort,
    'network.proxy.socks_remote_dns': true,
    'network.proxy.share_proxy_settings': false,
    'network.trr.mode': 5,
    'network.dns.disablePrefetch': true,
    'network.dns.disablePrefetchFromHTTPS': true,
    'network.prefetch-next': false,
    'network.predictor.enabled': false,
    'network.http.speculative-parallel-limit': 0,
    'network.captive-portal-service.enabled': false,
    'network.connectivity-service.enabled': false,
    'security.OCSP.enabled': 0,
    'security.remote_settings.crlite_filters.enabled': false,
    'security.remote_settings.intermediates.enabled': false,

    'app.normandy.enabled': false,
    'app.normandy.api_url': '',
    'app.shield.optoutstudies.enabled': false,
    'messaging-system.rsexperimentloader.enabled': false,
    'services.settings.server': 'data:,#remote-settings-dummy/v1',
    'browser.safebrowsing.malware.enabled': false,
    'browser.safebrowsing.phishing.enabled': false,
    'browser.safebrowsing.downloads.enabled': false,
    'browser.safebrowsing.blockedURIs.enabled': false,
    'browser.safebrowsing.provider.mozilla.updateURL': '',
    'browser.search.update': false,
    'browser.region.network.url': '',
    'browser.region.update.enabled': false,
    'browser.topsites.contile.enabled': false,
    'browser.newtabpage.enabled': false,
    'browser.newtabpage.activity-stream.feeds.topsites': false,
    'browser.newtabpage.activity-stream.feeds.section.topstories': false,
    'browser.urlbar.suggest.searches': false,
    'browser.translations.enable': false,
    'browser.ml.enable': false,
    'browser.backup.enabled': false,
    'browser.aboutwelcome.enabled': false,
    'browser.startup.page': 0,
    'browser.startup.homepage': 'about:blank',
    'browser.startup.homepage_override.mstone': 'ignore',
    'browser.shell.checkDefaultBrowser': false,
    'browser.sessionstore.resume_from_crash': false,
    'startup.homepage_welcome_url': 'about:blank',
    'datareporting.policy.dataSubmissionEnabled': false,
    'datareporting.policy.dataSubmissionPolicyBypassNotification': true,
    'datareporting.healthreport.uploadEnabled': false,
    'datareporting.usage.uploadEnabled': false,
    'toolkit.telemetry.enabled': false,
    'toolkit.telemetry.unified': false,
    'toolkit.telemetry.archive.enabled': false,
    'toolkit.telemetry.server': 'data:,',
    'dom.push.connection.enabled': false,
    'geo.provider.network.url': '',
    'identity.fxaccounts.enabled': false,
    'media.gmp-manager.updateEnabled': false,
    'media.gmp-gmpopenh264.enabled': false,
    // The host's standard error shows in Firefox's log.
    'devtools.console.stdout.chrome': true,
  };
  return Object.entries(prefs).map(([k, v]) => `user_pref(${JSON.stringify(k)}, ${JSON.stringify(v)});\n`).join('');
}

class Bidi {
  constructor(ws) {
    this.ws = ws;
    this.next = 0;
    this.pending = new Map();
    ws.on('message', data => {
      const msg = JSON.parse(data.toString());
      const waiter = this.pending.get(msg.id);
      if (!waiter)
        return;
      this.pending.delete(msg.id);
      if (msg.type === 'error')
        waiter.reject(new Error(`${msg.error}: ${msg.message}`));
      else
        waiter.resolve(msg.result);
    });
    ws.on('error', () => {});
    ws.on('close', () => {
      for (const waiter of this.pending.values())
        waiter.reject(new Error('the BiDi connection closed'));
      this.pending.clear();
    });
  }
  static open(url) {
    return new Promise((resolve, reject) => {
      const ws = new WebSocket(url);
      ws.once('open', () => resolve(new Bidi(ws)));
      ws.once('error', reject);
    });
  }
  send(method, params = {}) {
    const id = ++this.next;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      this.ws.send(JSON.stringify({ id, method, params }));
    });
  }
  // Runs an expression (awaited) in a browsing context; its value comes back as JSON text.
  async evaluate(context, expression) {
    const r = await this.send('script.evaluate', {
      expression: `(async () => JSON.stringify(await (${expression})))()`,
      target: { context },
      awaitPromise: true,
    });
    if (r.type !== 'success')
      throw new Error(`script failed: ${JSON.stringify(r.exceptionDetails?.text ?? r)}`);
    return r.result.type === 'string' ? JSON.parse(r.result.value) : undefined;
  }
}

// In the browser window: waits until the add-on manager knows the add-on (and, with wantActive,
// until it is active); its state, or null when it is not installed.
const addonState = (id, wantActive, ms) => `(async () => {
  const { AddonManager } = ChromeUtils.importESModule("resource://gre/modules/AddonManager.sys.mjs");
  const deadline = Date.now() + ${ms};
  for (;;) {
    const a = await AddonManager.getAddonByID(${JSON.stringify(id)});
    if (!${wantActive} || (a && a.isActive) || Date.now() > deadline)
      return a ? { id: a.id, active: a.isActive, scope: a.scope, userDisabled: a.userDisabled } : null;
    await new Promise(r => setTimeout(r, 200));
  }
})()`;

// In the browser window: waits for the page's context menu to open; its visible entries.
const openMenuEntries = ms => `(async () => {
  const menu = document.getElementById("contentAreaContextMenu");
  const deadline = Date.now() + ${ms};
  while (menu.state !== "open" && Date.now() < deadline)
    await new Promise(r => setTimeout(r, 50));
  if (menu.state !== "open")
    return null;
  return [...menu.children]
    .filter(e => (e.localName === "menuitem" || e.localName === "menu") && !e.hidden && !e.collapsed)
    .map(e => ({ id: e.id, label: e.label }));
})()`;

// In the browser window: from now on, keeps each native-messaging host's answer (or failure).
const watchHostAnswers = `(async () => {
  const { NativeApp } = ChromeUtils.importESModule("resource://gre/modules/NativeMessaging.sys.mjs");
  window.hostAnswers = [];
  const send = NativeApp.prototype.sendMessage;
  NativeApp.prototype.sendMessage = function (holder) {
    const answer = send.call(this, holder);
    answer.then(message => window.hostAnswers.push({ answer: message }),
                error => window.hostAnswers.push({ error: String(error?.message ?? error) }));
    return answer;
  };
  return true;
})()`;

const waitHostAnswer = ms => `(async () => {
  const deadline = Date.now() + ${ms};
  while (!window.hostAnswers.length && Date.now() < deadline)
    await new Promise(r => setTimeout(r, 50));
  return window.hostAnswers[0] ?? null;
})()`;

// A click on the entry at its centre, as the mouse gives it to the open menu.
const clickEntry = id => `(async () => {
  const item = document.getElementById(${JSON.stringify(id)});
  const r = item.getBoundingClientRect();
  const x = r.left + r.width / 2, y = r.top + r.height / 2;
  const chosen = new Promise(resolve => item.addEventListener("command", () => resolve(true), { once: true }));
  for (const type of ["mousemove", "mousedown", "mouseup"])
    window.synthesizeMouseEvent(type, x, y, { button: 0, clickCount: type === "mousemove" ? 0 : 1 }, {});
  return await Promise.race([chosen, new Promise(r => setTimeout(() => r(false), 2000))]);
})()`;

async function drive(args, report) {
  const deadline = Date.now() + args.timeoutMs;
  const left = () => Math.max(1000, deadline - Date.now());

  const proxyTrap = await startProxyTrap(report.proxied);
  fs.mkdirSync(args.profile, { recursive: true });
  fs.writeFileSync(path.join(args.profile, 'user.js'), userPrefs(proxyTrap.address().port));

  const log = fs.openSync(path.join(args.profile, '..', `${path.basename(args.profile)}-firefox.log`), 'w');
  const firefox = spawn(args.firefox, ['--headless', '--no-remote', '--profile', args.profile,
                                       '--remote-debugging-port', '0', '--remote-allow-system-access', 'about:blank'],
                        { env: { ...process.env, MOZ_CRASHREPORTER_DISABLE: '1', MOZ_REMOTE_SETTINGS_DEVTOOLS: '1' }, stdio: ['ignore', log, 'pipe'] });
  const exited = new Promise(resolve => firefox.once('exit', resolve));
  // Stopped from outside (a test's time limit), Firefox goes with this script.
  for (const signal of ['SIGTERM', 'SIGINT'])
    process.once(signal, () => {
      firefox.kill('SIGKILL');
      process.exit(1);
    });
  let bidi = null;
  try {
    const url = await new Promise((resolve, reject) => {
      let errText = '';
      const timer = setTimeout(() => reject(new Error('Firefox did not listen in time')), left());
      firefox.stderr.on('data', chunk => {
        fs.writeSync(log, chunk);
        errText += chunk.toString();
        const m = /WebDriver BiDi listening on (ws:\/\/\S+)/.exec(errText);
        if (m) {
          clearTimeout(timer);
          resolve(m[1]);
        }
      });
      exited.then(code => {
        clearTimeout(timer);
        reject(new Error(`Firefox ended (${code}) before it listened`));
      });
    });
    bidi = await Bidi.open(`${url}/session`);
    const session = await bidi.send('session.new', { capabilities: {} });
    report.firefox = `${session.capabilities.browserName} ${session.capabilities.browserVersion}`;

    const chrome = (await bidi.send('browsingContext.getTree', { 'moz:scope': 'chrome' }))
      .contexts.find(c => c.url === 'chrome://browser/content/browser.xhtml').context;
    const tab = (await bidi.send('browsingContext.getTree', {})).contexts[0].context;

    report.addon = await bidi.evaluate(chrome, addonState(args.addon, args.mode === 'click', left()));
    await bidi.send('browsingContext.navigate', { context: tab, url: pathToFileURL(args.page).href, wait: 'complete' });

    // The extension adds its entry when its background page has run: until then, right-click again.
    for (;;) {
      const at = await bidi.evaluate(tab, `(() => {
        const a = document.querySelector(${JSON.stringify(args.link)});
        const r = a.getBoundingClientRect();
        return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2), href: a.href };
      })()`);
      report.link = at.href;
      await bidi.send('input.performActions', {
        context: tab,
        actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
                    actions: [{ type: 'pointerMove', x: at.x, y: at.y },
                              { type: 'pointerDown', button: 2 }, { type: 'pointerUp', button: 2 }] }],
      });
      report.entries = await bidi.evaluate(chrome, openMenuEntries(Math.min(5000, left())));
      const entry = report.entries?.find(e => e.label === args.entry);
      if (args.mode === 'look' || entry || Date.now() + 500 > deadline) {
        if (args.mode === 'click' && entry) {
          await bidi.evaluate(chrome, watchHostAnswers);
          report.clicked = await bidi.evaluate(chrome, clickEntry(entry.id));
          report.hostAnswer = await bidi.evaluate(chrome, waitHostAnswer(left()));
        }
        break;
      }
      await bidi.evaluate(chrome, `document.getElementById("contentAreaContextMenu").hidePopup()`);
      await sleep(300);
    }
  } finally {
    if (bidi) {
      await Promise.race([bidi.send('browser.close').catch(() => {}), sleep(5000)]);
      bidi.ws.terminate();
    }
    const closed = await Promise.race([exited.then(() => true), sleep(bidi ? 20000 : 0).then(() => false)]);
    if (!closed) {
      firefox.kill('SIGKILL');
      await exited;
    }
    proxyTrap.close();
  }
}

const report = { firefox: null, addon: null, link: null, entries: null, clicked: false, hostAnswer: null,
                 proxied: [] };
let code = 0;
try {
  await drive(parseArgs(process.argv.slice(2)), report);
} catch (e) {
  report.error = String(e?.stack ?? e);
  code = 1;
}
process.stdout.write(`${JSON.stringify(report)}\n`);
process.exit(code);
