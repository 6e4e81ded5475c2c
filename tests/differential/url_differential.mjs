// The program's address rules against an independent WHATWG URL parser
// (Node's URL), on a table of tricky forms and a generated corpus, each
// address both as typed and as the browser serialises it:
//  - no address is an own page that the browser reads as another origin;
//  - every serialised address of a service's origin is an own page, but for
//    the wrappers in REFUSED_WRAPPERS;
//  - the origin the program guards a page's scripts with is the browser's,
//    or none at all (the page then gets no scripts) for the hosts in
//    UNWRITTEN_HOSTS;
//  - every address the program reads reads back as itself, and reading
//    never crashes the probe or makes GLib complain.
// Usage: node url_differential.mjs PROBE [COUNT]

import { spawnSync } from 'node:child_process';
import process from 'node:process';

const probe = process.argv[2];
const generated = Number(process.argv[3] ?? 100000);
const SERVICES = ['https://korvel.tw/', 'http://127.0.0.1:47811/', 'http://[::1]:8080/'];

// Disagreements kept on purpose. A blob: address carries the origin of the
// address inside it; the program never reads a wrapper as its own page.
const REFUSED_WRAPPERS = ['blob:'];
// GLib's reader ends a host at ";", browsers do not: the program reads no
// address there, so such a page has no origin it can write and gets no
// scripts (and is never an own page).
const UNWRITTEN_HOSTS = [/;/];

const TABLE = [
  // user parts
  'https://evil.com\\@korvel.tw/', 'https://evil.com%5C@korvel.tw/', 'https://evil.com@x@korvel.tw/',
  'https://u:p@korvel.tw/', 'https://%60@korvel.tw/', 'https://a%40b@korvel.tw/', 'https://u@@korvel.tw/',
  'https://korvel.tw@evil.com/', 'https://korvel.tw:443@evil.com/', 'https://:@korvel.tw/', 'https://@korvel.tw/',
  'https://a b@korvel.tw/', 'https://a;b@korvel.tw/', 'https://a#@korvel.tw/', 'https://a?@korvel.tw/',
  // backslashes, tabs and newlines
  'https:\\\\korvel.tw/', 'https:/\\korvel.tw/', 'https://korvel.tw\\evil.com/', 'https://korvel.tw/?\\',
  'https://korvel.tw/#x\\', 'https://korvel.tw/a\\b', 'https://korvel.tw\t.evil.com/', 'https://korv\nel.tw/',
  'https://korvel.tw/\t', '\thttps://korvel.tw/', ' https://korvel.tw/ ', 'https://korvel.tw\r/',
  // escapes in hosts and dots
  'https://%6borvel.tw/', 'https://korvel%2etw/', 'https://korvel%2Etw/', 'https://korvel.tw%2f.evil.com/',
  'https://korvel.tw%00/', 'https://%3b/', 'https://korvel.tw%3b/', 'https://korvel.tw;/', 'https://;orvel.tw/',
  'http://0;47100/', 'wss://korv;.tw/', 'https://korvel.tw%20/', 'https://korvel.tw%/',
  // IPv4 forms
  'http://127.0.0.1:47811/', 'http://127.1:47811/', 'http://0x7f.0.0.1:47811/', 'http://0177.0.0.1:47811/',
  'http://2130706433:47811/', 'http://0x7f000001:47811/', 'http://127.0.0.1.:47811/', 'http://127.0.1:47811/',
  'http://127.0.0.01:47811/', 'http://0x7F.1:47811/', 'http://127.0.0.1.x:47811/', 'http://1.2.3.256/',
  'http://127.0.0.0x1:47811/', 'http://0:47811/', 'http://127.0.0.1x:47811/',
  // IPv6
  'http://[::1]:8080/', 'http://[0:0::1]:8080/', 'http://[::0:1]:8080/', 'http://[::1%25eth0]:8080/',
  'http://[::ffff:127.0.0.1]:8080/', 'http://[::ffff:7f00:1]/', 'http://[::127.0.0.1]/',
  'http://[0:0:0:0:0:0:0:1]:8080/', 'http://[::1]:08080/', 'http://[::1]x/', 'http://[1:0:0:2:0:0:0:3]/',
  // trailing dots, case, unicode dots, punycode
  'https://korvel.tw./', 'https://korvel.tw../', 'https://KORVEL.TW/', 'HTTPS://Korvel.Tw/',
  'https://korvel\u3002tw/', 'https://korvel\uff0etw/', 'https://korvel\uff61tw/', 'https://xn--krvel-jua.tw/',
  'https://k\u00f8rvel.tw/', 'https://korvel.tw\u200b/', 'https://\uff4b\uff4f\uff52\uff56\uff45\uff4c.tw/',
  // ports
  'https://korvel.tw:443/', 'https://korvel.tw:0443/', 'https://korvel.tw:/', 'https://korvel.tw:65536/',
  'https://korvel.tw:8a/', 'https://korvel.tw:-1/', 'https://korvel.tw:+443/', 'https://korvel.tw: 443/',
  'http://127.0.0.1:047811/', 'http://127.0.0.1:00000047811/',
  // schemes and shapes
  'https:korvel.tw', 'https:/korvel.tw', 'https:///korvel.tw', 'https:////korvel.tw', 'https://korvel.tw',
  'blob:https://korvel.tw/0b8f', 'data:text/html,<p>x', 'file:///etc/passwd', 'file:x', 'file://korvel.tw/',
  'javascript:alert(1)', 'view-source:https://korvel.tw/', 'about:blank', 'apphost://localhost/', 'ws://korvel.tw/',
  'wss://korvel.tw/', 'ftp://korvel.tw/', 'h:x/..//y', 'korvel.tw', '//korvel.tw/', '',
];

// A small seeded generator, so a failing address can be found again.
function rng(seed) {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const PIECES = {
  scheme: ['https', 'http', 'HTTPS', 'hTtP', 'ws', 'wss', 'file', 'blob:https', 'blob:http', 'ftp', 'data',
    'view-source:https', 'apphost', 'h'],
  slashes: ['://', '://', '://', ':/', ':', ':///', ':\\\\', ':/\\', ':\\/', '://\t'],
  user: ['', '', '', '', 'u@', 'u:p@', '%60@', 'a%40b@', 'evil.com\\@', 'evil.com@', 'a@b@', 'u;x@', ':@', '@',
    'a b@', '\t@', 'korvel.tw@', '%zz@', 'u%3a@'],
  host: ['korvel.tw', 'korvel.tw', 'KORVEL.tw', 'korvel.tw.', 'korvel\u3002tw', 'korvel\uff0etw', '127.0.0.1',
    '127.1', '0x7f.0.0.1', '0177.0.0.1', '2130706433', '0x7f000001', '127.0.0.1.', '[::1]', '[::ffff:127.0.0.1]',
    '[::ffff:7f00:1]', '[0:0::1]', '[::1%25eth0]', 'korvel.tw;', '%6borvel.tw', 'korvel%2etw', 'korv\tel.tw',
    'evil.com', 'korvel.tw.evil.com', ';orvel.tw', 'a;b', '', 'k\u00f8rvel.tw', 'xn--krvel-jua.tw', '[::127.0.0.1]',
    'korvel.tw%3b', 'evil.com\\korvel.tw', 'a"b', 'a{b}', 'a_b', 'a!b'],
  port: ['', '', '', ':', ':443', ':0443', ':80', ':47811', ':047811', ':8080', ':65536', ':8a', ':-1', ':443 '],
  rest: ['', '/', '/', '/mini', '\\', '/a\\b', '?\\', '#x\\', '/?q=a b', '/#frag', '/..', '/%2e%2e/', '/a;b', ';/',
    '?x#y', '\t/x', '/\n', '/%3b', '?%3b', '#%3b', '/\u00e9', '/a/../../b', '//x', '@x', '/@x'],
};

function generate(count) {
  const next = rng(2026);
  const pick = (list) => list[Math.floor(next() * list.length)];
  const out = [];
  for (let i = 0; i < count; i++) {
    out.push(pick(PIECES.scheme) + pick(PIECES.slashes) + pick(PIECES.user) + pick(PIECES.host) +
      pick(PIECES.port) + pick(PIECES.rest));
  }
  return out;
}

function whatwg(address) {
  try {
    return new URL(address);
  } catch {
    return null;
  }
}

// Each address as typed, and as the browser writes it where it reads one.
const forms = [];
for (const typed of [...TABLE, ...generate(generated)]) {
  forms.push({ address: typed, serialised: false });
  const url = whatwg(typed);
  if (url && url.href !== typed) forms.push({ address: url.href, serialised: true });
  else if (url) forms[forms.length - 1].serialised = true;
}

const run = spawnSync(probe, SERVICES, {
  input: forms.map((f) => JSON.stringify(f.address)).join('\n') + '\n',
  maxBuffer: 1 << 30,
  encoding: 'utf8',
});
if (run.status !== 0) {
  console.error(`the probe ended with status ${run.status} (signal ${run.signal}):\n${run.stderr}`);
  process.exit(1);
}
const answers = run.stdout.trim().split('\n').map((line) => JSON.parse(line));
if (answers.length !== forms.length) {
  console.error(`the probe answered ${answers.length} of ${forms.length} addresses`);
  process.exit(1);
}

const failures = [];
const kept = { wrapperRefused: 0, unwrittenOrigin: 0, typedRefused: 0 };
const origins = SERVICES.map((s) => new URL(s).origin);
let own = 0;
forms.forEach(({ address, serialised }, i) => {
  const got = answers[i];
  const url = whatwg(address);
  const fail = (what) => failures.push(`${JSON.stringify(address)}: ${what} (${JSON.stringify(got)})`);
  if (got.text !== null && got.readsBack !== true) fail('does not read back as itself');
  origins.forEach((origin, s) => {
    if (got.own[s]) {
      own++;
      if (!url || url.origin !== origin) fail(`own page of ${origin}, but the browser reads ${url ? url.origin : 'no address'}`);
    } else if (url && url.origin === origin) {
      if (!serialised) kept.typedRefused++;
      else if (REFUSED_WRAPPERS.includes(url.protocol)) kept.wrapperRefused++;
      else fail(`the browser writes an address of ${origin}, which is not an own page`);
    }
  });
  if (!url) return;
  if (got.origin !== null) {
    if (got.origin !== url.origin) fail(`scripts guarded with ${got.origin}, the browser's origin is ${url.origin}`);
  } else if (serialised && (url.protocol === 'http:' || url.protocol === 'https:')) {
    if (UNWRITTEN_HOSTS.some((host) => host.test(url.hostname))) kept.unwrittenOrigin++;
    else fail(`no origin written, the browser's is ${url.origin}`);
  }
});

console.log(`${forms.length} addresses (${TABLE.length} in the table, ${generated} generated, ` +
  `and the browser's writing of each), ${own} own-page answers checked`);
console.log(`kept disagreements: ${kept.wrapperRefused} wrapped addresses refused, ` +
  `${kept.unwrittenOrigin} pages without a written origin (no scripts), ` +
  `${kept.typedRefused} typed forms refused whose writing is an own page`);
if (failures.length > 0) {
  console.error(`${failures.length} disagreements:`);
  for (const f of failures.slice(0, 50)) console.error('  ' + f);
  process.exit(1);
}
console.log('no disagreement');
